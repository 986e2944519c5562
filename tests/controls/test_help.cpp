#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWhatsThis>
#include <QVBoxLayout>

#include "controls/copyfiles.h"
#include "controls/filepropsafe.h"
#include "controls/helphook.h"
#include "controls/helpwindow.h"
#include "controls/strings.h"
#include "support/fixture.h"
#include "support/programs.h"

namespace kv {
namespace {

class HelpTest : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        std::string html = "<html><body><h1 id=\"10\">Содержание</h1>";
        for (int i = 0; i < 200; ++i) html += "<p>Строка " + std::to_string(i) + "</p>";
        html += "<h2 id=\"300\">Настройка</h2><p>конец</p>";
        for (int i = 0; i < 50; ++i) html += "<p>.</p>";
        html += "</body></html>";
        file_ = home_ / "Recorder.html";
        writeBytes(file_, html);
        THelpHook::Instance().SetHelpFile(file_);
    }
    void TearDown() override {
        THelpHook::Instance().Request(HelpCommand::Quit);
        StationTest::TearDown();
    }
    std::filesystem::path file_;
};

TEST_F(HelpTest, ContextOpensItsAnchorInTheOneWindow) {
    auto& hook = THelpHook::Instance();
    EXPECT_TRUE(hook.Request(HelpCommand::Context, 300));
    THelpWindow* window = hook.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Source().fragment(), QStringLiteral("300"));
    EXPECT_EQ(window->Source().toLocalFile().toStdString(), file_.string());
    const int far = window->Browser()->verticalScrollBar()->value();
    EXPECT_GT(far, 100);

    EXPECT_TRUE(hook.Request(HelpCommand::ContextPopup, 10));
    EXPECT_EQ(hook.Window(), window);
    EXPECT_EQ(window->Source().fragment(), QStringLiteral("10"));
    EXPECT_LT(window->Browser()->verticalScrollBar()->value(), 20);

    EXPECT_TRUE(hook.Request(HelpCommand::Quit));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(HelpTest, F1OpensTheContextOfTheNearestWidget) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* edit = new QLineEdit(&form);
    layout->addWidget(edit);
    THelpHook::SetHelpContext(&form, 300);
    // The window's contents on F1, as the main window has it: the widget's topic comes first.
    int contents = 0;
    auto* help = new QAction(&form);
    help->setShortcut(QKeySequence::HelpContents);
    QObject::connect(help, &QAction::triggered, [&contents] { ++contents; });
    form.addAction(help);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(edit, Qt::Key_F1);
    EXPECT_EQ(contents, 0);
    ASSERT_NE(THelpHook::Instance().Window(), nullptr);
    EXPECT_TRUE(THelpHook::Instance().Window()->isVisible());
    EXPECT_EQ(THelpHook::Instance().Window()->Source().fragment(), QStringLiteral("300"));
    EXPECT_EQ(THelpHook::HelpContextOf(edit), 300);
    THelpHook::SetHelpContext(&form, 0);
    EXPECT_EQ(THelpHook::HelpContextOf(edit), 0);
    QTest::keyClick(edit, Qt::Key_F1);
    EXPECT_EQ(contents, 1);
}

TEST_F(HelpTest, TheTitleBarHelpButtonOpensTheTopicOfTheControlClickedNext) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new QLineEdit(&dialog);
    layout->addWidget(edit);
    THelpHook::SetHelpContext(edit, 240);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // What the window system's button does.
    QWhatsThis::enterWhatsThisMode();
    ASSERT_TRUE(QWhatsThis::inWhatsThisMode());
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return !QWhatsThis::inWhatsThisMode(); }));
    ASSERT_NE(THelpHook::Instance().Window(), nullptr);
    EXPECT_EQ(THelpHook::Instance().Window()->Source().fragment(), QStringLiteral("240"));
}

// The help button of a modal dialog: the help window takes the keys and clicks until it is
// closed, then the dialog has them again; asked for from no dialog it blocks nothing.
TEST_F(HelpTest, HelpFromAModalDialogCanBeRead) {
    auto& hook = THelpHook::Instance();
    QDialog dialog;
    QWidget* reachable = nullptr;
    QWidget* afterClose = nullptr;
    QTimer::singleShot(0, &dialog, [&] {
        hook.ShowContext(300);
        reachable = QApplication::activeModalWidget();
        hook.Request(HelpCommand::Quit);
        afterClose = QApplication::activeModalWidget();
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(reachable, hook.Window());
    EXPECT_EQ(afterClose, &dialog);
    hook.ShowContext(10);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(HelpTest, MissingFileIsSaidInTheWindow) {
    THelpHook::Instance().SetHelpFile(home_ / "Mixer.html");
    THelpHook::Instance().ShowContext(1000);
    const QString shown = THelpHook::Instance().Window()->Browser()->toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Файл справки не найден: "))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Mixer.html")));
}

TEST_F(HelpTest, EachSharedDialogOpensItsOwnTopicInBothShippedFiles) {
    const std::pair<int, CStr> dialogs[] = {{TFormCopyFiles::HelpContext, CStr::CopyCaption},
                                            {TFormFilePropSafe::HelpContext, CStr::PropCaption}};
    for (const char* file : {"Recorder.html", "Mixer.html"}) {
        const std::string html = readBytes(test::BuiltProgram(file));
        ASSERT_FALSE(html.empty()) << file;
        for (const auto& [context, caption] : dialogs) {
            const std::string anchor = "id=\"" + std::to_string(context) + "\">";
            const auto at = html.find(anchor);
            ASSERT_NE(at, std::string::npos) << file << " " << context;
            EXPECT_EQ(html.find(anchor, at + 1), std::string::npos) << file << " " << context << " twice";
            EXPECT_EQ(html.compare(at + anchor.size(), LoadStr(caption).size(), LoadStr(caption)), 0)
                << file << " " << context << " opens another topic";
        }
    }
}

}  // namespace
}  // namespace kv
