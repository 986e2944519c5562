#pragma once
// The status bar's lamps: one per channel (recording, idle, warning, heard directly) and
// one per storage device (free share, or red when in error).
#include <QWidget>
#include <array>

class QPainter;

namespace kv {

class TStatusLamps : public QWidget {
    Q_OBJECT

public:
    explicit TStatusLamps(QWidget* parent = nullptr);
    QSize sizeHint() const override;

    struct Channel {
        bool present = false, recording = false, direct = false, warning = false;
    };
    void SetChannel(int index, const Channel& state);
    void SetChannelCount(int count);
    /// fraction < 0: in error; above 1: the dark phase of a blink; else the free share.
    void SetDisk(int device, double fraction, bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;
    /// The hint names what the lamps under the pointer show: the channels or the disks.
    bool event(QEvent* event) override;

private:
    // The lamps of one channel and of one device, as paintEvent draws them.
    void DrawChannelIndicator(QPainter& p, int index) const;
    void DrawDiskIndicator(QPainter& p, int device) const;

    std::array<Channel, 16> Channels{};
    int ChannelCount = 0;
    std::array<double, 3> Disks{{0, 0, 0}};
    std::array<bool, 3> DiskShown{{false, false, false}};
};

}  // namespace kv
