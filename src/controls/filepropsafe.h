#pragma once
// The properties of one record file: its header, attributes, size and length. The operator
// may change the comment, the signal type of mu-law records and the undeletable and archived
// marks, and rewrite file times that no longer agree with the header. Not modal; stays on top.
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/record.h"

namespace Ui {
class TFormFilePropSafe;
}

namespace kv {

/// Reads a record's information, lets change() alter it and writes it back when change()
/// answers true. A record whose header does not read is never written (it would get default
/// values); that and a failed write are reported. False on either.
bool RewriteRecordInfo(const std::string& path, const std::function<bool(TFileInfo&)>& change);

class TFormFilePropSafe : public QDialog {
    Q_OBJECT

public:
    static constexpr int HelpContext = 220;

    explicit TFormFilePropSafe(QWidget* parent = nullptr);
    ~TFormFilePropSafe() override;

    /// Loads the file and shows the dialog; a missing or unreadable file is told in a message
    /// box and leaves the dialog as it was. False then.
    bool ShowFileProperties(const std::string& path);
    /// The caption and the fix button from whether the file times agree with the header.
    void UpdateCaption();

    /// The Recorder's own station number: the machine fields show only for a record of
    /// another station. Without one (the Mixer) they always show.
    void SetOwnMachineId(std::optional<int> id) { ownMachine_ = id; }
    /// The owner's record list, rescanned after a save.
    std::function<void()> OnSaved;
    /// How a message box is shown (text, caption); by default a warning box.
    std::function<void(const QString& text, const QString& caption)> MessageBox;

    /// The OK and fix buttons.
    void Save();
    void Fix();

    const TFileInfo& Info() const { return info_; }

private:
    void edited();
    bool writeBack();
    void showMessage(const QString& text, const QString& caption);

    std::unique_ptr<Ui::TFormFilePropSafe> ui_;
    TFileInfo info_;
    std::optional<int> ownMachine_;
    bool filling_ = false;
};

}  // namespace kv
