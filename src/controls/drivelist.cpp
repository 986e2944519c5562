#include "controls/drivelist.h"

#include "platform/volume.h"
#include "platform/volume_state.h"

namespace kv {

namespace {
constexpr const char* DriveOrder = "cdefghijklmnopqrstuvwxyzab";
}  // namespace

std::vector<TDriveChoice> StationDriveChoices(const std::string& taken) {
    std::vector<TDriveChoice> choices;
    for (const char letter : std::string(DriveOrder)) {
        if (taken.find(letter) != std::string::npos) continue;
        if (!sys::driveKind(letter)) continue;
        // A removable drive's label comes from its probe: the list never waits on a drive.
        const auto label = sys::driveLabel(letter);
        choices.push_back({QString(QChar(letter)) + ":\\ [" + QString::fromStdString(label) + "]",
                           std::string(1, letter)});
    }
    return choices;
}

}  // namespace kv
