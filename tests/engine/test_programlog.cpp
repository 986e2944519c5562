#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "collected_alerts.h"
#include "engine/alerts.h"
#include "engine/programlog.h"
#include "engine/strings.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "pump.h"
#include "support/fixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class ProgramLogTest : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installEngineStrings();
        sys::setClock(&clock);
        log.LogFileName = (home_ / "Recorder.log").string();
        log.UseLogFile = true;
    }
    void TearDown() override {
        log.CloseLogFile();
        sys::setClock(nullptr);
        StationTest::TearDown();
    }
    // The bytes WriteLogLine puts down for a text at the clock's time.
    std::string lineOf(const std::string& text) const {
        return sys::toCp1251("\r\n" + formatDateTime(*encodeDateTime({2004, 3, 15, 14, 5, 9})) +
                             " " + text);
    }
    std::string logBytes() const { return readBytes(log.LogFileName); }

    sys::ManualClock clock{*encodeDateTime({2004, 3, 15, 14, 5, 9})};
    TProgramLog log;
};

TEST_F(ProgramLogTest, ALineThatWouldPassTheLimitStartsANewFileAndTheOldOneBecomesTheBackup) {
    const std::string text = "Тест";  // Cyrillic: the limit counts code page bytes
    const auto line = lineOf(text);
    struct Case {
        std::int64_t over;  // how far the file would pass the limit with the line
        bool moves;
    };
    for (const Case c : {Case{0, false}, Case{4, true}}) {
        SCOPED_TRACE(c.over);
        const std::string filler(
            TProgramLog::SizeLimit - static_cast<std::int64_t>(line.size()) + c.over, 'x');
        writeBytes(log.LogFileName, filler);
        writeBytes(log.LogFileName + ".bak", "older backup");

        log.OpenLogFile();
        log.WriteLogLine(text);
        log.CloseLogFile();

        EXPECT_EQ(logBytes(), c.moves ? line : filler + line);
        EXPECT_EQ(readBytes(log.LogFileName + ".bak"), c.moves ? filler : "older backup");
    }
}

TEST_F(ProgramLogTest, ALogThatCannotMoveAsideGoesOnGrowingAtItsEnd) {
    const auto line = lineOf("full");
    const std::string filler(TProgramLog::SizeLimit - static_cast<std::int64_t>(line.size()) + 4,
                             'x');
    writeBytes(log.LogFileName, filler);
    writeBytes(log.LogFileName + ".bak/inside", "keeps the folder from being replaced");

    log.OpenLogFile();
    log.WriteLogLine("full");
    log.WriteLogLine("full");
    log.CloseLogFile();

    EXPECT_EQ(logBytes(), filler + line + line);
    EXPECT_TRUE(fs::is_directory(log.LogFileName + ".bak"));
}

// The log is held open elsewhere in the station (a viewer, a copy): it cannot be renamed.
TEST_F(ProgramLogTest, TheOlderBackupStaysUntilTheLogHasTakenItsPlace) {
    const auto line = lineOf("full");
    const std::string filler(TProgramLog::SizeLimit - static_cast<std::int64_t>(line.size()) + 4,
                             'x');
    writeBytes(log.LogFileName, filler);
    writeBytes(log.LogFileName + ".bak", "older backup");
    const auto reader = sys::File::open(log.LogFileName, sys::OpenMode::Read);
    ASSERT_TRUE(reader.valid());

    log.OpenLogFile();
    log.WriteLogLine("full");
    log.CloseLogFile();

    const auto backup = readBytes(log.LogFileName + ".bak");
    if (backup == "older backup") {
        EXPECT_EQ(logBytes(), filler + line) << "not moved: it grows";
    } else {
        EXPECT_EQ(backup, filler);
        EXPECT_EQ(logBytes(), line);
    }
}

TEST_F(ProgramLogTest, AppendLogDecidesWhetherTheOldLogIsKeptAndTheBannerComesFirst) {
    for (const bool append : {true, false}) {
        SCOPED_TRACE(append);
        writeBytes(log.LogFileName, "earlier run");
        log.AppendLog = append;
        log.OpenLogFile();
        log.WriteStartBanner();
        log.CloseLogFile();

        const auto bytes = logBytes();
        const std::string head = append ? "earlier run" : "";
        ASSERT_EQ(bytes.substr(0, head.size()), head);
        // Eight lines of 62 code page characters, each behind the break and time.
        const auto prefix = lineOf("");
        ASSERT_EQ(bytes.size(), head.size() + 8 * (prefix.size() + 62));
        EXPECT_EQ(bytes.substr(head.size(), prefix.size() + 62), prefix + std::string(62, '#'));
        const auto fifth = bytes.substr(head.size() + 4 * (prefix.size() + 62) + prefix.size(), 62);
        EXPECT_EQ(sys::fromCp1251(fifth),
                  "#######            15 марта 2004 г. 14:05:09" + std::string(12, ' ') + "######");
    }
}

TEST_F(ProgramLogTest, AnUnusedLogCreatesNoFile) {
    log.UseLogFile = false;
    log.OpenLogFile();
    log.WriteStartBanner();
    log.WriteLogLine("nothing");
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(fs::exists(log.LogFileName));
}

TEST_F(ProgramLogTest, ALogThatCannotBeOpenedIsReported) {
    test::CollectedAlerts sink;
    TThreadAlert alerts(&sink);
    log.LogFileName = (home_ / "missing folder" / "Recorder.log").string();
    log.OpenLogFile();
    log.WriteLogLine("lost");
    EXPECT_FALSE(log.IsOpen());
    ASSERT_TRUE(test::pumpUntil([&] { return !sink.alerts.empty(); }));
    EXPECT_EQ(sink.alerts.front(), std::make_pair(std::string("Ошибка открытия файла журнала"), 4));
    alerts.Stop();
    alerts.WaitFor();
}

}  // namespace
}  // namespace kv
