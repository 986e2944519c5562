// Transwav run as an operator runs it: a real process, its output and exit code.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/fixture.h"
#include "support/records.h"
#include "support/run.h"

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

// What the command line names that is not a plain record: refused at once with words of its
// own, or converted as the file it stands for.
TEST_F(TranswavRun, NamesThatAreNoPlainRecord) {
    const auto fifo = driveC_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& [file, cause] : std::vector<std::pair<std::string, std::string>>{
             {fifo.string(), "a device or a FIFO, not a record file"},
             {"/dev/zero", "a device or a FIFO, not a record file"},
             {driveC_.string(), "a folder, not a record file"}}) {
        const auto run = Transwav({file}, home_);
        EXPECT_EQ(run.exitCode, 1) << file;
        EXPECT_EQ(run.err, "Transwav: " + file + ": " + cause + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(driveC_ / "fifo.wav"));

    test::WriteRecord(driveC_ / "0315_140509.0103", test::SampleInfo(5), std::string(3000, '\x42'));
    std::filesystem::create_symlink(driveC_ / "0315_140509.0103", home_ / "latest.0103");
    const auto linked = Transwav({(home_ / "latest.0103").string()}, home_);
    EXPECT_EQ(linked.exitCode, 0) << linked.err;
    EXPECT_EQ(std::filesystem::file_size(home_ / "latest.wav"), 44u + 6000u);

    // A foreign header is decoded all the same; its warning does not trail the progress.
    writeBytes(driveC_ / "foreign", std::string(512, '\0') + std::string(5000, '\xFF'));
    const auto foreign = Transwav({(driveC_ / "foreign").string()}, home_);
    EXPECT_EQ(foreign.exitCode, 0) << foreign.err;
    EXPECT_NE(foreign.out.find("%\n\rAll Ok!"), std::string::npos) << foreign.out;
    EXPECT_NE(foreign.err.find("warning: not a record header"), std::string::npos) << foreign.err;
}

// A disk that fills under the WAV file: the failure is reported in the station's words, and
// what was written is a valid, shorter WAV file that a sound tool takes.
TEST_F(TranswavRun, AFullDiskLeavesAValidShorterFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const bool haveSox = test::RunTool({"sox", "--version"}).has_value();
    struct Case {
        int compression;
        std::size_t dataBytes;
    };
    for (const Case c : {Case{5, 20000}, Case{4, 15000}, Case{1, 4000}}) {
        SCOPED_TRACE(c.compression);
        const auto small = home_ / "small";
        std::filesystem::create_directories(small);
        ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=48k"), 0);
        test::WriteRecord(small / "r", test::SampleInfo(c.compression), std::string(c.dataBytes, '\x55'));
        const auto run = Transwav({(small / "r").string()}, home_);
        const auto wav = readBytes(small / "r.wav");
        const auto soxSamples =
            haveSox ? test::RunTool({"sox", "--info", "-s", (small / "r.wav").string()}, true)
                    : std::optional<std::string>(std::to_string((wav.size() - 44) / 2));
        ::umount(small.c_str());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "Transwav: " + (small / "r.wav").string() +
                               ": File write error: Недостаточно места на диске.\n");
        EXPECT_EQ(run.out.find("All Ok!"), std::string::npos);
        ASSERT_GT(wav.size(), 44u);
        std::uint32_t riff = 0, data = 0, rate = 0;
        std::uint16_t channels = 0;
        std::memcpy(&riff, wav.data() + 4, 4);
        std::memcpy(&channels, wav.data() + 22, 2);
        std::memcpy(&rate, wav.data() + 24, 4);
        std::memcpy(&data, wav.data() + 40, 4);
        EXPECT_EQ(data, wav.size() - 44);
        EXPECT_EQ(data % 2, 0u);
        EXPECT_EQ(riff, data + 36);
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(rate, 8000u);
        EXPECT_EQ(soxSamples, std::to_string(data / 2)) << "sox reads the WAV file so";
    }
}

}  // namespace
}  // namespace kv
