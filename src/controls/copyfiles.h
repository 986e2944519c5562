#pragma once
// Copies record files to the same path on another drive, keeping their times and, on request,
// marking both copies archived. The caller fills the list and shows the dialog modally; OK
// copies the files one after the other, each line showing its state, and the dialog closes
// by itself only when every file was copied. OK again retries the lines not copied.
#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TFormCopyFiles;
}

namespace kv {

class TFormCopyFiles : public QDialog {
    Q_OBJECT

public:
    static constexpr int HelpContext = 200;
    /// A line's state; a positive value is the station's error code of its failure.
    static constexpr int Pending = -2;
    static constexpr int Copying = -3;
    static constexpr int Copied = 0;

    explicit TFormCopyFiles(QWidget* parent = nullptr);
    ~TFormCopyFiles() override;

    void ClearFiles();
    /// A record's full station path ("c:\2004.03.15  14.05\0315_140509.0103").
    void AddFile(const std::string& path);
    int FileCount() const;
    int FileState(int line) const;
    QString LineText(int line) const;

    /// The drive copied to (any case); false when the station has no such drive.
    bool SetTargetDrive(char letter);
    char TargetDrive() const;
    void SetUpdateAttributes(bool on);

    /// What OK does: copies every line not yet copied.
    void CopyFiles();
    /// Copies the file of one line; 0 on success, else the station's error code.
    std::uint32_t CopyOneFile(int line);

    /// A request to cancel the file being copied, one for the program.
    static bool CopyFilesCancel;

    /// Cancel, Escape and the window's close button: during a run the run stops before the
    /// next file and the dialog stays, showing what was copied and what failed.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setState(int line, int state);
    void fillDrives();
    bool copyProgress(std::uint64_t done, std::uint64_t total);

    std::unique_ptr<Ui::TFormCopyFiles> ui_;
    bool running_ = false;
    bool stopRequested_ = false;
};

}  // namespace kv
