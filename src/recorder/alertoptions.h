#pragma once
// The dialog in which the operator sets how the alert window shows and logs messages. It
// keeps no settings: the alert window puts its own in, and takes them back only on OK.
#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

namespace Ui {
class TFormAlertOptions;
}

namespace kv {

/// What the dialog edits: the alert window's settings as its controls show them.
struct TAlertOptionValues {
    bool OnTop = false;
    bool PopUp = false;
    bool Bell = false;
    std::uint8_t ShowLevel = 3;  // a severity; one outside 1..5 leaves its list unselected
    bool UseLogFile = false;
    std::uint8_t LogLevel = 3;
    std::string LogFileName;
    bool AppendLog = true;  // shown inverted, as "empty the log at start"
    bool operator==(const TAlertOptionValues&) const = default;
};

class TFormAlertOptions : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 140;

    explicit TFormAlertOptions(QWidget* parent = nullptr);
    ~TFormAlertOptions() override;

    void SetValues(const TAlertOptionValues& values);
    /// A level list without a selection gives level 0.
    TAlertOptionValues Values() const;

    /// The defaults button: values go into the controls only; a locked log file keeps its
    /// own.
    void SetDefaults();

    /// Without the settings right the log's file, its switch and its emptying at start are
    /// shown, disabled.
    void SetLogFileLocked(bool locked);

    /// OK, unless the log file named is one the log must not write to: that is said, the
    /// default log is put in its place, and the dialog stays.
    void accept() override;

private:
    void UpdateLogControls();
    void Browse();

    std::unique_ptr<Ui::TFormAlertOptions> ui;
    bool logLocked_ = false;
};

/// The one dialog of the program, created at start; the alert window makes its own without it.
extern TFormAlertOptions* FormAlertOptions;

}  // namespace kv
