#pragma once
// The service view of the computer's memory: the memory in use now beside a remembered
// baseline. Figures change only on "Обновить"; showing the dialog takes no new snapshot, so
// what it shows is as old as the last refresh.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sysinfo.h"

namespace Ui {
class TFormMemInfo;
}

namespace kv {

/// The used share of a kind of memory in percent, as the gauges show it. A total the
/// system did not tell (or under 100 bytes) gives 0 rather than a division by zero.
int MemoryUsedPercent(std::uint64_t total, std::uint64_t available);
/// The change column: "+ 12" when the use grew or stayed, "- 12" when it went down.
QString MemoryChangeText(std::uint64_t baselineKb, std::uint64_t nowKb);

class TFormMemInfo : public QDialog {
    Q_OBJECT

public:
    static constexpr int HelpContext = 850;
    using Source = std::function<sys::MemoryStatus()>;

    /// Takes the baseline and the current snapshot from source (the system's by default).
    explicit TFormMemInfo(QWidget* parent = nullptr, Source source = {});
    ~TFormMemInfo() override;

    /// "Обновить": a new current snapshot, drawn when the dialog is visible.
    void Refresh();
    /// "Запомнить текущие": the current snapshot becomes the baseline.
    void StoreCurrent();
    /// Puts both snapshots into the gauges, labels, grid and advice.
    void Redraw();

    const sys::MemoryStatus& Baseline() const { return baseline_; }
    const sys::MemoryStatus& Current() const { return current_; }

    // What the operator sees, for tests.
    QString CellText(int row, int column) const;
    int GaugePosition(int kind) const;  // 0 physical, 1 page file, 2 virtual
    QString GaugeText(int kind) const;
    QString AdviceText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFormMemInfo> ui_;
    Source source_;
    sys::MemoryStatus baseline_;
    sys::MemoryStatus current_;
};

/// The one dialog of the program, created at start.
extern TFormMemInfo* FormMemInfo;

}  // namespace kv
