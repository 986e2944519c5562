#pragma once
// The channel grid: one row per recording channel with a state lamp, a level bar of eight
// steps and the channel's name beside a picture of its kind. The grid knows the channels
// only through ChannelRowSource, so the controls stay free of the engine.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QTableWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace kv {

/// What the grid shows of one channel; read anew at every repaint of its row.
struct ChannelRow {
    std::string Name;        // UTF-8
    bool Present = true;     // false: the channel's board has no device
    bool Telemetry = false;  // data type other than voice
    bool StartByLevel = false;
    bool Recording = false;
    bool Alarm = false;      // silent for too long
    int Level = 0;           // 0 to 7
};

/// The grid's view of the channel sources; the Recorder binds it to its source table.
class ChannelRowSource {
public:
    virtual ~ChannelRowSource() = default;
    /// The channel shown in a row, or nothing when that row has no source.
    virtual std::optional<ChannelRow> Row(int row) const = 0;
};

enum class LampState { Ready, Recording, Silent, Absent };
enum class ChannelKind { Voice, Telemetry, ByLevel, Absent };

class TChannelsGrid : public QTableWidget {
    Q_OBJECT
    Q_PROPERTY(QColor colorBackground READ ColorBackground WRITE SetColorBackground)
    Q_PROPERTY(QColor colorLEDOff READ ColorLEDOff WRITE SetColorLEDOff)
    Q_PROPERTY(QColor colorLEDOn READ ColorLEDOn WRITE SetColorLEDOn)
    Q_PROPERTY(QColor colorLEDWarning READ ColorLEDWarning WRITE SetColorLEDWarning)
    Q_PROPERTY(QColor colorSelected READ ColorSelected WRITE SetColorSelected)
    Q_PROPERTY(QFont channelFont READ ChannelFont WRITE SetChannelFont)

public:
    static constexpr int MaxRows = 16;
    static constexpr int LampWidth = 16;
    static constexpr int BarWidth = 11;
    static constexpr int MinRowHeight = 22;
    static constexpr int PictureSize = 22;
    static constexpr int MaxLevel = 7;

    explicit TChannelsGrid(QWidget* parent = nullptr);
    ~TChannelsGrid() override;

    /// The channels shown; the caller keeps it alive as long as the grid. Null shows no names.
    void SetSource(const ChannelRowSource* source);

    /// Appends a row for the next source; at most MaxRows rows, further calls do nothing.
    void AddChannel();
    int RowsAdded() const { return rowsAdded_; }
    /// Takes every row away, lamps and bars included, so that the channels of boards opened
    /// anew can be added from the first row again.
    void RemoveChannels();

    /// The lamp of a row: on while recording; off in the warning colour when silent too long.
    /// Nothing for a row that was not added.
    void SetState(int row, bool recording, bool warning);
    /// The same from the row's source.
    void SetState(int row);
    /// The level bar of a row, 0 to 7 (clamped). Nothing for a row that was not added.
    void SetLevel(int row, int value);
    void SetLevel(int row);
    /// Moves the border of the row heard directly; -1 for none.
    void SetDirectControlID(int row);
    int DirectControlID() const { return directControl_; }

    /// What a row's lamp shows now: absent when its source reports no device.
    LampState Lamp(int row) const;
    int Level(int row) const;
    /// The lamp's hint, as a tooltip shows it.
    QString LampHint(int row) const;
    ChannelKind Kind(int row) const;

    /// Asked before a row is selected; a false answer keeps the selection where it is.
    void SetSelectFilter(std::function<bool(int row)> filter) { selectFilter_ = std::move(filter); }

    QColor ColorBackground() const { return colorBackground_; }
    QColor ColorLEDOff() const { return colorLEDOff_; }
    QColor ColorLEDOn() const { return colorLEDOn_; }
    QColor ColorLEDWarning() const { return colorLEDWarning_; }
    QColor ColorSelected() const { return colorSelected_; }
    QFont ChannelFont() const { return channelFont_; }
    void SetColorBackground(const QColor& c);
    void SetColorLEDOff(const QColor& c);
    void SetColorLEDOn(const QColor& c);
    void SetColorLEDWarning(const QColor& c);
    void SetColorSelected(const QColor& c);
    void SetChannelFont(const QFont& font);

    QSize sizeHint() const override;

    // Drawing of one cell; the grid's delegate calls it.
    void PaintCell(QPainter& painter, const QRect& rect, int row, int column, bool selected) const;

signals:
    void ChannelSelected(int row);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    bool viewportEvent(QEvent* event) override;

private:
    struct RowState {
        bool Recording = false;
        bool Warning = false;
        int Level = 0;
        QString Hint;
    };

    void paintLamp(QPainter& painter, const QRect& rect, int row) const;
    void paintBar(QPainter& painter, const QRect& rect, int row) const;
    void paintName(QPainter& painter, const QRect& rect, int row, bool selected) const;
    void updateCell(int row, int column);
    void updateRowHeight();
    std::optional<ChannelRow> sourceRow(int row) const;

    const ChannelRowSource* source_ = nullptr;
    std::array<RowState, MaxRows> rows_{};
    int rowsAdded_ = 0;
    int directControl_ = -1;
    QColor colorBackground_{0xC0, 0xC0, 0xC0};
    QColor colorLEDOff_{0x00, 0x80, 0x00};
    QColor colorLEDOn_{0x00, 0xFF, 0x00};
    QColor colorLEDWarning_{0xFF, 0x00, 0x00};
    QColor colorSelected_{0x00, 0x00, 0xFF};
    QFont channelFont_;
    std::array<QPixmap, 4> TypeBitmaps;  // by ChannelKind
    std::function<bool(int)> selectFilter_;
};

}  // namespace kv
