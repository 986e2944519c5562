#pragma once
// The quick channel setup: one channel's recording parameters changed while the station
// records. What the board runs on (start by level, its sensitivity and length, the stop
// delay, gain control and gain) goes to the board as soon as a control changes, so that the
// operator hears the effect; OK keeps everything in the settings, the live channel and the
// registry, and any other way out (Cancel, Escape, the close box, a logout) sends the stored
// values back to the board and keeps nothing.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>

namespace Ui {
class TFormFastSetup;
}

namespace kv {

struct TChannelOptions;
class TChannelKZ310;
class TBoardKZ310;

class TFormFastSetup : public QDialog {
    Q_OBJECT

public:
    static constexpr int HelpContext = 320;

    explicit TFormFastSetup(QWidget* parent = nullptr);
    ~TFormFastSetup() override;

    /// The channel grid's current row; read when the dialog is shown.
    std::function<int()> CurrentRow;
    /// Repaints the channel grid after the live channel changed.
    std::function<void()> RepaintGrid;

    /// Fills the controls from the channel's settings; nothing is sent meanwhile.
    void FormShow();
    void CheckBoxLevelStartClick();
    void SpinEditStartLenChange();
    void SpinEditStopLenChange();
    void CheckBoxAGCClick();
    void SpinEditGainChange();
    void Button1Click();
    /// OK: the settings, the live channel and the registry; the dialog closes.
    void BitBtn1Click();
    /// Cancel, and every other way of closing: the board gets the stored values back.
    void reject() override;

    bool Loading = false;
    int Row = 0, Board = 0, Channel = 0;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TChannelOptions& stored() const;
    TBoardKZ310* board() const;
    TChannelKZ310* liveChannel() const;
    void send(std::uint8_t code, std::uint8_t value) const;
    /// Bit i from the stored flag of channel i; this channel's bit from `self` when given.
    std::uint8_t mask(bool TChannelOptions::*flag, const bool* self) const;
    /// The tail trim of the live channel for its start-by-level flag and the shorter of the
    /// stored and the shown stop delay: a board stopping sooner than the settings say must
    /// not have the longer delay's worth of real sound cut.
    void updateTailTrim(int stopLen) const;
    std::uint8_t startDetectorValue(int startLevel, int startLen) const;

    std::unique_ptr<Ui::TFormFastSetup> ui_;
};

/// The one dialog of the program, created with the main window.
extern TFormFastSetup* FormFastSetup;

}  // namespace kv
