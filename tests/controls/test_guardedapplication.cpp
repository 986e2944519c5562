// An exception that escapes an event handler is told, and the event loop goes on.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "controls/guardedapplication.h"

namespace kv {
namespace {

TGuardedApplication& App() {
    return *static_cast<TGuardedApplication*>(QCoreApplication::instance());
}

TEST(GuardedApplication, AnErrorFromAHandlerIsToldAndTheNextEventsStillCome) {
    std::vector<std::string> told;
    App().SetReport([&](const std::string& text) { told.push_back(text); });
    int after = 0;
    QTimer throwing, counting;
    QObject::connect(&throwing, &QTimer::timeout, [] { throw std::runtime_error("Ошибка диска"); });
    QObject::connect(&counting, &QTimer::timeout, [&] { ++after; });
    throwing.start(1);
    counting.start(1);
    for (int i = 0; i < 200 && (told.size() < 3 || after < 3); ++i) QTest::qWait(10);
    throwing.stop();
    App().SetReport({});
    ASSERT_GE(told.size(), 3u) << "each throw is caught, again and again";
    EXPECT_EQ(told[0], "Ошибка диска");
    EXPECT_GE(after, 3);
}

TEST(GuardedApplication, ByDefaultTheTextIsShownOnceInABoxWhileItRepeats) {
    const int before = App().CaughtCount();
    QTimer throwing;
    QObject::connect(&throwing, &QTimer::timeout, [] { throw std::logic_error("bad state"); });
    throwing.start(1);
    QString shown;
    int boxes = 0;
    // The box is modal: look at it from inside its own loop, then close it.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        ++boxes;
        shown = box->text();
        if (App().CaughtCount() - before >= 5) box->accept();
    });
    look.start(5);
    for (int i = 0; i < 300 && shown.isEmpty(); ++i) QTest::qWait(10);
    throwing.stop();
    look.stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, "bad state");
    EXPECT_GE(App().CaughtCount() - before, 5);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "one box, not one for each throw";
}

}  // namespace
}  // namespace kv
