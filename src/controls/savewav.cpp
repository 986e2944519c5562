#include "controls/savewav.h"

#include <QFileDialog>
#include <QMessageBox>

#include <algorithm>
#include <cctype>
#include <exception>

#include "controls/playfileprogress.h"
#include "controls/strings.h"
#include "foundation/exceptions.h"
#include "foundation/wavefile.h"
#include "platform/errors.h"
#include "platform/filesystem.h"

namespace kv {

namespace {

QString text(CStr id) { return QString::fromStdString(LoadStr(id)); }
QString withTarget(CStr id, const std::string& target) {
    return text(id).replace(QStringLiteral("%s"), QString::fromStdString(target));
}

// The part after the last separator; station paths use "\", host paths "/".
std::string baseName(const std::string& path) {
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string folderOf(const std::string& path) {
    const auto cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Why an export stopped, in words the operator can act on.
QString reasonOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ETextException& e) {
        if (std::string(e.what()) == CancelledByUser) return text(CStr::WavCancelled);
        return QString::fromUtf8(e.what());
    } catch (const EStreamFailure& e) {
        return QString::fromStdString(sys::errorText(e.Code)).trimmed();
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what()).trimmed();
    } catch (...) {
        return {};
    }
}

bool isCancel(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ETextException& e) {
        return std::string(e.what()) == CancelledByUser;
    } catch (...) {
        return false;
    }
}

}  // namespace

std::string WavTargetName(const std::string& chosen) {
    const std::string name = baseName(chosen);
    const auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return ext == "WAV" ? chosen : chosen + ".wav";
}

std::string WavTargetInFolder(const std::string& folder, const std::string& record) {
    std::string target = folder;
    if (!target.empty() && target.back() != '/') target += '/';
    return target + baseName(record) + ".wav";
}

WavOutcome ExportOneAsWav(const std::string& record, const std::string& target,
                          TFormPlayFileProgress& progress, const TWavPrompts& prompts) {
    progress.StartJob(withTarget(CStr::WavDecoding, target));
    std::exception_ptr failure;
    try {
        ExportRecordAsWav(record, target, progress.Callback());
        return WavOutcome::Saved;
    } catch (...) {
        failure = std::current_exception();
    }
    QString message = withTarget(CStr::WavConvertError, target);
    const QString reason = reasonOf(failure);
    if (!reason.isEmpty()) message += QStringLiteral("\n") + reason;
    if (prompts.ShowError) prompts.ShowError(message);
    return isCancel(failure) ? WavOutcome::Cancelled : WavOutcome::Failed;
}

TWavBatchResult SaveRecordsAsWav(const std::vector<std::string>& records,
                                 const std::string& folder, TFormPlayFileProgress& progress,
                                 const TWavPrompts& prompts) {
    TWavBatchResult result;
    progress.show();
    for (const auto& record : records) {
        const std::string target = WavTargetInFolder(folder, record);
        if (sys::fileExists(target) &&
            !(prompts.ConfirmOverwrite && prompts.ConfirmOverwrite(QString::fromStdString(target)))) {
            ++result.Skipped;
            continue;
        }
        const auto outcome = ExportOneAsWav(record, target, progress, prompts);
        if (outcome != WavOutcome::Saved) {
            result.Ended = outcome;
            break;
        }
        ++result.Saved;
    }
    progress.close();
    return result;
}

TWavPrompts TSaveAsWav::promptsFor(QWidget* parent) const {
    TWavPrompts prompts = Prompts;
    if (!prompts.ConfirmOverwrite) {
        prompts.ConfirmOverwrite = [parent](const QString& target) {
            return QMessageBox::question(parent, text(CStr::WavExistsCaption),
                                         text(CStr::WavExists).replace(QStringLiteral("%s"), target),
                                         QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::No) == QMessageBox::Yes;
        };
    }
    if (!prompts.ShowError) {
        prompts.ShowError = [parent](const QString& message) {
            QMessageBox box(QMessageBox::NoIcon, text(CStr::WavErrorCaption), message,
                            QMessageBox::Ok, parent);
            box.exec();
        };
    }
    return prompts;
}

void TSaveAsWav::Run(QWidget* parent, const std::vector<std::string>& records) {
    if (records.empty()) return;
    const TWavPrompts prompts = promptsFor(parent);
    if (records.size() == 1) {
        const QString proposed = QString::fromStdString(
            WavTargetInFolder(InitialFolder.toStdString(), records.front()));
        const QString chosen =
            ChooseFile ? ChooseFile(parent, proposed)
                       : QFileDialog::getSaveFileName(parent, text(CStr::WavSaveAs), proposed,
                                                      text(CStr::WavFilter));
        if (chosen.isEmpty()) return;
        // The dialog gives a host path; it is used as it is.
        const std::string target = WavTargetName(chosen.toStdString());
        progress_.show();
        ExportOneAsWav(records.front(), target, progress_, prompts);
        InitialFolder = QString::fromStdString(folderOf(target));
        progress_.close();
        return;
    }
    const QString folder =
        ChooseFolder ? ChooseFolder(parent, InitialFolder)
                     : QFileDialog::getExistingDirectory(parent, text(CStr::WavChooseFolder),
                                                         InitialFolder);
    if (folder.isEmpty()) return;
    std::string path = folder.toStdString();
    if (path.back() != '/') path += '/';
    InitialFolder = QString::fromStdString(path);
    SaveRecordsAsWav(records, path, progress_, prompts);
}

}  // namespace kv
