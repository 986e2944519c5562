// Device notices: a USB device arriving asks for the boards to be opened again while a board
// slot has none; a removable medium leaving puts its drive in error.
#include "engine/alerts.h"
#include "engine/boards.h"
#include "engine/device.h"
#include "foundation/exceptions.h"
#include "platform/errors.h"
#include "recorder/initfloppy.h"
#include "recorder/mainwindow.h"

namespace kv {

void TFormKZ310Recorder::OnDeviceChange(const sys::DeviceNotice& notice) {
    auto* devices = StorageDevices.load();
    switch (notice.kind) {
        case sys::DeviceNotice::Kind::DeviceArrival: {
            PostAlert("Обнаружено новое USB устройство ", SevWarning);
            auto* recorder = RecorderKZ310.load();
            if (!recorder || recorder->DriverRestartRequested) return;
            for (int slot = 0; slot < recorder->BoardCount; ++slot) {
                const auto& board = recorder->Boards[static_cast<std::size_t>(slot)];
                if (!board || !board->HasDevice()) {
                    PostAlert("Останов записи для переинициализации устройств", SevError);
                    recorder->DriverRestartRequested = 1;  // the one-second timer opens them
                    return;
                }
            }
            return;
        }
        case sys::DeviceNotice::Kind::MediumRemoval:
            if (!devices) return;
            for (int d : {1, 2}) {
                const auto root = devices->GetRoot(d);
                if (devices->IsConfigured(d) && !root.empty() && root[0] == notice.letter) {
                    devices->SetError(d, sys::NotReady);
                }
            }
            return;
        case sys::DeviceNotice::Kind::MediumArrival:
            // A disk in a drive: the disk change takes it as new or returning, unless the
            // disk dialog is already open.
            if (!devices) return;
            for (int d : {1, 2}) {
                const auto root = devices->GetRoot(d);
                if (!devices->IsConfigured(d) || root.empty() || root[0] != notice.letter) continue;
                if (!FormInitFloppy || FormInitFloppy->isVisible()) continue;
                // A working drive was never left: its disk is not changed behind its back.
                if (!devices->HasError(d)) continue;
                FormInitFloppy->DriveLetter = notice.letter;
                ButtonDeviceClick(d);
            }
            return;
    }
}

}  // namespace kv
