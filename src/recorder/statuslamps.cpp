#include "recorder/statuslamps.h"
#include "recorder/volumeslider.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

#include "recorder/texts.h"

namespace kv {

namespace {
constexpr int ChannelsWidth = 70;
constexpr int DisksWidth = 42;
}  // namespace

TStatusLamps::TStatusLamps(QWidget* parent) : QWidget(parent) {
    setMinimumSize(ChannelsWidth + DisksWidth, 18);  // both panels whole, however narrow the bar
}

QSize TStatusLamps::sizeHint() const { return {ChannelsWidth + DisksWidth, 18}; }

void TStatusLamps::SetChannel(int index, const Channel& state) {
    if (index < 0 || index >= static_cast<int>(Channels.size())) return;
    Channels[static_cast<std::size_t>(index)] = state;
    update();
}

void TStatusLamps::SetChannelCount(int count) {
    ChannelCount = std::clamp(count, 0, 16);
    update();
}

void TStatusLamps::SetDisk(int device, double fraction, bool shown) {
    if (device < 0 || device > 2) return;
    Disks[static_cast<std::size_t>(device)] = fraction;
    DiskShown[static_cast<std::size_t>(device)] = shown;
    update();
}

bool TStatusLamps::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    // "Состояние каналов", "Состояние дисков"
    QToolTip::showText(help->globalPos(), Text(help->pos().x() < ChannelsWidth ? 10402 : 10403), this);
    return true;
}

void TStatusLamps::paintEvent(QPaintEvent*) {
    QPainter p(this);
    for (int i = 0; i < ChannelCount; ++i) DrawChannelIndicator(p, i);
    for (int d = 0; d < 3; ++d)
        if (DiskShown[static_cast<std::size_t>(d)]) DrawDiskIndicator(p, d);
}

void TStatusLamps::DrawChannelIndicator(QPainter& p, int index) const {
    const int top = 4, bottom = height() - 3;
    const auto& c = Channels[static_cast<std::size_t>(index)];
    QColor colour = c.warning ? Qt::yellow : c.recording ? QColor(0, 255, 0) : QColor(0, 128, 0);
    if (c.direct) colour = c.recording ? Qt::blue : QColor(0, 0, 128);
    p.fillRect(QRect(QPoint((index + 1) * 4, top), QPoint((index + 1) * 4 + 2, bottom)), colour);
}

void TStatusLamps::DrawDiskIndicator(QPainter& p, int device) const {
    const int top = 4, bottom = height() - 3;
    const double f = Disks[static_cast<std::size_t>(device)];
    const QRect lamp(QPoint(ChannelsWidth + 12 * device + 5, top), QPoint(ChannelsWidth + 12 * device + 14, bottom + 1));
    if (f < 0) {
        p.fillRect(lamp, Qt::red);
    } else if (f > 1) {
        p.fillRect(lamp, InactiveCaptionColour());  // the off phase of a blink
    } else {
        p.fillRect(lamp, Qt::magenta);
        const int freeBottom = static_cast<int>(std::trunc(lamp.bottom() - (1 - f) * lamp.height()));
        p.fillRect(QRect(QPoint(lamp.left(), lamp.top()), QPoint(lamp.right(), freeBottom)), QColor(0, 255, 0));
    }
}

}  // namespace kv
