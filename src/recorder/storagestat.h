#pragma once
// How much of the record drives the records take, and how much of that the cleanup could free
// because the records have expired. Collected only on request, file by file, so that the
// totals grow visibly and the operator can stop.
#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

namespace Ui {
class TFormStorageStat;
}

namespace kv {

class TFormStorageStat : public QDialog {
    Q_OBJECT

public:
    explicit TFormStorageStat(QWidget* parent = nullptr);
    ~TFormStorageStat() override;

    /// "Обновить": counts the record files of the hard-disk drives.
    void ButtonRefreshClick();
    /// "Закрыть": stops a collection after its current file and hides the window.
    void Stop();

    /// Drive letters counted; by default the hard-disk drives of the settings.
    void SetDrives(std::string letters) { drives_ = std::move(letters); useSettings_ = false; }

    std::int64_t UsedBytes() const { return used_; }
    std::int64_t DeletableBytes() const { return deletable_; }

    /// Bytes as whole megabytes with their unit.
    static QString MegabytesText(std::int64_t bytes);
    /// The share of part in whole, 0 to 100; 0 for a whole of 0 or less (unknown).
    static int Percent(std::int64_t part, std::int64_t whole);

protected:
    void reject() override;

private:
    void ShowTotals();
    void collectDrive(char letter, double now);

    std::unique_ptr<Ui::TFormStorageStat> ui_;
    std::int64_t used_ = 0, deletable_ = 0;
    bool stop_ = false;
    bool collecting_ = false;
    std::string drives_;
    bool useSettings_ = true;
};

}  // namespace kv
