#pragma once
// The warning that an output device could not be opened, which the operator may switch off
// for good. The switches live in the Mixer's registry key "Messages", one per kind.
#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;

namespace Ui {
class TFormMemWarning;
}

namespace kv {

enum class WarningKind : int { Telemetry = 0, Sound = 1 };

class TFormMemWarning : public QDialog {
    Q_OBJECT

public:
    explicit TFormMemWarning(QWidget* parent = nullptr);
    ~TFormMemWarning() override;

    /// Shows the warning of a kind unless it was switched off; on OK a ticked box switches it
    /// off. False when nothing was shown.
    bool ShowWarning(int kind);
    /// Whether the warning of a kind is shown; missing or unreadable counts as yes.
    static bool WarningWanted(int kind);

    QLabel* Label1() const;
    QCheckBox* CheckBox1() const;
    /// How the dialog is run; replaceable so that a test can answer it.
    std::function<int(QDialog&)> Run = [](QDialog& d) { return d.exec(); };

private:
    std::unique_ptr<Ui::TFormMemWarning> ui_;
};

/// What the engine calls: a dialog for the one warning, freed afterwards.
void ShowDeviceWarning(WarningKind kind, QWidget* parent = nullptr);

}  // namespace kv
