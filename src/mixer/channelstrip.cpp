#include "mixer/channelstrip.h"

#include <QCheckBox>
#include <QLabel>
#include <QPalette>
#include <QSpinBox>

#include "mixer/core/constants.h"
#include "mixer/core/mixer.h"
#include "mixer/core/strings.h"
#include "mixer/vumeter.h"

namespace kv {

namespace {
constexpr int MeterWidth = 6;
constexpr int BoxWidth = 12;
constexpr int EditHeight = 21;
}  // namespace

TChannelStrip::TChannelStrip(mixer::TMixerChannel& channel, QWidget* parent)
    : channel_(channel) {
    const auto hint = [](mixer::MStr id) { return QString::fromStdString(mixer::text(id)); };
    gain_ = new QSpinBox(parent);
    gain_->setObjectName("GainEdit");
    gain_->setStyleSheet("QSpinBox { background: black; color: yellow; font-weight: bold; border: none; }");
    gain_->setAlignment(Qt::AlignRight);
    gain_->setRange(mixer::GainMin, channel.GainMaxOfChannel());
    gain_->setValue(channel.Gain());
    gain_->setToolTip(hint(mixer::MStr::GainHint));
    caption_ = new QLabel(parent);
    caption_->setObjectName("CaptionLabel");
    caption_->setStyleSheet("QLabel { color: white; }");
    caption_->setWordWrap(true);
    caption_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    caption_->setText(QString::fromStdString(channel.Caption));
    // Clicks on the caption select the row like clicks on the grid.
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    meter_ = new TFBVUMeter(parent);
    meter_->setObjectName("Meter");
    meter_->setStereo(false);
    meter_->setBackgroundColor(Qt::black);
    meter_->setToolTip(hint(mixer::MStr::MeterHint));
    enable_ = new QCheckBox(parent);
    enable_->setObjectName("EnableBox");
    enable_->setChecked(channel.Enabled);
    // A black strip around the box; the box itself keeps the style's look, or it would vanish.
    QPalette black = enable_->palette();
    black.setColor(QPalette::Window, Qt::black);
    enable_->setPalette(black);
    enable_->setAutoFillBackground(true);
    enable_->setToolTip(hint(mixer::MStr::EnableHint));
    if (channel.IsTelemetry()) {
        // Telemetry is played by the board: its gain is the board's volume, it has no level.
        meter_->setEnabled(false);
        enable_->setEnabled(false);
    }
    connect(gain_, &QSpinBox::valueChanged, this, [this](int v) { channel_.SetGain(v); });
    connect(enable_, &QCheckBox::toggled, this, [this](bool on) { channel_.Enabled = on; });
    HideControls();
}

TChannelStrip::~TChannelStrip() {
    delete gain_;
    delete caption_;
    delete meter_;
    delete enable_;
}

void TChannelStrip::Place(const QRect& cell) {
    const int left = cell.left(), top = cell.top(), width = cell.width(), height = cell.height();
    const int bottom = top + height;
    if (!channel_.IsTelemetry()) {
        meter_->setGeometry(left, top, MeterWidth, height);
        meter_->show();
    } else {
        meter_->hide();
    }
    enable_->setGeometry(left + MeterWidth, bottom - EditHeight, BoxWidth, EditHeight);
    caption_->setGeometry(left + MeterWidth, top, width - MeterWidth, height - EditHeight);
    gain_->setGeometry(left + MeterWidth + BoxWidth, bottom - EditHeight, width - MeterWidth - BoxWidth,
                       EditHeight);
    enable_->show();
    caption_->show();
    gain_->show();
}

void TChannelStrip::HideControls() {
    gain_->hide();
    caption_->hide();
    meter_->hide();
    enable_->hide();
}

void TChannelStrip::FollowMeter() {
    if (channel_.Meter == shown_) return;
    shown_ = channel_.Meter;
    meter_->SetValue(shown_, shown_);
}

}  // namespace kv
