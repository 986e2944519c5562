#include "uninstall/runs.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/clockwait.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/station.h"
#include "platform/sysinfo.h"
#include "uninstall/package.h"
#include "uninstall/questions.h"
#include "uninstall/running.h"
#include "uninstall/texts.h"

namespace kv::uninstall {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* CopyPrefix = "Farg";
constexpr const char* ProgramName = "Uninstall";
// How long the first run gives its copy to take hold of it, after a first second.
constexpr auto CopySettles = 1s;
constexpr auto CopyTakesHold = 5s;
constexpr auto Look = 50ms;
constexpr std::size_t NamesShown = 5;

void append(Failures& to, const Failures& more) {
    to.insert(to.end(), more.begin(), more.end());
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// A folder that stays, with the first few names left in it, so the user knows what keeps it.
std::string withWhatIsLeft(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
    if (names.empty()) return folder.string();
    std::sort(names.begin(), names.end());
    std::string text = folder.string() + " (" + texts::LeftInFolder + " ";
    for (std::size_t i = 0; i < names.size() && i < NamesShown; ++i) text += (i ? ", " : "") + names[i];
    return text + (names.size() > NamesShown ? ", …)" : ")");
}

// Names what stayed, so that the run is never taken for complete. True when nothing did.
bool reportWhatStayed(const Failures& failed) {
    if (failed.empty()) return true;
    std::string text = texts::NotDeleted;
    for (const auto& item : failed) text += "\n" + item;
    Tell(texts::NotDoneCaption, text, Icon::Warning);
    return false;
}

}  // namespace

int RunUninstall() {
    if (!Ask(texts::QuestionCaption, texts::Question, Icon::Question)) return 0;
    // The program folder is where this program lies, whatever the current folder is.
    const fs::path folder = sys::programFolder();
    // Nothing of a running program is deleted: it is ended in order, or the run stops here.
    if (const auto running = RunningPrograms(folder); !running.empty()) {
        if (!Ask(texts::QuestionCaption,
                 std::string(texts::StillRunning) + Described(running) + "\n" + texts::EndThem,
                 Icon::Warning))
            return 0;
        if (!EndInOrder(folder, running)) {
            Tell(texts::NotDoneCaption,
                 std::string(texts::NotEnded) + Described(RunningPrograms(folder)) + "\n" +
                     texts::Cancelled,
                 Icon::Warning);
            return 0;
        }
    }
    Failures failed = DeleteFiles(folder);
    append(failed, DeleteKeys());
    append(failed, DeleteAutostart(folder));
    const Failures group = DeleteProgramGroup(folder);
    if (!group.empty()) {
        Tell(texts::ErrorCaption, texts::GroupNotRemoved, Icon::None);
        append(failed, group);
    }

    // The copy must outlive this run to delete its file.
    const fs::path copy = sys::copyToTemporaryFile(sys::programOf(::getpid()), CopyPrefix);
    std::vector<std::string> args{CopyMarker};
    args.insert(args.end(), failed.begin(), failed.end());
    if (copy.empty() || sys::startFile(copy, args) == 0) {
        Tell(texts::ErrorCaption, sys::lastErrorText(), Icon::Error);
        std::error_code ec;
        fs::remove(copy, ec);
        reportWhatStayed(failed);  // the copy that would have named it never ran
        return 0;
    }
    // The copy deletes its own file as soon as it holds on to this run; one that has not done
    // so in time never will, and its file goes now.
    sys::sleepFor(CopySettles);
    std::error_code ec;
    for (auto waited = 0ms; fs::exists(copy, ec) && waited < CopyTakesHold; waited += Look)
        sys::sleepFor(Look);
    fs::remove(copy, ec);
    return 0;
}

int SecondRun(const std::vector<std::string>& notDeleted) {
    Failures failed = notDeleted;
    // Only a copy started by a first run acts: its starter runs a program file named
    // Uninstall with exactly this copy's bytes, and is held from now on.
    const pid_t first = sys::parentProcess();
    const fs::path firstFile = sys::programOf(first);
    const fs::path ownFile = sys::programOf(::getpid());
    const sys::ProcessHandle starter = sys::ProcessHandle::open(first, firstFile);
    const bool sameProgram = starter.valid() && !sameFile(firstFile, ownFile) &&
                             readAll(firstFile) == readAll(ownFile);
    const bool genuine =
        sameProgram && sys::parentProcess() == first && firstFile.filename() == ProgramName;
    if (genuine) {
        std::error_code ec;
        fs::remove(ownFile, ec);  // the temporary copy goes at once; it runs on without it
        const std::array<int, 1> ended{starter.descriptor()};
        while (sys::waitReadable(ended, 24h) != 0) {
        }
        fs::remove(firstFile, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) failed.push_back(firstFile.string());
        const fs::path folder = firstFile.parent_path();
        fs::remove(folder, ec);  // only when nothing is left in it
        if (ec && ec != std::errc::no_such_file_or_directory) failed.push_back(withWhatIsLeft(folder));
    } else if (sameProgram) {
        // Started by a program this copy cannot take for its first run (a renamed one): both
        // stay, and are named.
        failed.push_back(firstFile.string());
        failed.push_back(withWhatIsLeft(firstFile.parent_path()));
    } else {
        // Its first run had ended before it looked (a slow start): what it would have deleted
        // is not known here by name.
        failed.push_back(texts::UninstallerStays);
    }

    const bool complete = reportWhatStayed(failed);
    if (Ask(complete ? texts::DoneCaption : texts::NotDoneCaption, texts::RestartQuestion,
            Icon::Question)) {
        sys::restartComputer();
    }
    return 0;
}

}  // namespace kv::uninstall
