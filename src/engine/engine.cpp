#include "engine/engine.h"

#include "engine/boards.h"
#include "engine/device.h"
#include "engine/options.h"
#include "engine/sources.h"
#include "engine/sync.h"
#include "engine/writesubsystem.h"
#include "foundation/exceptions.h"

namespace kv {

TEngine::TEngine(usb::Bus& bus, AlertSink* alerts, GuiSink* gui) : Bus(bus) {
    Stop = std::make_unique<Event>(Event::Reset::Manual);
    StopEvent = Stop.get();
    Alerts = std::make_unique<TThreadAlert>(alerts);
    AlertThread = Alerts.get();
    Gui = std::make_unique<TThreadGUI>(gui);
    GuiThread = Gui.get();
    Devices = std::make_unique<TDevice>(*ProgramOptions);
    StorageDevices = Devices.get();
    Writers = std::make_unique<TWriteSubsystem>();
    WriteSubsystem = Writers.get();
    try {
        Boards = std::make_unique<TRecorderKZ310>(Bus);
        RecorderKZ310 = Boards.get();
        Boards->ProgramBoards();
    } catch (const ERecorderException& e) {
        PostAlert(e.what(), e.Severity);
        RecorderKZ310 = nullptr;
        Boards.reset();
    }
}

TEngine::~TEngine() {
    if (Boards) {
        Boards->Stop();
        RecorderKZ310 = nullptr;
        Boards.reset();  // ends the fetch thread, closes the records, drains the writers
    }
    Stop->Set();
    Writers.reset();
    WriteSubsystem = nullptr;
    StorageDevices = nullptr;
    Devices.reset();
    Gui->Stop();
    Gui->WaitFor();
    GuiThread = nullptr;
    Gui.reset();
    Alerts->Stop();
    Alerts->WaitFor();
    AlertThread = nullptr;
    Alerts.reset();
    StopEvent = nullptr;
    Stop.reset();
}

void TEngine::OneSecondTick() {
    for (auto& slot : ChannelSources) {
        if (auto* source = slot.load()) source->TickTimeout();
    }
    if (Boards && Boards->DriverRestartRequested.load() != 0) {
        try {
            Boards->ReopenDriver();
            Boards->DriverRestartRequested = 0;
        } catch (const ERecorderException& e) {
            PostAlert(e.what(), e.Severity);  // tried again at the next tick
        }
    }
}

void TEngine::FiveSecondTick() {
    if (Devices) Devices->CheckHardDisk();
}

bool TEngine::HasBoards() const { return Boards != nullptr; }

}  // namespace kv
