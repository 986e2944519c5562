// The spoken disk alarm that the build lays beside the programs: one record for each format a
// board plays back, each holding a few seconds of sound.
#include <gtest/gtest.h>

#include <string>

#include "foundation/record.h"
#include "foundation/signalfile.h"

namespace kv {
namespace {

TEST(AlarmSound, EachFormatABoardPlaysHasItsSpokenMessage) {
    LoadHeaderTextTemplate();
    for (int format : {4, 5, 6}) {
        const auto path = std::string(KV_BIN_DIR) + "/FloppyMessage" + std::to_string(format) + ".dat";
        TFileInfo info;
        ASSERT_TRUE(ReadHeader(info, path)) << path;
        EXPECT_EQ(info.Compression, format);
        TSignalFile file(path);
        EXPECT_GT(file.GetDuration() * 86400, 2.0) << path;
        EXPECT_LT(file.GetDuration() * 86400, 10.0) << path;
    }
}

}  // namespace
}  // namespace kv
