// The failing-disk seam fails exactly the operations a proof asks for, and only while armed:
// a proof that failed the wrong operation, or none, would prove nothing.
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "support/fixture.h"

namespace kv::sys {
namespace {

using Faults = test::StationTest;

TEST_F(Faults, FailsTheNthOperationOnceOrFromThenOnAndOnlyInsideItsFolder) {
    struct Case {
        bool lasting;
        std::vector<bool> writes;  // which of four writes succeed
    };
    for (const Case& c : {Case{false, {true, false, true, true}}, Case{true, {true, false, false, false}}}) {
        auto file = File::open("c:\\data", OpenMode::CreateAlways);
        ASSERT_TRUE(file);
        faults::Arm({.at = 2, .lasting = c.lasting, .error = DiskFull, .under = driveC_.string()});
        EXPECT_TRUE(createFolder((home_ / "outside").string())) << "outside the folder: not counted";
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            EXPECT_EQ(file.write("x", 1), c.writes[i]) << "write " << i + 1 << (c.lasting ? " lasting" : "");
            if (!c.writes[i]) {
                EXPECT_EQ(lastError(), DiskFull);
            }
        }
        EXPECT_EQ(faults::Counted(), 4u);
        EXPECT_EQ(faults::Failed(), c.lasting ? 3u : 1u);
        EXPECT_NE(faults::FirstFailure().find("write"), std::string::npos);
        faults::Disarm();
        EXPECT_TRUE(file.write("x", 1)) << "disarmed";
        removeFolder((home_ / "outside").string());
    }
}

}  // namespace
}  // namespace kv::sys
