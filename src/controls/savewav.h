#pragma once
// "Save as WAV" of the records chosen in a record list, for the Recorder's archive and the
// Mixer's search alike: one record to a file the operator names, several into a folder he
// picks, each decoded under the progress window, which can cancel it.
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace kv {

class TFormPlayFileProgress;

/// The chosen name, with ".wav" appended unless its extension is WAV in any case. A host
/// path stays a host path.
std::string WavTargetName(const std::string& chosen);
/// folder + the record's file name (its own extension kept) + ".wav".
std::string WavTargetInFolder(const std::string& folder, const std::string& record);

/// How the operator is asked and told; the defaults are message boxes over the parent.
struct TWavPrompts {
    std::function<bool(const QString& target)> ConfirmOverwrite;
    std::function<void(const QString& text)> ShowError;
};

enum class WavOutcome { Saved, Skipped, Failed, Cancelled };

struct TWavBatchResult {
    int Saved = 0;
    int Skipped = 0;
    /// Failed or Cancelled when the batch stopped early, else Saved.
    WavOutcome Ended = WavOutcome::Saved;
};

/// Exports one record under the progress window (already shown by the caller). A failure or
/// a cancel is told through ShowError; a cancelled target is a valid WAV of what was decoded.
WavOutcome ExportOneAsWav(const std::string& record, const std::string& target,
                          TFormPlayFileProgress& progress, const TWavPrompts& prompts);

/// Exports records into a folder, asking before an existing target is replaced (any answer
/// but yes skips it). The first failure or cancel ends the batch. Shows the progress window
/// for the batch and closes it at the end.
TWavBatchResult SaveRecordsAsWav(const std::vector<std::string>& records,
                                 const std::string& folder, TFormPlayFileProgress& progress,
                                 const TWavPrompts& prompts);

/// The whole command: asks for a file (one record) or a folder (several), remembers the
/// folder for the next time, and exports.
class TSaveAsWav {
public:
    explicit TSaveAsWav(TFormPlayFileProgress& progress) : progress_(progress) {}

    void Run(QWidget* parent, const std::vector<std::string>& records);

    /// Where the file dialog and the folder browser open; the last target's folder.
    QString InitialFolder;
    /// The dialogs, replaceable: an empty answer means the operator cancelled.
    std::function<QString(QWidget* parent, const QString& proposed)> ChooseFile;
    std::function<QString(QWidget* parent, const QString& start)> ChooseFolder;
    /// Empty members fall back to message boxes over the parent.
    TWavPrompts Prompts;

private:
    TWavPrompts promptsFor(QWidget* parent) const;
    TFormPlayFileProgress& progress_;
};

}  // namespace kv
