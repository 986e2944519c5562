#pragma once
// The box that tells the operator the page file runs short. The start of the program and
// the hourly check call IsPageFileLow and show the box when it is true; showing it while it
// is open only keeps it open.
#include <QDialog>

#include <cstdint>
#include <memory>

#include "platform/sysinfo.h"

namespace Ui {
class TFormMemoryWarning;
}

namespace kv {

/// Below this much available page file (50 MiB) the operator is warned.
constexpr std::uint64_t LowPageFileLimit = 52'428'800;

/// True when the snapshot's available page file is below the limit. A snapshot in which
/// the system told nothing (a total of 0) is not a shortage.
bool IsPageFileLow(const sys::MemoryStatus& status);
/// The same for a fresh snapshot.
bool IsPageFileLow();

class TFormMemoryWarning : public QDialog {
    Q_OBJECT

public:
    explicit TFormMemoryWarning(QWidget* parent = nullptr);
    ~TFormMemoryWarning() override;

    /// Shows the box (not modal) when status says the page file is short; whether it did.
    bool ShowIfLow(const sys::MemoryStatus& status);
    bool ShowIfLow() { return ShowIfLow(sys::memoryStatus()); }

private:
    std::unique_ptr<Ui::TFormMemoryWarning> ui_;
};

/// The one box of the program, created at start.
extern TFormMemoryWarning* FormMemoryWarning;

}  // namespace kv
