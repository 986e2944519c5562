// The real Mixer on a simulated station: it starts, holds its window class (so a second one
// would find it), and ends in order on SIGTERM.
#include <signal.h>

#include <chrono>
#include <filesystem>

#include "platform/instance.h"
#include "support/fixture.h"
#include "support/programs.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using MixerRun = test::ProgramTest;

TEST_F(MixerRun, StartsAndEndsInOrderOnSigterm) {
    if (!fs::exists(test::BuiltProgram("Mixer"))) GTEST_SKIP() << "no Mixer built";
    writeMachine(test::SimulatedMachine());
    test::Child mixer(test::StartProgram(test::BuiltProgram("Mixer"), home_));
    ASSERT_GT(mixer.pid(), 0);
    EXPECT_TRUE(test::WaitUntil([] { return sys::findWindow("TFormKV7KMixer") != 0; }, 60s))
        << readBytes(home_ / "Mixer.log");
    ASSERT_EQ(::kill(mixer.pid(), SIGTERM), 0);
    EXPECT_EQ(mixer.wait(60s), 0) << readBytes(home_ / "Mixer.log");
}

}  // namespace
}  // namespace kv
