// A station killed while it queues, copies or restores loses no copy: a child process runs the
// copy queue and is killed with SIGKILL at a point it reports or the parent sees on the disk;
// the parent then restores the queue itself and checks every destination byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/device.h"
#include "engine/gui.h"
#include "engine/mainthread.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "engine/threadcopy.h"
#include "platform/filesystem.h"
#include "platform/station.h"
#include "pump.h"
#include "support/fixture.h"
#include "support/run.h"

extern char** environ;

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr int Records = 6;
constexpr sys::FileTime Year2004 = 127'237'000'000'000'000;
constexpr const char* Folder = "2004.03.15  14.05";

enum class Kill { Queued, Copied, Restoring };

struct KillPoint {
    const char* name;
    Kill when;
    int at;  // operations queued, destination files seen, or restore step
    bool exfat = false;
};

// What the child tells the parent: 'Q' n (n records queued and on the disk), 'R' step.
struct Report {
    char kind;
    int value;
};


class CopyCrash : public test::StationTest, public ::testing::WithParamInterface<KillPoint> {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installEngineStrings();
        fs::path e = home_ / "drives" / "e";
        for (const auto& d : {e, home_ / "drives" / "f"}) fs::create_directories(d);
        if (GetParam().exfat) {
            if (::geteuid() != 0) GTEST_SKIP() << "mounting an exFAT image needs root";
            if (::access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
            const auto image = (home_ / "exfat.img").string();
            if (!test::RunTool({"truncate", "-s", "64M", image}) || !test::RunTool({"mkfs.exfat", image}))
                GTEST_SKIP() << "cannot make an exFAT image";
            const auto loop = test::RunTool({"losetup", "--find", "--show", image}, true);
            if (!loop || loop->empty()) GTEST_SKIP() << "no loop device";
            loop_ = *loop;
            if (!test::RunTool({"mount.exfat-fuse", loop_, e.string()})) GTEST_SKIP() << "mount.exfat-fuse failed";
            mounted_ = e;
        }
        useRemovableDrives();
        // Records of different sizes, so that kills land before, inside and after copies.
        for (int i = 0; i < Records; ++i) {
            const std::string name = "0315_1405" + std::to_string(10 + i) + ".0103";
            std::string bytes(static_cast<std::size_t>(150000 + i * 230000), '\0');
            for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 7 + static_cast<std::size_t>(i)) % 251);
            writeBytes(driveC_ / Folder / name, bytes);
            const std::string path = std::string("c:\\") + Folder + "\\" + name;
            const sys::FileTime creation = Year2004 + static_cast<sys::FileTime>(i) * 600'000'000,
                                write = creation + 40'000'000;
            ASSERT_TRUE(sys::setFileTimes(path, &creation, nullptr, &write));
            ASSERT_TRUE(sys::setAttributes(path, 0));  // completed, waiting for its copies
            sources_.push_back(path);
        }
    }
    void TearDown() override {
        if (!mounted_.empty() && !test::RunTool({"fusermount", "-u", mounted_.string()}))
            test::RunTool({"umount", "-l", mounted_.string()});
        if (!loop_.empty()) test::RunTool({"losetup", "--detach", loop_});
        StationTest::TearDown();
    }

    static std::string on(char drive, std::string path) {
        path[0] = drive;
        return path;
    }

    // The station's copy side: two removable drives and the copy thread, nothing else.
    struct Station {
        TOptions options;
        std::unique_ptr<TDevice> devices;
        std::unique_ptr<TThreadGUI> gui;
        std::unique_ptr<TThreadCopy> copies;
        explicit Station(CopyQueueHooks hooks = {}) {
            options.Device[0].Drives = "c";
            for (int i : {1, 2}) {
                options.Device[i].Drives = i == 1 ? "e" : "f";
                options.Device[i].CanUse = true;
                options.Device[i].Eject = false;
                options.Device[i].Lock = false;
            }
            devices = std::make_unique<TDevice>(options);
            StorageDevices = devices.get();
            gui = std::make_unique<TThreadGUI>(nullptr);
            GuiThread = gui.get();
            CopyQueueLoaded = false;
            copies = std::make_unique<TThreadCopy>(std::move(hooks));
        }
        ~Station() {
            copies.reset();
            gui->Stop();
            gui->WaitFor();
            gui.reset();
            GuiThread = nullptr;
            StorageDevices = nullptr;
        }
    };

    // The child: queues every record's two copies (unless it only restores), reporting each
    // one that is on the disk, then copies until it is killed.
    [[noreturn]] void child(int out, bool queue, int pauseAt) {
        const auto report = [out](char kind, int value) {
            const Report r{kind, value};
            if (::write(out, &r, sizeof r) != sizeof r) ::_exit(3);
        };
        mainthread::Adopt();
        CopyQueueHooks hooks;
        hooks.restoreStep = [&](int step) {
            report('R', step);
            if (step == pauseAt) ::pause();
        };
        Station station(std::move(hooks));
        while (!CopyQueueLoaded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; queue && i < Records; ++i) {
            const auto& s = sources_[static_cast<std::size_t>(i)];
            station.copies->AddCopies({{s, on('e', s)}, {s, on('f', s)}});
            station.copies->FlushQueueFile();
            report('Q', i + 1);
        }
        for (;;) test::pumpUntil([] { return false; }, std::chrono::hours(1));
    }

    int copiesSeen() {
        int n = 0;
        for (const char* d : {"e", "f"}) {
            std::vector<sys::DirEntry> entries;
            sys::findFiles(std::string(d) + ":\\" + Folder + "\\*", entries);
            n += static_cast<int>(entries.size());
        }
        return n;
    }

    // Runs a child and kills it at the point; returns how many records it had queued.
    int runAndKill(bool queue, Kill when, int at) {
        int fds[2];
        if (::pipe(fds) != 0) ADD_FAILURE() << "pipe";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            child(fds[1], queue, when == Kill::Restoring ? at : -1);
        }
        ::close(fds[1]);
        int queued = 0;
        bool due = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!due && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 1) > 0) {
                Report r{};
                if (::read(fds[0], &r, sizeof r) != sizeof r) break;  // the child died
                if (r.kind == 'Q') queued = r.value;
                due = (r.kind == 'Q' && when == Kill::Queued && r.value >= at) ||
                      (r.kind == 'R' && when == Kill::Restoring && r.value == at);
            }
            if (when == Kill::Copied && copiesSeen() >= at) due = true;
        }
        EXPECT_TRUE(due) << "the kill point was never reached";
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended on its own";
        ::close(fds[0]);
        return queued;
    }

    std::vector<std::string> sources_;
    fs::path mounted_;
    std::string loop_;
};

TEST_P(CopyCrash, EveryQueuedRecordEndsOnBothRemovableDisks) {
    const auto point = GetParam();
    int queued = runAndKill(true, point.when == Kill::Restoring ? Kill::Copied : point.when,
                            point.when == Kill::Restoring ? 3 : point.at);
    if (point.when == Kill::Restoring) runAndKill(false, Kill::Restoring, point.at);

    {
        Station station;
        ASSERT_TRUE(test::pumpUntil(
            [&] { return CopyQueueLoaded && station.copies->PendingCount() == station.copies->HeldTexts().size(); },
            std::chrono::seconds(60)));
        for (const auto& text : station.copies->HeldTexts()) ADD_FAILURE() << "held: " << text;
    }
    for (int i = 0; i < Records; ++i) {
        const auto& source = sources_[static_cast<std::size_t>(i)];
        SCOPED_TRACE(source);
        sys::FileTimes from;
        ASSERT_TRUE(sys::getFileTimes(source, from));
        const auto bytes = readBytes(*sys::resolvePath(source));
        for (char d : {'e', 'f'}) {
            const auto target = on(d, source);
            if (i >= queued && !sys::fileExists(target)) continue;  // never on the disk: lost with the kill
            ASSERT_TRUE(sys::fileExists(target)) << target;
            EXPECT_EQ(readBytes(*sys::resolvePath(target)), bytes) << target;
            // A copy of a record whose queueing the kill cut short may have been made before
            // the queue file held it; nothing marks it then (its times and attributes stay as
            // the copy left them), and its source stays unarchived, so the cleanup keeps that
            // too. Every queued one is marked.
            if (i >= queued) continue;
            sys::FileTimes to;
            ASSERT_TRUE(sys::getFileTimes(target, to));
            EXPECT_EQ(to.creation, from.creation) << target;
            EXPECT_EQ(to.lastWrite, from.lastWrite) << target;
            EXPECT_EQ(sys::getAttributes(target), sys::AttrArchive) << target;
        }
        if (i < queued) {
            EXPECT_EQ(sys::getAttributes(source), sys::AttrArchive);
        }
    }
    // Nothing twice: a copy made before the kill is recognised, not made again as "name.1".
    for (const char* d : {"e", "f"}) {
        std::vector<sys::DirEntry> entries;
        sys::findFiles(std::string(d) + ":\\" + Folder + "\\*.1", entries);
        EXPECT_TRUE(entries.empty()) << d;
    }
    const auto file = readBytes(home_ / "CopyLeft.dat");
    EXPECT_EQ(file.size() % CopyRecordSize, 0u);
    for (std::size_t slot = 0; slot < file.size(); slot += CopyRecordSize) EXPECT_EQ(file[slot], 0) << slot;
}

INSTANTIATE_TEST_SUITE_P(
    Points, CopyCrash,
    ::testing::Values(KillPoint{"queued_1", Kill::Queued, 1}, KillPoint{"queued_4", Kill::Queued, 4},
                      KillPoint{"copied_1", Kill::Copied, 1}, KillPoint{"copied_4", Kill::Copied, 4},
                      KillPoint{"copied_7", Kill::Copied, 7}, KillPoint{"copied_11", Kill::Copied, 11},
                      KillPoint{"restore_read", Kill::Restoring, RestoreRead},
                      KillPoint{"restore_written", Kill::Restoring, RestoreWritten},
                      KillPoint{"restore_replaced", Kill::Restoring, RestoreReplaced},
                      KillPoint{"exfat_copied_3", Kill::Copied, 3, true},
                      KillPoint{"exfat_copied_8", Kill::Copied, 8, true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kv
