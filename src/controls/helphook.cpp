#include "controls/helphook.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QVariant>
#include <QWhatsThis>
#include <QWidget>

#include "controls/helpwindow.h"
#include "platform/station.h"

namespace kv {

namespace {

THelpHook* instance = nullptr;
const char* const ContextProperty = "kvHelpContext";

}  // namespace

THelpHook::THelpHook() {
    const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    helpFile_ = sys::programFile((base + QStringLiteral(".html")).toStdString());
    QCoreApplication::instance()->installEventFilter(this);
}

THelpHook::~THelpHook() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

THelpHook& THelpHook::Instance() {
    if (!instance) {
        instance = new THelpHook;
        // Post routines run at the start of the application's destructor, while windows can
        // still be deleted.
        qAddPostRoutine(&THelpHook::destroyInstance);
    }
    return *instance;
}

void THelpHook::destroyInstance() {
    delete instance;
    instance = nullptr;
}

THelpWindow& THelpHook::window() {
    if (!window_) window_ = std::make_unique<THelpWindow>();
    return *window_;
}

bool THelpHook::HelpHook(unsigned command, int data) {
    switch (static_cast<HelpCommand>(command)) {
    case HelpCommand::Context:
    case HelpCommand::ContextPopup: window().ShowContext(helpFile_, data); break;
    case HelpCommand::Key: window().ShowAt(helpFile_, THelpWindow::IndexAnchor()); break;
    case HelpCommand::Quit:
        if (window_) window_->close();
        break;
    default: window().ShowAt(helpFile_, QString()); break;
    }
    return true;
}

void THelpHook::SetHelpContext(QWidget* widget, int context) {
    widget->setProperty(ContextProperty, context > 0 ? QVariant(context) : QVariant());
}

int THelpHook::HelpContextOf(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget()) {
        const QVariant value = widget->property(ContextProperty);
        if (value.isValid() && value.toInt() > 0) return value.toInt();
        if (widget->isWindow()) break;
    }
    return 0;
}

bool THelpHook::eventFilter(QObject* watched, QEvent* event) {
    // The title bar's help button: the next click names a control, whose topic opens.
    if ((event->type() == QEvent::WhatsThis || event->type() == QEvent::QueryWhatsThis) &&
        watched->isWidgetType()) {
        const int context = HelpContextOf(static_cast<QWidget*>(watched));
        if (context <= 0) return QObject::eventFilter(watched, event);
        event->accept();
        if (event->type() == QEvent::WhatsThis) {
            // Once the click is handled: the mode is in the middle of delivering it.
            QMetaObject::invokeMethod(
                this,
                [this, context] {
                    QWhatsThis::leaveWhatsThisMode();
                    ShowContext(context);
                },
                Qt::QueuedConnection);
        }
        return true;
    }
    const bool press = event->type() == QEvent::KeyPress;
    if ((press || event->type() == QEvent::ShortcutOverride) && watched->isWidgetType()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
            const int context = HelpContextOf(static_cast<QWidget*>(watched));
            if (context > 0) {
                // A window's own F1 shortcut (its contents) gives way to the widget's topic:
                // the key then arrives here as a key press.
                if (press) ShowContext(context);
                key->accept();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kv
