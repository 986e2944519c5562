// The package as `cmake --install` lays it in a scratch program folder, used and taken off
// again by the installed Uninstall, its message boxes answered through KV7000_ANSWERS on this
// simulated station.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "foundation/record.h"
#include "platform/autostart.h"
#include "platform/instance.h"
#include "platform/registry.h"
#include "support/fixture.h"
#include "support/programs.h"
#include "support/run.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Every file under a folder with its size and time of change.
using Snapshot = std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>>;
Snapshot Take(const fs::path& folder) {
    Snapshot files;
    std::error_code ec;
    for (const auto& f : fs::recursive_directory_iterator(folder, ec)) {
        if (f.is_regular_file() && f.path().filename() != "system-actions.log")
            files[f.path()] = {f.file_size(), f.last_write_time()};
    }
    return files;
}

class Package : public test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (!fs::exists(test::BuiltProgram("Uninstall"))) GTEST_SKIP() << "no Uninstall built";
        programs_ = home_ / "opt" / "kv 7000";  // a blank that the program group must quote
        applications_ = home_ / "data" / "applications";
        // Where the Recorder's settings put its autostart entry on a simulated station.
        autostart_ = home_ / "autostart";
        writeMachine(test::SimulatedMachine());
        fs::create_directories(home_ / "tmp");
        const DesktopFolders desktop(home_);
        ASSERT_TRUE(test::RunTool({"cmake", "--install", KV_BUILD_DIR, "--prefix", programs_.string()}))
            << "cmake --install failed";
    }

    // The desktop's folders of a user of its own, while the package is installed and taken off.
    struct DesktopFolders {
        explicit DesktopFolders(const fs::path& home) {
            ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        ~DesktopFolders() {
            for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR", "QT_QPA_PLATFORM", "KV7000_ANSWERS"})
                ::unsetenv(v);
        }
        DesktopFolders(const DesktopFolders&) = delete;
        DesktopFolders& operator=(const DesktopFolders&) = delete;
    };

    // Runs the installed Uninstall from another folder with the given answers, and waits for
    // its copy to have asked its last question.
    void uninstall(const std::string& answers, bool expectCopy, const char* program = "Uninstall") {
        const DesktopFolders desktop(home_);
        ::setenv("KV7000_ANSWERS", answers.c_str(), 1);
        const auto before = fs::current_path();
        fs::current_path(elsewhere_);
        const bool ran = test::RunTool({(programs_ / program).string()}).has_value();
        fs::current_path(before);
        ASSERT_TRUE(ran);
        if (expectCopy) {
            ASSERT_TRUE(test::WaitUntil([&] { return actions().find(RestartQuestion) != std::string::npos; }, 60s))
                << actions();
        }
    }
    std::string actions() { return readBytes(home_ / "system-actions.log"); }

    static constexpr const char* RestartQuestion = "Перезагрузить компьютер ?";
    fs::path programs_, applications_, autostart_;
    fs::path elsewhere_;
};

TEST_F(Package, InstalledRecordsThenNoChangesNothingAndYesTakesOffOnlyThePackage) {
    // Laid out in one folder, with its program group pointing there.
    for (const char* name : {"Recorder", "Transwav", "WatchDog", "Uninstall", "Recorder.html", "first-settings.toml"})
        EXPECT_TRUE(fs::exists(programs_ / name)) << name;
    const std::string entry = readBytes(applications_ / "kv7000-recorder.desktop");
    EXPECT_NE(entry.find("Exec=\"" + (programs_ / "Recorder").string() + "\"\n"), std::string::npos) << entry;
    EXPECT_TRUE(fs::exists(applications_ / "kv7000-uninstall.desktop"));

    // What is not the package's: other programs' keys, values, entries and files.
    std::ofstream(home_ / "registry.toml") << test::SixteenChannels() <<
        "[Software.Harkwell.Mixer.Messages]\nShown = 1\n"
        "[Software.Harkwell.Other]\nKeep = 1\n"
        "[Software.Microsoft.Windows.CurrentVersion.Run]\nKV7000 = \"" << (programs_ / "Recorder").string() << "\"\n"
        "Other = \"/usr/bin/other\"\n";
    writeBytes(autostart_ / "kv7000-recorder.desktop",
               "[Desktop Entry]\nExec=" + sys::desktopQuoted((programs_ / "Recorder").string()) + "\n");
    writeBytes(autostart_ / "other.desktop", "[Desktop Entry]\nExec=/usr/bin/other\n");
    writeBytes(applications_ / "other.desktop", "[Desktop Entry]\nExec=/usr/bin/other\n");
    // A folder of the user's, current while Uninstall runs, that holds files of the same names.
    elsewhere_ = home_ / "work";
    writeBytes(elsewhere_ / "Recorder", "mine");
    writeBytes(elsewhere_ / "Recorder.html", "mine");

    // The installed Recorder records, and leaves its journal and queue in the station folder.
    test::Child recorder(test::StartProgram(programs_ / "Recorder", home_));
    ASSERT_GT(recorder.pid(), 0);
    ASSERT_TRUE(test::WaitUntil([&] {
        for (const auto& f : test::RecordFiles(driveC_))
            if (fs::file_size(f) > HeaderSize + 8000) return true;
        return false;
    }, 60s));
    ASSERT_EQ(::kill(recorder.pid(), SIGTERM), 0);
    ASSERT_EQ(recorder.wait(60s), 0) << readBytes(home_ / "Recorder.log");
    for (const char* kept : {"disklog.txt", "CopyLeft.dat"}) ASSERT_TRUE(fs::exists(home_ / kept)) << kept;
    ASSERT_FALSE(test::RecordFiles(driveC_).empty());

    const auto everything = Take(home_);
    uninstall("no", false);
    EXPECT_EQ(Take(home_), everything) << "No changed something";
    EXPECT_NE(actions().find("Вы действительно хотите удалить пакет \"KV 7000\"?"), std::string::npos);

    uninstall("yes,yes", true);
    EXPECT_TRUE(test::WaitUntil([&] { return !fs::exists(programs_); }, 30s)) << "the program folder stays";
    EXPECT_TRUE(fs::exists(programs_.parent_path()));
    EXPECT_EQ(actions().find("Не удалось удалить"), std::string::npos) << actions();
    EXPECT_NE(actions().find("\"Удаление завершено\": " + std::string(RestartQuestion)), std::string::npos);
    EXPECT_NE(actions().find(" restart\n"), std::string::npos) << "the restart was not asked for";

    // Everything that is not the package is as it was.
    auto& registry = sys::Registry::instance();
    EXPECT_FALSE(registry.keyExists("Software\\Harkwell\\Recorder 1"));
    EXPECT_FALSE(registry.keyExists("Software\\Harkwell\\Mixer"));
    EXPECT_TRUE(registry.keyExists("Software\\Harkwell\\Other"));
    EXPECT_FALSE(registry.valueExists(RunKey, "KV7000"));
    EXPECT_TRUE(registry.valueExists(RunKey, "Other"));
    EXPECT_FALSE(fs::exists(autostart_ / "kv7000-recorder.desktop"));
    EXPECT_TRUE(fs::exists(autostart_ / "other.desktop"));
    EXPECT_EQ(std::distance(fs::directory_iterator(applications_), {}), 1) << "the program group stays";
    EXPECT_EQ(readBytes(elsewhere_ / "Recorder"), "mine");
    for (const auto& f : fs::directory_iterator(home_ / "tmp"))
        EXPECT_NE(f.path().filename().string().rfind("Farg", 0), 0u) << "the temporary copy stays";
    for (const auto& [file, facts] : everything) {
        if (file.filename() == "registry.toml") continue;
        if (file.string().rfind(home_.string() + "/drives", 0) == 0 || file.parent_path() == home_) {
            std::error_code ec;
            EXPECT_TRUE(fs::exists(file) && fs::file_size(file, ec) == facts.first &&
                        fs::last_write_time(file, ec) == facts.second)
                << file << " changed";
        }
    }
}

TEST_F(Package, WhatCouldNotBeDeletedIsReportedAndNoPathIsTakenFromTheCommandLine) {
    elsewhere_ = home_;
    // A file of the user's in the program folder keeps it; a package file that will not go.
    writeBytes(programs_ / "notes.txt", "mine");
    fs::remove(programs_ / "FloppyMessage6.dat");  // the installed one gives way to a folder
    writeBytes(programs_ / "FloppyMessage6.dat" / "inside", "");
    // Settings that do not parse take no deletion: their keys all stay.
    writeBytes(home_ / "registry.toml", "[Software.Harkwell.\"Recorder 1\"\nNumberOfBoards = 4\n");
    uninstall("yes,no", true);
    ASSERT_TRUE(test::WaitUntil([&] { return !fs::exists(programs_ / "Uninstall"); }, 30s));
    const std::string log = actions();
    EXPECT_NE(log.find("Не удалось удалить:"), std::string::npos) << log;
    for (const fs::path& stays : {programs_ / "FloppyMessage6.dat", home_ / "registry.toml ("})
        EXPECT_NE(log.find(stays.string()), std::string::npos) << stays << " is not named";
    EXPECT_NE(log.find("\n" + programs_.string() + " (в папке остались: FloppyMessage6.dat, notes.txt) -> ok"),
              std::string::npos) << "the folder is not named with what keeps it";
    EXPECT_NE(log.find("\"Удаление не завершено\": " + std::string(RestartQuestion) + " -> no"), std::string::npos);
    EXPECT_EQ(log.find(" restart\n"), std::string::npos) << "a restart answered No";
    EXPECT_EQ(log.find("\"Удаление завершено\""), std::string::npos) << "called complete";
    EXPECT_EQ(readBytes(programs_ / "notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(programs_ / "Recorder"));

    // A copy run that no first run started deletes nothing, whatever its command line names.
    writeBytes(home_ / "victim", "mine");
    fs::copy_file(test::BuiltProgram("Uninstall"), home_ / "tmp" / "Uninstall");
    const DesktopFolders desktop(home_);
    ::setenv("KV7000_ANSWERS", "no", 1);
    EXPECT_TRUE(test::RunTool({(home_ / "tmp" / "Uninstall").string(), "--second-run", (home_ / "victim").string()}));
    EXPECT_TRUE(fs::exists(home_ / "victim"));
    EXPECT_TRUE(fs::exists(home_ / "tmp" / "Uninstall"));
}

TEST_F(Package, ACopyThatCannotStartIsToldWithWhatStayed) {
    elsewhere_ = home_;
    fs::remove(programs_ / "FloppyMessage6.dat");
    writeBytes(programs_ / "FloppyMessage6.dat" / "inside", "");
    fs::remove_all(home_ / "tmp");
    writeBytes(home_ / "tmp", "");  // no temporary folder to put the copy in
    uninstall("yes", false);
    const std::string log = actions();
    EXPECT_NE(log.find("message box \"Ошибка\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"Удаление не завершено\": Не удалось удалить:\n" + (programs_ / "FloppyMessage6.dat").string()),
              std::string::npos) << log;
    EXPECT_EQ(log.find(RestartQuestion), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(programs_ / "Uninstall"));
}

// The station records while its package is taken off: the operator is told which of its
// programs run, and either they end in order first or nothing at all is deleted. The
// autostart entry of another installation is not this package's to take.
TEST_F(Package, RunningProgramsAreEndedInOrderOrNothingIsDeleted) {
    elsewhere_ = home_;
    const std::string foreign = "[Desktop Entry]\nExec=\"/srv/other kv/Recorder\"\n";
    writeBytes(autostart_ / "kv7000-recorder.desktop", foreign);
    test::Child recorder(test::StartProgram(programs_ / "Recorder", home_));
    ASSERT_GT(recorder.pid(), 0);
    ASSERT_TRUE(test::WaitUntil([] { return sys::findWindow("TFormKZ310Recorder") != 0; }, 60s));
    const std::string named = "Регистратор (процесс " + std::to_string(recorder.pid()) + ")";

    uninstall("yes,no", false);
    EXPECT_NE(actions().find("Программы пакета \"KV 7000\" работают:"), std::string::npos) << actions();
    EXPECT_NE(actions().find(named), std::string::npos) << actions();
    for (const char* name : {"Recorder", "WatchDog", "Uninstall", "Recorder.html"})
        EXPECT_TRUE(fs::exists(programs_ / name)) << name << " went while the Recorder runs";
    EXPECT_TRUE(fs::exists(applications_ / "kv7000-recorder.desktop"));
    EXPECT_EQ(::kill(recorder.pid(), 0), 0) << "cancelled, yet the Recorder was ended";

    uninstall("yes,yes,no", true);
    EXPECT_EQ(recorder.wait(60s), 0) << "not ended in order";
    EXPECT_TRUE(test::WaitUntil([&] { return !fs::exists(programs_); }, 30s)) << actions();
    EXPECT_EQ(actions().find("Не удалось"), std::string::npos) << actions();
    EXPECT_EQ(readBytes(autostart_ / "kv7000-recorder.desktop"), foreign);
}

// A copy that cannot take its starter for the first run deletes nothing and says so.
TEST_F(Package, ACopyThatCannotConfirmItsFirstRunSaysWhatStayed) {
    elsewhere_ = home_;
    fs::rename(programs_ / "Uninstall", programs_ / "Uninstall-old");
    uninstall("yes,no", true, "Uninstall-old");
    const std::string log = actions();
    EXPECT_EQ(log.find("\"Удаление завершено\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"Удаление не завершено\": Не удалось удалить:\n" +
                       (programs_ / "Uninstall-old").string()),
              std::string::npos)
        << log;
    EXPECT_TRUE(fs::exists(programs_ / "Uninstall-old"));
}

}  // namespace
}  // namespace kv
