#pragma once
// The about window of the Recorder and the Mixer: the program's icon, name, version,
// copyright and comment, and the free space of the page file. Each showing reads them anew.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Ui {
class TAboutBox;
}

namespace kv {

/// The version facts a program carries; a fact it lacks shows "?".
struct TVersionInfo {
    std::optional<std::string> FileDescription;  // the product name shown
    std::optional<std::string> FileVersion;
    std::optional<std::string> LegalCopyright;   // shown after "Copyright "
    std::optional<std::string> Comments;
};

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    /// The running program's version facts; nothing when it has none.
    void SetVersionInfo(std::optional<TVersionInfo> info) { info_ = std::move(info); }
    /// Where the free page file (bytes) comes from, by default the system's memory status;
    /// an empty answer keeps the line as it is.
    void SetFreePageFileSource(std::function<std::optional<std::uint64_t>()> source) {
        freePageFile_ = std::move(source);
    }

    /// What every showing does: puts icon, version facts and memory status in place.
    void Refresh();

    QString ProductNameText() const;
    QString VersionText() const;
    QString CopyrightText() const;
    QString CommentsText() const;
    QString MemStatusText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutBox> ui_;
    std::optional<TVersionInfo> info_;
    std::function<std::optional<std::uint64_t>()> freePageFile_;
};

}  // namespace kv
