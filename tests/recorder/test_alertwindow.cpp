#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/alerts.h"
#include "engine/options.h"
#include "engine/programlog.h"
#include "engine/pump.h"
#include "engine/strings.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/station.h"
#include "platform/text.h"
#include "recorder/alertoptions.h"
#include "recorder/alertwindow.h"
#include "recorder/recorderstrings.h"
#include "main_window.h"
#include "pump_events.h"
#include "support/fixture.h"

namespace kv {
namespace {

const std::string AlertKeyPath = std::string(RecorderKey) + "\\Alert";

// One line of the message list as the operator sees it.
struct ListLine {
    QString text;     // the picture is one object character in front
    QString picture;  // the name of the picture's resource
    QColor stamp;
    QColor body;
};

class AlertWindowTest : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installRecorderStrings();
        installEngineStrings();
        sys::setClock(&clock);
        AlertMinSeverity = 1;
        ProgramOptions = options_.get();
        setRights(RightSetup);
    }
    void TearDown() override {
        ProgramOptions = nullptr;
        sys::setClock(nullptr);
        AlertMinSeverity = 1;
        StationTest::TearDown();
    }
    // The rights of everybody, as nobody is logged in.
    void setRights(std::int32_t rights) { options_->UserRights[1] = rights; }

    static sys::Registry& registry() { return sys::Registry::instance(); }
    static void setInt(const char* name, std::int64_t value) {
        ASSERT_TRUE(registry().writeInt(AlertKeyPath, name, value));
    }
    static std::int64_t readInt(const char* name) {
        std::int64_t value = -1;
        EXPECT_TRUE(registry().readInt(AlertKeyPath, name, value)) << name;
        return value;
    }
    std::string logPath() const { return (home_ / "program.log").string(); }
    void logTo(bool append) {
        ASSERT_TRUE(registry().writeString(AlertKeyPath, "LogFileName", logPath()));
        setInt("UseLogFile", 1);
        setInt("AppendLog", append ? 1 : 0);
    }
    // The log's lines; it begins with a line break, so the first entry is empty.
    std::vector<std::string> logLines() const {
        const std::string bytes = readBytes(logPath());
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (;;) {
            const auto at = bytes.find("\r\n", from);
            lines.push_back(sys::fromCp1251(bytes.substr(from, at - from)));
            if (at == std::string::npos) return lines;
            from = at + 2;
        }
    }

    std::unique_ptr<TFormAlert> makeWindow() {
        auto window = std::make_unique<TFormAlert>();
        window->Beep = [this] { ++beeps; };
        return window;
    }

    static ListLine line(const TFormAlert& window, int index) {
        const QTextBlock block = window.Messages()->document()->findBlockByNumber(index);
        ListLine l{block.text(), {}, {}, {}};
        auto formatAt = [&](qsizetype offset) {
            QTextCursor cursor(block);
            cursor.setPosition(block.position() + static_cast<int>(offset) + 1);
            return cursor.charFormat();
        };
        if (const auto f = formatAt(0); f.isImageFormat()) l.picture = f.toImageFormat().name();
        const QString stamp = QString::fromStdString(formatDateTime(Now()));
        if (const auto at = l.text.indexOf(stamp); at >= 0) {
            l.stamp = formatAt(at).foreground().color();
            l.body = formatAt(l.text.size() - 1).foreground().color();
        }
        return l;
    }
    static ListLine lastLine(const TFormAlert& window) {
        return line(window, window.Messages()->document()->blockCount() - 1);
    }
    static bool listed(const TFormAlert& window, const QString& text) {
        return window.Messages()->toPlainText().contains(text);
    }

    sys::ManualClock clock{*encodeDateTime({2004, 3, 15, 14, 5, 9})};
    int beeps = 0;
    std::unique_ptr<TOptions> options_ = std::make_unique<TOptions>();
};

TEST_F(AlertWindowTest, EachAlertIsShownLoggedAndRemindedByItsOwnThreshold) {
    struct Case {
        int showLevel, logLevel;
        int severity;
        bool shown, logged, reminder;
    };
    const Case cases[] =
        {
            {3, 4, 2, false, false, false}, {3, 4, 3, true, false, false},
            {3, 4, 4, true, true, true},    {5, 2, 3, false, true, false},
            {5, 2, 4, false, true, true},  // the reminder does not wait for the list
            {0, 3, 1, true, false, false},
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.showLevel << "/" << c.logLevel << " severity " << c.severity);
        logTo(false);
        setInt("ShowLevel", c.showLevel);
        setInt("LogLevel", c.logLevel);
        auto window = makeWindow();
        EXPECT_EQ(AlertMinSeverity.load(), std::min(c.showLevel, c.logLevel));

        const std::string text = "alert of severity " + std::to_string(c.severity);
        window->OnAlert(text, static_cast<std::int8_t>(c.severity));
        EXPECT_EQ(listed(*window, QString::fromStdString(text)), c.shown);
        EXPECT_EQ(logLines().back().ends_with(" " + text), c.logged);
        EXPECT_EQ(window->ReminderActive(), c.reminder);
    }
}

TEST_F(AlertWindowTest, AnExceptionThatReachesTheTopIsShownAsAnAlert) {
    auto window = makeWindow();
    window->ShowRecorderException(ERuntimeError("Плата не отвечает", SevCritical));
    const ListLine l = lastLine(*window);
    EXPECT_TRUE(l.text.endsWith(QStringLiteral(" Плата не отвечает")));
    EXPECT_EQ(l.stamp, QColor(Qt::red));
    EXPECT_TRUE(window->ReminderActive());
}

TEST_F(AlertWindowTest, TheListKeepsTheNewestLinesAndColoursOnlyTheTimeStamp) {
    setInt("ShowLevel", 1);
    auto window = makeWindow();
    for (int i = 0; i < 150; ++i)
        window->OnAlert("alert " + std::to_string(i), static_cast<std::int8_t>(1 + i % 5));

    QTextDocument* doc = window->Messages()->document();
    EXPECT_EQ(doc->blockCount(), TFormAlert::MaxLines);
    EXPECT_FALSE(listed(*window, LoadStr(RStr::AlertWelcome).substr(0, 20).c_str()));

    const QString stamp = QString::fromStdString(formatDateTime(Now()));
    const QColor expected[] = {Qt::black, Qt::black, Qt::blue, Qt::red, Qt::red};
    for (int i = 145; i < 150; ++i) {
        const int severity = 1 + i % 5;
        SCOPED_TRACE(severity);
        const ListLine l = line(*window, TFormAlert::MaxLines - 150 + i);
        EXPECT_EQ(l.text, QChar(QChar::ObjectReplacementCharacter) + QStringLiteral(" ") + stamp +
                              QStringLiteral(" alert %1").arg(i));
        EXPECT_EQ(l.stamp, expected[severity - 1]);
        EXPECT_EQ(l.body, QColor(Qt::black));
        // Each severity has a picture of its own, and it was drawn.
        const QImage picture =
            doc->resource(QTextDocument::ImageResource, QUrl(l.picture)).value<QImage>();
        EXPECT_FALSE(picture.isNull()) << l.picture.toStdString();
        EXPECT_GT(picture.pixelColor(picture.width() / 2, picture.height() / 2).alpha(), 0);
    }
    EXPECT_NE(line(*window, 96).picture, line(*window, 97).picture);
}

TEST_F(AlertWindowTest, ASeverityOffTheScaleFailsThatAlertOnlyAndIsLogged) {
    logTo(false);
    setInt("ShowLevel", 0);
    setInt("LogLevel", 0);
    auto window = makeWindow();
    for (const int severity : {0, 7}) {
        SCOPED_TRACE(severity);
        try {
            window->OnAlert("off the scale", static_cast<std::int8_t>(severity));
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidValue& e) {
            EXPECT_STREQ(e.what(), "Invalid severity level");
            EXPECT_EQ(e.Severity, SevError);
        }
    }
    EXPECT_EQ(logLines().back().substr(20), "off the scale");

    // Delivered by the alert thread, the failure stays there and the next alert still comes.
    TThreadAlert thread(window.get());
    PostAlert("nine", 9);
    PostAlert("after nine", 3);
    ASSERT_TRUE(test::pumpUntil([&] { return listed(*window, QStringLiteral("after nine")); }));
    EXPECT_EQ(lastLine(*window).stamp, QColor(Qt::blue));
}

TEST_F(AlertWindowTest, PopUpAndBellAsSetAndTheReminderUntilTheOperatorLooks) {
    for (const bool popUp : {false, true}) {
        for (const bool bell : {false, true}) {
            SCOPED_TRACE(testing::Message() << "pop-up " << popUp << ", bell " << bell);
            setInt("PopUp", popUp);
            setInt("Bell", bell);
            auto window = makeWindow();
            beeps = 0;
            window->OnAlert("not shown", 2);
            EXPECT_FALSE(window->isVisible());
            EXPECT_EQ(beeps, 0);

            window->OnAlert("an error", 4);
            EXPECT_EQ(window->isVisible(), popUp);
            EXPECT_EQ(beeps, bell ? 1 : 0);
            EXPECT_TRUE(window->ReminderActive());
            window->Timer1Timer();
            EXPECT_EQ(beeps, bell ? 3 : 0);
        }
    }

    auto window = makeWindow();
    window->show();
    window->OnAlert("first error", 4);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(window->Messages()->viewport(), &move);
    EXPECT_FALSE(window->ReminderActive());

    window->OnAlert("second error", 5);
    window->activateWindow();
    ASSERT_TRUE(test::pumpEventsUntil([&] { return window->isActiveWindow(); }));
    EXPECT_FALSE(window->ReminderActive());
}

// Runs the options dialog of a window; act works on the dialog while it is shown.
void editOptions(TFormAlert& window, const std::function<void(TFormAlertOptions&)>& act) {
    TFormAlertOptions dialog(&window);
    QTimer::singleShot(0, &dialog, [&] { act(dialog); });
    window.EditOptions(dialog);
}

template <typename T>
T* control(TFormAlertOptions& dialog, const char* name) {
    T* found = dialog.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST_F(AlertWindowTest, OptionsTakeEffectOnOkAndCancelLeavesEverythingAsItWas) {
    auto window = makeWindow();
    ASSERT_EQ(AlertMinSeverity.load(), 3);
    auto state = [&] {
        return TAlertOptionValues{window->OnTop(),         window->PopUp(),        window->Bell(),
                                  window->ShowLevel,       window->Log.UseLogFile, window->LogLevel,
                                  window->Log.LogFileName, window->Log.AppendLog};
    };
    const TAlertOptionValues before = state();

    editOptions(*window, [&](TFormAlertOptions& d) {
        EXPECT_EQ(d.Values(), before);
        EXPECT_FALSE(control<QLineEdit>(d, "FilenameEdit1")->isEnabled());
        control<QPushButton>(d, "ButtonDefaults")->click();
        control<QComboBox>(d, "ComboBoxShowLevel")->setCurrentIndex(0);
        control<QPushButton>(d, "ButtonCancel")->click();
    });
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(window->Log.ReopenLog);
    EXPECT_EQ(AlertMinSeverity.load(), 3);

    editOptions(*window, [&](TFormAlertOptions& d) {
        control<QPushButton>(d, "ButtonDefaults")->click();
        // The defaults differ from the first settings: pop-up on and a ".log" file.
        EXPECT_TRUE(d.Values().PopUp);
        EXPECT_TRUE(d.Values().LogFileName.ends_with("kz310log.log"));
        EXPECT_EQ(d.Values().ShowLevel, 3);
        EXPECT_EQ(d.Values().LogLevel, 3);
        control<QCheckBox>(d, "CheckBoxUseLogFile")->setChecked(true);
        EXPECT_TRUE(control<QLineEdit>(d, "FilenameEdit1")->isEnabled());
        EXPECT_TRUE(control<QComboBox>(d, "ComboBoxLogLevel")->isEnabled());
        control<QComboBox>(d, "ComboBoxShowLevel")->setCurrentIndex(4);
        control<QComboBox>(d, "ComboBoxLogLevel")->setCurrentIndex(1);
        control<QCheckBox>(d, "CheckBoxClearLog")->setChecked(true);
        control<QPushButton>(d, "ButtonOk")->click();
    });
    const TAlertOptionValues after = state();
    EXPECT_TRUE(after.PopUp);
    EXPECT_EQ(after.ShowLevel, 5);
    EXPECT_EQ(after.LogLevel, 2);
    EXPECT_TRUE(after.UseLogFile);
    EXPECT_FALSE(after.AppendLog);
    EXPECT_TRUE(after.LogFileName.ends_with("kz310log.log"));
    EXPECT_TRUE(window->Log.ReopenLog);
    EXPECT_EQ(AlertMinSeverity.load(), 2);
}

TEST_F(AlertWindowTest, SettingsComeFromTheKeyAndGoBackWhenTheWindowCloses) {
    {
        auto window = makeWindow();  // an empty registry
        EXPECT_EQ(window->ShowLevel, 3);
        EXPECT_EQ(window->LogLevel, 3);
        EXPECT_FALSE(window->OnTop() || window->PopUp() || window->Bell());
        EXPECT_FALSE(window->Log.UseLogFile);
        EXPECT_TRUE(window->Log.AppendLog);
        EXPECT_EQ(window->Log.LogFileName, (home_ / "kz310log.txt").string());
    }
    ASSERT_TRUE(registry().writeString(AlertKeyPath, "LogFileName", ""));  // empty: the default
    setInt("Bell", 1);
    setInt("ShowLevel", 260);  // a byte: 4
    {
        auto window = makeWindow();
        EXPECT_TRUE(window->Bell());
        EXPECT_EQ(window->ShowLevel, 4);
        EXPECT_EQ(window->Log.LogFileName, (home_ / "kz310log.txt").string());
        editOptions(*window, [&](TFormAlertOptions& d) {
            control<QCheckBox>(d, "CheckBoxStayOnTop")->setChecked(true);
            control<QComboBox>(d, "ComboBoxLogLevel")->setCurrentIndex(4);
            control<QLineEdit>(d, "FilenameEdit1")->setText(QString::fromStdString(logPath()));
            control<QPushButton>(d, "ButtonOk")->click();
        });
    }
    EXPECT_EQ(readInt("OnTop"), 1);
    EXPECT_EQ(readInt("Bell"), 1);
    EXPECT_EQ(readInt("ShowLevel"), 4);
    EXPECT_EQ(readInt("LogLevel"), 5);
    auto window = makeWindow();
    EXPECT_TRUE(window->OnTop());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->LogLevel, 5);
    EXPECT_EQ(window->Log.LogFileName, logPath());
    EXPECT_EQ(AlertMinSeverity.load(), 4);
}

TEST_F(AlertWindowTest, TheLogOfARunIsFramedByItsBannersWhateverItsLevel) {
    writeBytes(logPath(), "the run before");
    logTo(false);
    setInt("LogLevel", 5);
    {
        auto window = makeWindow();
        window->OnAlert("an error below the log's level", 4);
        window->OnAlert("a critical error", 5);
    }
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 18u);  // empty first line, 8 + 1 + 8
    EXPECT_EQ(lines[0], "");
    const std::string stamp = formatDateTime(Now()) + " ";
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with(stamp)) << i;
    EXPECT_EQ(lines[1], stamp + std::string(62, '#'));
    EXPECT_EQ(lines[4], stamp + LoadStr(EStr::LogStartBanner));
    EXPECT_EQ(lines[9], stamp + "a critical error");
    EXPECT_EQ(lines[13], stamp + LoadStr(EStr::LogEndBanner));
    EXPECT_EQ(lines[17], stamp + std::string(62, '-'));

    // Without the log nothing is written, banners included.
    std::filesystem::remove(logPath());
    setInt("UseLogFile", 0);
    makeWindow().reset();
    EXPECT_FALSE(std::filesystem::exists(logPath()));
}

TEST_F(AlertWindowTest, ErrorsComingFasterThanTheReminderDoNotPutItOff) {
    setInt("Bell", 1);
    auto window = makeWindow();
    window->OnAlert("first error", 4);
    // Past the slack of a coarse timer, so that a restart would show.
    ASSERT_TRUE(test::pumpEventsUntil(
        [&] { return window->ReminderRemainingMs() < TFormAlert::ReminderMs - 1000; }));
    const int left = window->ReminderRemainingMs();
    window->OnAlert("second error", 4);
    EXPECT_LE(window->ReminderRemainingMs(), left);
}

// What the station keeps, in the forms a name of it can take.
class LogFileTest : public AlertWindowTest {
protected:
    void SetUp() override {
        AlertWindowTest::SetUp();
        const auto folder = driveC_ / "2004.03.15  14.05";
        std::filesystem::create_directories(folder);
        record_ = folder / "0315_140509.0103";
        writeBytes(record_, "KZ10 a record");
        ASSERT_TRUE(registry().writeInt(AlertKeyPath, "UseLogFile", 1));  // makes registry.toml
        std::filesystem::create_symlink(home_ / "registry.toml", home_ / "settings.log");
        std::filesystem::create_hard_link(record_, home_ / "hard.log");
        std::filesystem::create_symlink(folder, home_ / "records");
    }
    // Every name the log must refuse, with the file it would have written to.
    std::vector<std::pair<std::string, std::filesystem::path>> refused() const {
        return {
            {record_.string(), record_},
            {"c:\\2004.03.15  14.05\\0315_140509.0103", record_},
            {(home_ / "records" / "0315_140509.0103").string(), record_},
            {(home_ / "hard.log").string(), record_},
            {(home_ / "registry.toml").string(), home_ / "registry.toml"},
            {(home_ / "REGISTRY.TOML").string(), home_ / "registry.toml"},
            {(home_ / "settings.log").string(), home_ / "registry.toml"},
            {(home_ / "CopyLeft.dat").string(), home_ / "CopyLeft.dat"},
            {(home_ / "disklog.txt").string(), home_ / "disklog.txt"},
            {(sys::programFolder() / "kz310log.txt").string(), sys::programFolder() / "kz310log.txt"},
        };
    }
    // What the log would have done to a file: the settings change by themselves, so for them
    // only the absence of log lines counts.
    std::string contentOf(const std::filesystem::path& p) const {
        if (!std::filesystem::exists(p)) return "(none)";
        const std::string bytes = readBytes(p);
        if (p.filename() != "registry.toml") return bytes;
        return bytes.find("an error") == std::string::npos && bytes.find("####") == std::string::npos &&
                       bytes.find("[Software") != std::string::npos
                   ? "settings"
                   : bytes;
    }
    std::filesystem::path record_;
};

TEST_F(LogFileTest, ANameOfWhatTheStationKeepsIsRefusedFromTheSettingsAndReportedOnceAlertsRun) {
    setInt("UseLogFile", 1);
    setInt("AppendLog", 0);  // would empty the file at once
    for (const auto& [name, target] : refused()) {
        SCOPED_TRACE(name);
        const std::string before = contentOf(target);
        ASSERT_TRUE(registry().writeString(AlertKeyPath, "LogFileName", name));
        auto window = makeWindow();
        window->OnAlert("an error", 4);
        EXPECT_EQ(contentOf(target), before);
        EXPECT_EQ(window->Log.LogFileName, window->DefaultLogFileName);
        EXPECT_NE(readBytes(window->DefaultLogFileName).find("an error"), std::string::npos);

        // Said once the alert thread runs, not lost before it.
        TThreadAlert thread(window.get());
        const QString refusal = QString::fromStdString(LoadStr(EStr::LogFileRefused) + name);
        EXPECT_TRUE(test::pumpUntil([&] { return listed(*window, refusal); }));
        thread.Stop();
        thread.WaitFor();
        window.reset();
        EXPECT_EQ(contentOf(target), before) << "the end banner";
    }
}

TEST_F(LogFileTest, ALogThatCannotBeOpenedAtTheStartIsReportedOnceAlertsRun) {
    logTo(true);
    ASSERT_TRUE(registry().writeString(AlertKeyPath, "LogFileName",
                                       (home_ / "missing folder" / "x.log").string()));
    auto window = makeWindow();
    EXPECT_FALSE(window->Log.IsOpen());
    TThreadAlert thread(window.get());
    EXPECT_TRUE(test::pumpUntil(
        [&] { return listed(*window, QString::fromStdString(LoadStr(EStr::LogOpenError))); }));
    thread.Stop();
    thread.WaitFor();
}

TEST_F(LogFileTest, TheDialogRefusesSuchANameAndProposesTheDefault) {
    auto window = makeWindow();
    for (const auto& [name, target] : refused()) {
        SCOPED_TRACE(name);
        QString proposed, said;
        bool stayed = false;
        editOptions(*window, [&](TFormAlertOptions& d) {
            control<QCheckBox>(d, "CheckBoxUseLogFile")->setChecked(true);
            control<QLineEdit>(d, "FilenameEdit1")->setText(QString::fromStdString(name));
            QTimer::singleShot(0, &d, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    said = box->text();
                    box->accept();
                }
            });
            control<QPushButton>(d, "ButtonOk")->click();
            stayed = d.isVisible();
            proposed = control<QLineEdit>(d, "FilenameEdit1")->text();
            control<QPushButton>(d, "ButtonCancel")->click();
        });
        EXPECT_TRUE(stayed);
        EXPECT_TRUE(said.startsWith(QString::fromStdString(LoadStr(EStr::LogFileRefused))));
        EXPECT_EQ(proposed.toStdString(), window->DefaultLogFileName);
        EXPECT_EQ(window->Log.LogFileName, window->DefaultLogFileName);
    }
}

TEST_F(AlertWindowTest, WithoutTheSettingsRightTheLogFileAndItsSwitchesStayAsTheyAre) {
    logTo(true);
    setRights(0);
    auto window = makeWindow();
    window->OnAlert("kept", 4);
    const std::string settings = (home_ / "registry.toml").string();
    editOptions(*window, [&](TFormAlertOptions& d) {
        for (const char* name : {"CheckBoxUseLogFile", "CheckBoxClearLog"})
            EXPECT_FALSE(control<QCheckBox>(d, name)->isEnabled()) << name;
        EXPECT_FALSE(control<QLineEdit>(d, "FilenameEdit1")->isEnabled());
        EXPECT_TRUE(control<QComboBox>(d, "ComboBoxLogLevel")->isEnabled());
        control<QPushButton>(d, "ButtonDefaults")->click();
        EXPECT_TRUE(d.Values().UseLogFile) << "the defaults leave the log alone";
        // Whatever the controls are made to say, nothing of it is taken.
        control<QLineEdit>(d, "FilenameEdit1")->setText(QString::fromStdString(settings));
        control<QCheckBox>(d, "CheckBoxClearLog")->setChecked(true);
        control<QCheckBox>(d, "CheckBoxUseLogFile")->setChecked(false);
        control<QPushButton>(d, "ButtonOk")->click();
    });
    EXPECT_EQ(window->Log.LogFileName, logPath());
    EXPECT_TRUE(window->Log.UseLogFile);
    EXPECT_TRUE(window->Log.AppendLog);
    EXPECT_TRUE(window->PopUp()) << "the window's own options change";
    window->OnAlert("after the dialog", 4);
    const auto bytes = readBytes(logPath());
    EXPECT_NE(bytes.find("kept"), std::string::npos);
    EXPECT_NE(bytes.find("after the dialog"), std::string::npos);
}

TEST_F(AlertWindowTest, EmptyingAtStartEmptiesTheLogOnlyWhenTheProgramStarts) {
    logTo(true);
    {
        auto window = makeWindow();
        window->OnAlert("before the change", 4);
        editOptions(*window, [&](TFormAlertOptions& d) {
            control<QCheckBox>(d, "CheckBoxClearLog")->setChecked(true);
            control<QPushButton>(d, "ButtonOk")->click();
        });
        ASSERT_TRUE(window->Log.ReopenLog);
        window->OnAlert("after the change", 4);
        const auto bytes = readBytes(logPath());
        EXPECT_NE(bytes.find("before the change"), std::string::npos);
        EXPECT_NE(bytes.find("after the change"), std::string::npos);
    }
    auto next = makeWindow();
    EXPECT_EQ(readBytes(logPath()).find("before the change"), std::string::npos);
}

// The shutdown shuts the alerts off before it stops the engine.
class ShutdownAlerts : public test::MainWindowTest {};

TEST_F(ShutdownAlerts, NothingIsQueuedOnceTheShutdownHasBegun) {
    showWindow();
    window_->SystemShutdown();
    ASSERT_TRUE(test::pumpEventsUntil([&] { return !window_->isVisible(); }));
    EXPECT_EQ(AlertMinSeverity.load(), 15);
}

}  // namespace
}  // namespace kv
