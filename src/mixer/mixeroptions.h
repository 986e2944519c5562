#pragma once
// The Mixer's options: how records of the two 16 kbps 2-bit formats are decoded. The value
// "8x2Behaviour" of the Mixer's registry key is read by every program's decoder as well.
#include <QDialog>

#include <memory>

namespace Ui {
class TFormMixerOptions;
}

namespace kv {

inline constexpr const char* MixerKey = "Software\\Harkwell\\Mixer";
inline constexpr const char* Behaviour8x2Value = "8x2Behaviour";

/// 0 decode as on new boards, 1 as on old boards, 2 ask. A value that cannot be read or is
/// out of range counts as 0.
int Read8x2Behaviour();
bool Write8x2Behaviour(int value);

class TFormMixerOptions : public QDialog {
    Q_OBJECT

public:
    static constexpr int HelpContext = 0;

    explicit TFormMixerOptions(QWidget* parent = nullptr);
    ~TFormMixerOptions() override;

    int SelectedItem() const;
    void SelectItem(int index);

    void FormShow();
    /// Saves the choice and closes with OK; a failed write is not the operator's concern.
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFormMixerOptions> ui_;
};

}  // namespace kv
