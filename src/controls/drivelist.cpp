#include "controls/drivelist.h"

#include "platform/volume.h"

namespace kv {

namespace {
constexpr const char* DriveOrder = "cdefghijklmnopqrstuvwxyzab";
}  // namespace

std::vector<TDriveChoice> StationDriveChoices(const std::string& taken) {
    std::vector<TDriveChoice> choices;
    for (const char letter : std::string(DriveOrder)) {
        if (taken.find(letter) != std::string::npos) continue;
        if (!sys::driveKind(letter)) continue;
        sys::VolumeInfo volume;
        if (!sys::readVolume(letter, volume)) volume.label.clear();
        choices.push_back({QString(QChar(letter)) + ":\\ [" + QString::fromStdString(volume.label) + "]",
                           std::string(1, letter)});
    }
    return choices;
}

}  // namespace kv
