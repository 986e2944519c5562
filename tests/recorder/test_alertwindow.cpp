#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "engine/alerts.h"
#include "engine/options.h"
#include "engine/pump.h"
#include "engine/strings.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "recorder/alertoptions.h"
#include "recorder/alertwindow.h"
#include "recorder/recorderstrings.h"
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
        sys::setClock(&clock);
        AlertMinSeverity = 1;
    }
    void TearDown() override {
        sys::setClock(nullptr);
        AlertMinSeverity = 1;
        StationTest::TearDown();
    }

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

}  // namespace
}  // namespace kv
