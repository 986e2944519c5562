#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "collected_alerts.h"
#include "engine/alerts.h"
#include "engine/myregistry.h"
#include "engine/options.h"
#include "engine/strings.h"
#include "foundation/exceptions.h"
#include "platform/registry.h"
#include "pump.h"
#include "support/fixture.h"

namespace kv {
namespace {

using test::Alerts;

// c and d fixed, e and f removable, x a network drive.
constexpr const char* FiveDrives = R"(
[drives.c]
path = "drives/c"
[drives.d]
path = "drives/d"
[drives.e]
type = "removable"
path = "drives/e"
[drives.f]
type = "removable"
path = "drives/f"
[drives.x]
type = "remote"
path = "drives/x"
)";

class OptionsTest : public test::AlertingTest {
protected:
    void useDrives(const char* toml) {
        writeMachine(toml);
        for (const char* d : {"c", "d", "e", "f", "x"})
            std::filesystem::create_directories(home_ / "drives" / d);
    }

    static std::string key(const std::string& sub) {
        return sub.empty() ? std::string(RecorderKey) : std::string(RecorderKey) + "\\" + sub;
    }
    static sys::Registry& registry() { return sys::Registry::instance(); }
    static void set(const std::string& sub, const std::string& name, std::int64_t value) {
        ASSERT_TRUE(registry().writeInt(key(sub), name, value));
    }
    static void set(const std::string& sub, const std::string& name, const std::string& value) {
        ASSERT_TRUE(registry().writeString(key(sub), name, value));
    }
    static std::int64_t intAt(const std::string& sub, const std::string& name) {
        std::int64_t value = -999;
        EXPECT_TRUE(registry().readInt(key(sub), name, value)) << sub << "\\" << name;
        return value;
    }
    static std::string textAt(const std::string& sub, const std::string& name) {
        std::string value;
        EXPECT_TRUE(registry().readString(key(sub), name, value)) << sub << "\\" << name;
        return value;
    }

    static bool has(const Alerts& alerts, EStr id, int severity) {
        for (const auto& [text, sev] : alerts) {
            if (text == LoadStr(id) && sev == severity) return true;
        }
        return false;
    }

    std::filesystem::path file() const { return home_ / "registry.toml"; }
};

TEST_F(OptionsTest, AnEmptyRegistryGivesTheDefaults) {
    useDrives(FiveDrives);
    TOptions o;
    const auto alerts = sink_.take();

    EXPECT_EQ(o.NumberOfBoards, 1);
    EXPECT_GE(o.MachineID, 1);
    EXPECT_LE(o.MachineID, 99);
    EXPECT_FALSE(o.MachineName.empty());
    EXPECT_LE(o.MachineName.size(), 31u);
    EXPECT_EQ(o.LogoffMinutes, 600);
    EXPECT_EQ(o.PacketSize, 32768);
    EXPECT_TRUE(o.FloppyBeep);
    EXPECT_TRUE(o.AutoWakeUpBoards);
    for (int b = 0; b < MaxBoards; ++b) {
        EXPECT_EQ(o.Board[b].CompressionMethod, 5);
        EXPECT_EQ(o.Board[b].PrerecordSec, 2);
        for (int c = 0; c < ChannelsPerBoard; ++c) {
            const auto& ch = o.Board[b].Channel[c];
            EXPECT_EQ(ch.Name,
                      "Канал " + std::to_string(c + 1) + " На плате " + std::to_string(b + 1));
            EXPECT_EQ(ch.StopLen, 10);
            EXPECT_EQ(ch.COMSpeed, 0);
        }
    }
    EXPECT_EQ(o.Device[0].Drives, "cd");  // x is no fixed drive
    EXPECT_TRUE(o.Device[0].CanUse);
    EXPECT_EQ(o.Device[0].Limit[2], 10);
    // Both removable drives are switched off, each on a removable letter of its own.
    EXPECT_FALSE(o.Device[1].CanUse);
    EXPECT_EQ(o.Device[1].Drives, "e");
    EXPECT_EQ(o.Device[1].Root, "e:\\");
    EXPECT_FALSE(o.Device[2].CanUse);
    EXPECT_EQ(o.Device[2].Drives, "f");
    EXPECT_FALSE(o.SequentalMode);
    EXPECT_TRUE(has(alerts, EStr::BadRemovable1, SevError));
    EXPECT_TRUE(has(alerts, EStr::BadRemovable2, SevError));
    // Reading creates nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(OptionsTest, StoredValuesAreHeldWithinTheirBounds) {
    using Field = std::function<std::int64_t(const TOptions&)>;
    struct Case {
        const char* sub;
        const char* name;
        std::int64_t stored;
        Field field;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {"", "NumberOfBoards", 9, [](auto& o) { return o.NumberOfBoards; }, 4},
        {"", "NumberOfBoards", -1, [](auto& o) { return o.NumberOfBoards; }, 1},
        {"", "MachineID", 0, [](auto& o) { return o.MachineID; }, 1},
        {"", "MachineID", 100, [](auto& o) { return o.MachineID; }, 99},
        {"", "LogoffMinutes", 45, [](auto& o) { return o.LogoffMinutes; }, 1800},
        {"", "PacketSize", 0, [](auto& o) { return o.PacketSize; }, 1024},
        {"", "FilesInFolderLimit", 5000000000, [](auto& o) { return o.FilesInFolderLimit; }, 10000},
        {"", "TimeDeviceCOMPort", 7, [](auto& o) { return o.TimeDeviceCOMPort; }, 4},
        {"Board0\\Channel0", "StartLen", 40, [](auto& o) { return o.Board[0].Channel[0].StartLen; },
         31},
        {"Board1\\Channel2", "StopLen", 0, [](auto& o) { return o.Board[1].Channel[2].StopLen; },
         1},
        {"Board3\\Channel3", "SplitMinutes", 5,
         [](auto& o) { return o.Board[3].Channel[3].SplitMinutes; }, 10},
        {"Board0\\Channel1", "Type", 7, [](auto& o) { return o.Board[0].Channel[1].Type; }, 0},
        {"Board2", "CompressionMethod", 9, [](auto& o) { return o.Board[2].CompressionMethod; }, 5},
        {"Board2", "CompressionMethod", 256 + 3,
         [](auto& o) { return o.Board[2].CompressionMethod; }, 3},
        {"Board1", "PrerecordSec", 8, [](auto& o) { return o.Board[1].PrerecordSec; }, 4},
        {"DeviceHDD", "LimitC", 1, [](auto& o) { return o.Device[0].Limit[2]; }, 2},
        {"DeviceMO1", "Limit", 0, [](auto& o) { return o.Device[1].Limit[0]; }, 1},
    };
    useDrives(FiveDrives);
    set("DeviceMO1", "Drives", "e");  // a drive that stays on keeps its own limit
    for (const auto& c : cases) {
        set(c.sub, c.name, c.stored);
        const TOptions o;
        EXPECT_EQ(c.field(o), c.expected) << c.sub << "\\" << c.name << " = " << c.stored;
        ASSERT_TRUE(registry().deleteValue(key(c.sub), c.name));
    }
}

TEST_F(OptionsTest, TheRegistryWrapperFallsBackAndReportsEveryFailure) {
    set("", "Number", "четыре");
    set("", "Text", 5);
    set("", "Empty", "");
    set("", "Long", std::string(40, 'a') + "ббб");
    TMyRegistry reg(RecorderKey);
    EXPECT_EQ(reg.ReadInteger("Number", 7), 7);
    EXPECT_TRUE(reg.ReadBool("Missing", true));
    EXPECT_EQ(reg.ReadString("Text", "по умолчанию"), "по умолчанию");
    // A missing or empty text is not worth an alert.
    EXPECT_EQ(reg.ReadString("Empty", "x"), "x");
    EXPECT_EQ(reg.ReadString("Gone", "y"), "y");
    EXPECT_EQ(reg.ReadStringBuf("Long", "", 32), std::string(31, 'a'));
    EXPECT_EQ(CutToChars("Канал 1", 3), "Кан");
    const std::string read = LoadStr(EStr::RegistryReadError);
    EXPECT_EQ(sink_.take(),
              (Alerts{{read + "Number", 3}, {read + "Missing", 3}, {read + "Text", 3}}));

    writeBytes(file(), "[broken\n");
    EXPECT_FALSE(reg.WriteInteger("Number", 1));
    EXPECT_EQ(sink_.take(), (Alerts{{LoadStr(EStr::RegistryWriteError) + "Number", 4}}));
}

TEST_F(OptionsTest, SavedValuesReadBackInTheirUnits) {
    useDrives(FiveDrives);
    set("DeviceMO1", "Drives", "e");
    {
        TOptions o;
        o.LogoffMinutes = 20 * 60;
        o.PacketSize = 8 * 1024;
        o.MachineID = 42;
        o.MachineName = "Пост 3";
        o.NumberOfBoards = 3;
        o.Board[2].Channel[1].Name = "Диспетчер";
        o.Board[2].Channel[1].AutoNote = "смена";
        o.Board[1].CompressionMethod = 2;
        o.Device[0].Limit[3] = 500;
        ASSERT_TRUE(o.Save());
    }
    EXPECT_EQ(intAt("", "LogoffMinutes"), 20);
    EXPECT_EQ(intAt("", "PacketSize"), 8);
    EXPECT_EQ(intAt("DeviceHDD", "CanUse"), 1);
    const TOptions o;
    EXPECT_EQ(o.LogoffMinutes, 1200);
    EXPECT_EQ(o.PacketSize, 8192);
    EXPECT_EQ(o.MachineID, 42);
    EXPECT_EQ(o.MachineName, "Пост 3");
    EXPECT_EQ(o.NumberOfBoards, 3);
    EXPECT_EQ(o.Board[2].Channel[1].Name, "Диспетчер");
    EXPECT_EQ(o.Board[2].Channel[1].AutoNote, "смена");
    EXPECT_EQ(o.Board[1].CompressionMethod, 2);
    EXPECT_EQ(o.Device[0].Limit[3], 500);
    EXPECT_EQ(o.Device[1].Drives, "e");
    EXPECT_TRUE(o.Device[1].CanUse);
}

TEST_F(OptionsTest, OnlyTelemetryChannelsHaveASerialSpeed) {
    struct Case {
        int type;
        std::int64_t stored;  // -1: no value
        int read;
    };
    const std::vector<Case> cases = {{1, 0, 1}, {1, 6, 1}, {1, 3, 3}, {1, -1, 1}, {0, 3, 0}};
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const std::string sub =
            "Board" + std::to_string(c / 4) + "\\Channel" + std::to_string(c % 4);
        set(sub, "Type", cases[c].type);
        if (cases[c].stored >= 0) set(sub, "COMSpeed", cases[c].stored);
    }
    TOptions o;
    for (std::size_t c = 0; c < cases.size(); ++c)
        EXPECT_EQ(o.Board[c / 4].Channel[c % 4].COMSpeed, cases[c].read) << "case " << c;
    ASSERT_TRUE(o.Save());
    EXPECT_EQ(intAt("Board0\\Channel0", "COMSpeed"), 1);
    EXPECT_EQ(intAt("Board0\\Channel2", "COMSpeed"), 3);
    // The voice channel is saved without one, and what it had is gone.
    EXPECT_FALSE(registry().valueExists(key("Board1\\Channel0"), "COMSpeed"));
    EXPECT_FALSE(registry().valueExists(key("Board1\\Channel1"), "COMSpeed"));
}

TEST_F(OptionsTest, TheHardDiskKeepsOnlyFixedDrivesAndPicksTheRoomiestRoot) {
    useDrives(FiveDrives);
    struct Case {
        const char* stored;
        const char* drives;
    };
    for (const auto& c :
         std::vector<Case>{{"cxd", "cd"}, {"DCq1", "dc"}, {"cdc", "cd"}, {"xe", ""}}) {
        set("DeviceHDD", "Drives", c.stored);
        const TOptions o;
        EXPECT_EQ(o.Device[0].Drives, c.drives) << c.stored;
        if (o.Device[0].Drives.empty()) {
            EXPECT_EQ(o.Device[0].Root, "");
        }
    }

    // A letter that reports no free space is never the root.
    std::filesystem::remove_all(home_ / "drives" / "c");
    set("DeviceHDD", "Drives", "cd");
    set("DeviceHDD", "Limitc", 1);
    set("DeviceHDD", "LimitD", 300);
    TOptions o;
    EXPECT_EQ(o.Device[0].Root, "d:\\");
    EXPECT_EQ(o.Device[0].Limit[2], 2);
    EXPECT_EQ(o.Device[0].Limit[3], 300);
    ASSERT_TRUE(o.Save());
    EXPECT_EQ(textAt("DeviceHDD", "Drives"), "cd");
    EXPECT_EQ(intAt("DeviceHDD", "Limitc"), 2);
}

TEST_F(OptionsTest, ARemovableDriveOnAFixedLetterIsSwitchedOff) {
    useDrives(FiveDrives);
    set("DeviceMO1", "Drives", "E");
    set("DeviceMO1", "CanUse", 1);
    set("DeviceMO2", "Drives", "d");
    set("DeviceMO2", "CanUse", 1);
    set("DeviceMO2", "Limit", 700);
    TOptions o;
    const auto alerts = sink_.take();
    EXPECT_FALSE(has(alerts, EStr::BadRemovable1, SevError));
    EXPECT_TRUE(has(alerts, EStr::BadRemovable2, SevError));
    EXPECT_TRUE(o.Device[1].CanUse);
    EXPECT_EQ(o.Device[1].Drives, "e");
    EXPECT_FALSE(o.Device[2].CanUse);
    EXPECT_EQ(o.Device[2].Drives, "f");  // removable, and not drive 1's
    EXPECT_EQ(o.Device[2].Limit[0], 10);
    ASSERT_TRUE(o.Save());
    EXPECT_EQ(textAt("DeviceMO2", "Drives"), "f");
    EXPECT_EQ(intAt("DeviceMO2", "CanUse"), 0);
}

TEST_F(OptionsTest, SequentialModeHoldsDriveTwoBackOnlyInMemory) {
    useDrives(FiveDrives);
    struct Case {
        int drive2CanUse;
        bool mode;
        bool liveCanUse2;
        std::int64_t savedCanUse2;
    };
    for (const auto& c : std::vector<Case>{{1, true, false, 1}, {0, false, false, 0}}) {
        set("", "SequentalMode", 1);
        set("DeviceMO1", "Drives", "e");
        set("DeviceMO2", "Drives", "f");
        set("DeviceMO2", "CanUse", c.drive2CanUse);
        TOptions o;
        EXPECT_EQ(o.SequentalMode, c.mode);
        EXPECT_TRUE(o.Device[1].CanUse);
        EXPECT_EQ(o.Device[2].CanUse, c.liveCanUse2);
        ASSERT_TRUE(o.Save());
        EXPECT_EQ(intAt("DeviceMO2", "CanUse"), c.savedCanUse2);
        EXPECT_EQ(intAt("", "SequentalMode"), c.mode ? 1 : 0);
    }
}

TEST_F(OptionsTest, DriveLetterIndexTakesLettersOnly) {
    EXPECT_EQ(DriveLetterIndex('C'), 2);
    EXPECT_EQ(DriveLetterIndex('a'), 0);
    EXPECT_EQ(DriveLetterIndex('z'), 25);
    for (char c : {'1', '[', '`', ':'}) {
        try {
            DriveLetterIndex(c);
            ADD_FAILURE() << c;
        } catch (const ERuntimeError& e) {
            EXPECT_EQ(e.Severity, SevCritical);
            EXPECT_EQ(e.what(), LoadStr(EStr::BadDriveLetter));
        }
    }
}

TEST_F(OptionsTest, CopyingAChannelKeepsItsNameAndSpeed) {
    TBoardOptions from;
    from.CompressionMethod = 1;
    from.Channel[2].Name = "Источник";
    from.Channel[2].StopLen = 33;
    from.Channel[2].Type = 1;
    from.Channel[2].COMSpeed = 4;
    TBoardOptions to;
    to.Channel[2].Name = "Приёмник";
    to.Channel[2].COMSpeed = 2;
    to.CopyFrom(from);
    EXPECT_EQ(to.CompressionMethod, 1);
    EXPECT_EQ(to.Channel[2].StopLen, 33);
    EXPECT_EQ(to.Channel[2].Type, 1);
    EXPECT_EQ(to.Channel[2].Name, "Приёмник");
    EXPECT_EQ(to.Channel[2].COMSpeed, 2);
}

TEST_F(OptionsTest, SaveFailsWhenTheSettingsDoNotReachTheDisk) {
    // A registry that does not parse is the operator's to mend and is never overwritten.
    const std::string broken = "[Software.Harkwell\nNumberOfBoards = 2\n";
    writeBytes(file(), broken);
    {
        TOptions o;
        sink_.take();
        EXPECT_FALSE(o.Save());
        EXPECT_EQ(sink_.take(), (Alerts{{LoadStr(EStr::SettingsNotSaved), 4}}));
        EXPECT_EQ(readBytes(file()), broken);
    }

    // The file cannot be replaced: the batch fails as a whole.
    std::filesystem::remove(file());
    std::filesystem::create_directories(home_ / "registry.toml.lock");
    TOptions o;
    sink_.take();
    EXPECT_FALSE(o.Save());
    EXPECT_TRUE(has(sink_.take(), EStr::SettingsNotSaved, 4));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace kv
