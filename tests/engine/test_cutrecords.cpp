// Records that a kill cut short are finished at the next start and reach the removable disk;
// finished records and those of the running start are left as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "collected_alerts.h"
#include "engine/cutrecords.h"
#include "engine/device.h"
#include "engine/gui.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "engine/threadcopy.h"
#include "foundation/names.h"
#include "foundation/record.h"
#include "platform/filesystem.h"
#include "platform/station.h"
#include "pump.h"
#include "support/records.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

enum class Kind { Cut, Finished, OfThisStart };

struct Case {
    const char* what;
    Kind kind;
    std::size_t onHardDisk;  // bytes of sound
    int onRemovable;         // bytes of sound of its own piece on e, -1 for none
    bool protect = false;
};

class CutRecords : public test::AlertingTest {
protected:
    void SetUp() override {
        AlertingTest::SetUp();
        useRemovableDrives("e");
        options_.Device[0].Drives = "c";
        options_.Device[1].Drives = "e";
        options_.Device[1].CanUse = true;
        options_.Device[1].Eject = false;
        options_.Device[1].Lock = false;
        devices_ = std::make_unique<TDevice>(options_);
        StorageDevices = devices_.get();
        gui_ = std::make_unique<TThreadGUI>(nullptr);
        GuiThread = gui_.get();
        CopyQueueLoaded = false;
        copies_ = std::make_unique<TThreadCopy>();
    }
    void TearDown() override {
        copies_.reset();
        gui_->Stop();
        gui_->WaitFor();
        GuiThread = nullptr;
        gui_.reset();
        StorageDevices = nullptr;
        devices_.reset();
        AlertingTest::TearDown();
    }

    static std::string Sound(std::size_t n) {
        std::string s(n, '\0');
        for (std::size_t k = 0; k < n; ++k) s[k] = static_cast<char>((k * 13 + 5) % 251);
        return s;
    }
    std::string host(const std::string& path) const { return sys::resolvePath(path)->string(); }
    bool Finished(const std::string& path) const {
        TFileInfo info;
        return LoadFileInfo(info, path) && CheckFileTimes(info);
    }

    // Lays the record down as the writer leaves it (header and sound, no archive bit while
    // copies are owed) and, for a finished one, as the completion leaves it.
    std::string Lay(const Case& c, int channel) {
        TFileInfo info = test::SampleInfo();
        info.Channel = channel;
        info.Start = encodeDateTime({2026, 12, 29, 14, 5, 9 + channel, 0}).value();
        info.DaysToKeep = 30;
        info.Protected = c.protect;
        const std::string path = "c:\\" + HourFolderName(info.Start) + "\\" + RecordFileName(info);
        const std::string sound = Sound(std::max<std::size_t>(c.onHardDisk, c.onRemovable < 0 ? 0 : c.onRemovable));
        test::WriteRecord(host(path), info, sound.substr(0, c.onHardDisk));
        if (c.onRemovable >= 0) {
            std::string onE = path;
            onE[0] = 'e';
            fs::create_directories(fs::path(host(onE)).parent_path());
            test::WriteRecord(host(onE), info, sound.substr(0, static_cast<std::size_t>(c.onRemovable)));
        }
        if (c.kind == Kind::Cut) {
            // Killed an hour ago: born and last written then.
            const sys::FileTime killed = FileSystemNow() - 3600ULL * 10'000'000;
            EXPECT_TRUE(sys::setFileTimes(path, &killed, nullptr, &killed));
        }
        EXPECT_TRUE(sys::setAttributes(path, c.protect ? static_cast<std::uint32_t>(sys::AttrReadOnly) : 0u));
        if (c.kind == Kind::Finished) {
            info.Archived = false;
            info.Protected = false;
            EXPECT_TRUE(StoreFileTimes(info, path));
        }
        return path;
    }

    TOptions options_;
    std::unique_ptr<TDevice> devices_;
    std::unique_ptr<TThreadGUI> gui_;
    std::unique_ptr<TThreadCopy> copies_;
};

TEST_F(CutRecords, EachCutRecordIsFinishedAndItsLongestPieceEndsOnBothDisks) {
    const Case cases[] = {
        {"cut, on the hard disk only", Kind::Cut, 30000, -1},
        {"cut and protected by the operator", Kind::Cut, 20000, -1, true},
        {"cut, a shorter piece on the removable disk", Kind::Cut, 30000, 12000},
        {"cut, a longer piece on the removable disk", Kind::Cut, 12000, 30000},
        {"cut, the same piece on both", Kind::Cut, 16000, 16000},
        {"cut before its header had any sound", Kind::Cut, 0, -1},
        {"finished, its copy still queued elsewhere", Kind::Finished, 8000, -1},
        {"of the running start", Kind::OfThisStart, 8000, -1},
    };
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].kind != Kind::OfThisStart) paths.push_back(Lay(cases[i], static_cast<int>(i)));
    }
    TThreadCutRecords search(options_);
    for (std::size_t i = paths.size(); i < std::size(cases); ++i) paths.push_back(Lay(cases[i], static_cast<int>(i)));
    std::vector<std::string> before;
    for (const auto& p : paths) before.push_back(test::StationTest::readBytes(host(p)));

    search.Start();
    search.WaitFor();
    ASSERT_TRUE(test::pumpUntil([&] { return copies_->PendingCount() == 0; }));
    EXPECT_EQ(search.Result().Found, 6);
    EXPECT_EQ(search.Result().Finished, 6);
    EXPECT_EQ(search.Result().Copies, 5);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string& path = paths[i];
        std::string onE = path;
        onE[0] = 'e';
        if (c.kind != Kind::Cut) {
            EXPECT_EQ(test::StationTest::readBytes(host(path)), before[i]);
            EXPECT_EQ(Finished(path), c.kind == Kind::Finished);
            EXPECT_FALSE(sys::fileExists(onE));
            EXPECT_EQ(sys::getAttributes(path) & sys::AttrArchive, 0u);
            continue;
        }
        const std::size_t longest = std::max<std::size_t>(c.onHardDisk, c.onRemovable < 0 ? 0 : c.onRemovable);
        for (const auto& p : {path, onE}) {
            ASSERT_TRUE(sys::fileExists(p)) << p;
            EXPECT_EQ(test::StationTest::readBytes(host(p)).size(), HeaderSize + longest) << p;
            EXPECT_EQ(test::StationTest::readBytes(host(p)).substr(HeaderSize), Sound(longest)) << p;
            EXPECT_TRUE(Finished(p)) << p;
        }
        const auto attributes = sys::getAttributes(path);
        EXPECT_NE(attributes & sys::AttrArchive, 0u) << "its copies are made";
        EXPECT_EQ((attributes & sys::AttrReadOnly) != 0, c.protect);
    }
    const auto alerts = sink_.take();
    EXPECT_TRUE(std::any_of(alerts.begin(), alerts.end(), [](const auto& a) {
        return a.first == LoadStr(EStr::CutRecordsFinished) + "6";
    }));
}

}  // namespace
}  // namespace kv
