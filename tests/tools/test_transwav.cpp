// Transwav run as an operator runs it: a real process, its output and exit code.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/fixture.h"
#include "support/records.h"

extern char** environ;

namespace kv {
namespace {

struct Run {
    int exitCode = -1;
    std::string out, err;
};

// Output goes to files in dir; the program runs in cwd when one is given.
Run Transwav(const std::vector<std::string>& args, const std::filesystem::path& dir,
             const std::filesystem::path& cwd = {}) {
    const std::string program = std::string(KV_BIN_DIR) + "/Transwav";
    const auto outPath = dir / "stdout.txt", errPath = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    Run run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    return run;
}

using TranswavRun = test::StationTest;

TEST_F(TranswavRun, ConvertsBesideTheRecordAndSaysSo) {
    test::WriteRecord(driveC_ / "0315_140509.0103", test::SampleInfo(4), std::string(100000, '\x42'));
    const auto run = Transwav({(driveC_ / "0315_140509.0103").string()}, home_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(driveC_ / "0315_140509.wav"));
    EXPECT_EQ(std::filesystem::file_size(driveC_ / "0315_140509.wav"), 44u + 400000u);
    EXPECT_NE(run.out.find("\rProcessing...  0%"), std::string::npos);
    EXPECT_NE(run.out.find("\rProcessing...  99%"), std::string::npos);
    EXPECT_EQ(run.out.substr(run.out.size() - 27), "\rAll Ok!                  \n");
    EXPECT_EQ(run.err, "");

    test::WriteRecord(driveC_ / "noext", test::SampleInfo(5), "ab");
    EXPECT_EQ(Transwav({(driveC_ / "noext").string()}, home_).exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(driveC_ / "noext.wav"));

    // An operator in the record's folder names it bare; a WAV file new there is made too.
    std::filesystem::remove(driveC_ / "0315_140509.wav");
    const auto bare = Transwav({"0315_140509.0103"}, home_, driveC_);
    EXPECT_EQ(bare.exitCode, 0) << bare.err;
    EXPECT_EQ(std::filesystem::file_size(driveC_ / "0315_140509.wav"), 44u + 400000u);
}

TEST_F(TranswavRun, WrongCommandLinesTouchNothing) {
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
        const auto run = Transwav(args, home_);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.out, "KZ310 ADPCM to Wav file converter\nGive me filename");
    }
}

TEST_F(TranswavRun, EveryFailureIsOneLineAndAnExitCode) {
    writeBytes(driveC_ / "short", "KZ10");
    writeBytes(driveC_ / "x.wav", std::string(600, '\0'));
    std::vector<std::pair<std::string, std::string>> cases = {
        {(driveC_ / "missing").string(), "cannot open the record"},
        {(driveC_ / "short").string(), "shorter than a record header"},
        {(driveC_ / "x.wav").string(), "replace the record itself"},
    };
    for (const auto& [file, cause] : cases) {
        const auto run = Transwav({file}, home_);
        EXPECT_EQ(run.exitCode, 1) << file;
        EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(cause), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_EQ(std::filesystem::file_size(driveC_ / "x.wav"), 600u);
}

TEST_F(TranswavRun, AFullDiskIsAFailure) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const auto small = home_ / "small";
    std::filesystem::create_directories(small);
    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k"), 0);
    test::WriteRecord(small / "r", test::SampleInfo(5), std::string(100000, '\x55'));
    const auto run = Transwav({(small / "r").string()}, home_);
    ::umount(small.c_str());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("r.wav"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("All Ok!"), std::string::npos);
}

}  // namespace
}  // namespace kv
