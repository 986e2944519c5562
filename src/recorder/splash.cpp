#include "recorder/splash.h"

#include <algorithm>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "controls/helphook.h"
#include "recorder/texts.h"

namespace kv {

TFormKZ310SplashScr::TFormKZ310SplashScr(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("TFormKZ310SplashScr");
    setWindowTitle(Text(1600));
    THelpHook::SetHelpContext(this, 15);  // "Запуск программы"
    setMinimumSize(307, 196);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0, 128, 128));  // teal
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(Text(1603));
    title->setObjectName("Label2");
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    auto* name = new QLabel("KV 7000");
    QFont big = name->font();
    big.setPointSize(big.pointSize() * 3);
    big.setBold(true);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    auto* picture = new QLabel;
    picture->setObjectName("Image3");
    picture->setPixmap(QIcon(":/recorder/icons/station.svg").pixmap(64, 64));
    picture->setAlignment(Qt::AlignCenter);
    Picture = picture;
    LabelStatus = new QLabel(Text(1602));
    LabelStatus->setObjectName("LabelStatus");
    LabelStatus->setAlignment(Qt::AlignCenter);
    CGauge1 = new QProgressBar;
    CGauge1->setObjectName("CGauge1");
    CGauge1->setTextVisible(false);
    CGauge1->setFixedHeight(15);
    CGauge1->setToolTip(Text(1601));
    CGauge1->setStyleSheet("QProgressBar { border: none; background: #008080; }"
                           "QProgressBar::chunk { background: #00ff00; }");
    layout->addWidget(title);
    layout->addWidget(name);
    layout->addWidget(picture);
    layout->addStretch();
    layout->addWidget(LabelStatus);
    layout->addWidget(CGauge1);
    resize(360, 220);
    if (auto* screen = QGuiApplication::primaryScreen()) {
        move(screen->geometry().center() - rect().center());
    }
}

// A screen of 256 colours or fewer gets the texts and the gauge without the picture.
void TFormKZ310SplashScr::showEvent(QShowEvent* event) {
    if (auto* s = screen(); s && s->depth() <= 8) Picture->hide();
    QWidget::showEvent(event);
}

void TFormKZ310SplashScr::SetStatus(const QString& text) { LabelStatus->setText(text); }
void TFormKZ310SplashScr::SetMaximum(int maximum) { CGauge1->setMaximum(maximum); }
// A bar not yet moved holds one below its minimum: the first step counts from the minimum.
void TFormKZ310SplashScr::Advance(int by) {
    CGauge1->setValue(std::max(CGauge1->value(), CGauge1->minimum()) + by);
}
void TFormKZ310SplashScr::mouseDoubleClickEvent(QMouseEvent*) { hide(); }
void TFormKZ310SplashScr::keyPressEvent(QKeyEvent*) { hide(); }
// The window has no frame: it is dragged by any point.
void TFormKZ310SplashScr::mousePressEvent(QMouseEvent* e) { DragFrom = e->globalPosition().toPoint() - pos(); }
void TFormKZ310SplashScr::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) move(e->globalPosition().toPoint() - DragFrom);
}

}  // namespace kv
