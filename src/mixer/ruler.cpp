#include "mixer/ruler.h"

#include <QPainter>

#include "mixer/core/mixer.h"
#include "mixer/timeformat.h"

namespace kv {

namespace {
const QColor Olive(128, 128, 0);
}  // namespace

QString RulerLabel(double days, const std::string& format) {
    if (format == "t") return DurationPattern(days, QStringLiteral("hh:nn"));
    return DurationPattern(days, QString::fromStdString(format));
}

TRuler::TRuler(mixer::TMixer& engine, QWidget* parent) : QWidget(parent), engine_(engine) {
    setFixedHeight(RulerHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TRuler::SetAxisLeft(int left) {
    left_ = left;
    update();
}

void TRuler::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Olive);
    p.setPen(Qt::black);
    const int L = left_, R = width();
    p.drawLine(L, 5, R, 5);
    p.drawLine(L, 5, L, 15);
    p.drawLine(R - 1, 5, R - 1, 15);
    Labels.clear();
    SpanStartText.clear();
    SpanEndText.clear();

    const double total = engine_.TimeGrid().TotalLength();
    const auto scale = mixer::RulerScale(total);
    if (total != 0 && scale.Step > 0) {
        const int pixels = static_cast<int>(scale.Step / total * (R - L));
        if (pixels != 0) {
            const QFontMetrics metrics(font());
            for (int i = 0; i < (R - L) / pixels; ++i) {
                const int x = L + i * pixels;
                p.drawLine(x, 5, x, 0);
                const QString label = RulerLabel(scale.Step * i, scale.Format);
                Labels << label;
                p.drawText(x - metrics.horizontalAdvance(label) / 2, 6 + metrics.ascent(), label);
            }
        }
    }
    if (engine_.SpanStart() != 0) {
        const QFontMetrics metrics(font());
        SpanStartText = MomentText(engine_.SpanStart());
        SpanEndText = MomentText(engine_.SpanEnd());
        p.drawText(L + 3, 25 + metrics.ascent(), SpanStartText);
        p.drawText(R - metrics.horizontalAdvance(SpanEndText) - 3, 25 + metrics.ascent(), SpanEndText);
    }
}

}  // namespace kv
