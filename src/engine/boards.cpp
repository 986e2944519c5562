#include "engine/boards.h"

#include <algorithm>
#include <thread>

#include "engine/alerts.h"
#include "engine/fetch.h"
#include "engine/strings.h"
#include "engine/writesubsystem.h"
#include "foundation/exceptions.h"
#include "foundation/record.h"
#include "foundation/report.h"

using namespace std::chrono_literals;

namespace kv {

std::recursive_mutex UsbLock;
std::atomic<TRecorderKZ310*> RecorderKZ310{nullptr};

namespace {

constexpr auto CommandTimeout = 1000ms;
constexpr int NumberAttempts = 5;
constexpr int ReadsPerAttempt = 20;
constexpr std::size_t NumberReadSize = 100;
constexpr int RealBoardModel = 1;
constexpr int ReopenScans = 10;

// Texts of the board set's own messages.
constexpr const char* NoNumberText = "Плата не сообщает номера записи!";
constexpr const char* SameNumberText = "Две платы с одним номером!";
constexpr const char* DummySameNumberText = "Две платы с одним номером 2!";
constexpr const char* NumberTooHighText = "Номер платы превышает ограничения!";
constexpr const char* BoardExceptionText = "TBoardKZ310() exception";
constexpr const char* BoardCreateErrorText = "Ошибка создания платы";
constexpr const char* CloseExceptionText = "CloseUsbDevice() exception";
constexpr const char* RecordStoppedText = "Запись остановлена";
constexpr const char* ReopenDoneText = "Переинициализация драйвера USB завершена";
constexpr const char* OpenFailedText = "Не удается открыть плату записи: ";

const TBoardOptions& boardOptions(int number) {
    static const TBoardOptions defaults;
    return ProgramOptions && number >= 0 && number < MaxBoards ? ProgramOptions->Board[number]
                                                                : defaults;
}

std::uint8_t byte(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

}  // namespace

std::uint8_t BoardModeCode(unsigned compression) {
    return compression < CompressionTable.size() ? CompressionTable[compression].Code >> 4 : 0;
}

// ---- one board ----

TBoardKZ310::TBoardKZ310(TRecorderKZ310* recorder, std::unique_ptr<usb::Device> device,
                         int model, int slot)
    : Recorder(recorder), Model(model), Device(std::move(device)) {
    if (!Device) {
        Model = -1;
        Number = slot;
        if (ChannelSources[slot * ChannelsPerBoard].load())
            throw EIOError(DummySameNumberText, SevCritical);
        Compression = boardOptions(Number).CompressionMethod;
        CreateChannels();
        return;
    }

    AskNumber();
    if (static_cast<unsigned>(Number) >= MaxBoards) Fail(NoNumberText);
    if (ChannelSources[Number * ChannelsPerBoard].load()) Fail(SameNumberText);
    if (Number >= Recorder->BoardCount) Fail(NumberTooHighText);

    // A board records only the formats its model knows; it falls back to mu-law, and so
    // does the live setting (it reaches the registry with the next save).
    Compression = boardOptions(Number).CompressionMethod;
    if (Compression >= CompressionCount) Compression = 5;
    if (Model >= 0 && Model < 2 && !ModelCompressionSupport[Model][Compression]) {
        Compression = 5;
        if (ProgramOptions) ProgramOptions->Board[Number].CompressionMethod = 5;
    }
    CreateChannels();
}

TBoardKZ310::~TBoardKZ310() {
    if (Device) {
        std::lock_guard lock(UsbLock);
        CloseUsbDevice();
    }
    // Out of the table first, so that nobody finds a channel that is going.
    for (int c = 0; c < ChannelsPerBoard; ++c) {
        auto& entry = ChannelSources[Number * ChannelsPerBoard + c];
        TSourceBase* mine = Channels[c].get();
        entry.compare_exchange_strong(mine, nullptr);
    }
    for (auto& channel : Channels) channel.reset();
}

void TBoardKZ310::AskNumber() {
    Number = -1;
    std::array<std::uint8_t, NumberReadSize> packet{};
    for (int attempt = 0; attempt < NumberAttempts && static_cast<unsigned>(Number) >= MaxBoards;
         ++attempt) {
        SendCommand(Command::ReportNumber, 0);
        for (int read = 0; read < ReadsPerAttempt; ++read) {
            int n;
            {
                std::lock_guard lock(UsbLock);
                n = Device->bulkRead(usb::EpStatus, packet.data(), packet.size(), CommandTimeout);
            }
            // Nothing (or a failure) ends the attempt; the buffer's old bytes mean nothing.
            if (n <= 0) break;
            if (packet[0] == StatusPacket::Number && n >= 2) {
                Number = packet[1];
                break;
            }
            if (packet[0] == StatusPacket::PingAnswer) Ping();
            if (packet[0] == StatusPacket::Signals && n >= 1 + ChannelsPerBoard) {
                EarlySignals.emplace();
                std::copy_n(packet.begin() + 1, ChannelsPerBoard, EarlySignals->begin());
            }
        }
    }
}

void TBoardKZ310::Fail(const char* message) {
    {
        std::lock_guard lock(UsbLock);
        CloseUsbDevice();
    }
    throw EIOError(message, SevCritical);
}

void TBoardKZ310::CloseUsbDevice() {
    try {
        Device.reset();
    } catch (...) {
        PostAlert(CloseExceptionText, SevError);
        Device.release();  // whatever it was, it is no longer ours to use
    }
}

void TBoardKZ310::CreateChannels() {
    // A new board starts with empty rings: what they held belonged to the board before.
    PrerecordWritePos[Number] = 0;
    PrerecordFilled[Number] = 0;
    const auto& board = boardOptions(Number);
    try {
        for (int c = 0; c < ChannelsPerBoard; ++c) {
            Channels[c] = std::make_unique<TChannelKZ310>(this, c);
            const auto& options = board.Channel[c];
            auto& header = Channels[c]->Header;
            header.Comment = options.AutoNote;
            header.MachineID = ProgramOptions ? ProgramOptions->MachineID : 1;
            header.MachineName = ProgramOptions ? ProgramOptions->MachineName : std::string();
            header.ChannelName = options.Name;
            header.Start = 0;
            header.DaysToKeep = options.DaysToStore;
            header.DataType = options.Type;
            header.Compression = Compression;
        }
    } catch (...) {
        for (int c = 0; c < ChannelsPerBoard; ++c) {
            TSourceBase* mine = Channels[c].get();
            ChannelSources[Number * ChannelsPerBoard + c].compare_exchange_strong(mine, nullptr);
            Channels[c].reset();
        }
        throw;
    }
}

void TBoardKZ310::Program() {
    for (auto& channel : Channels) channel->BeforeChange();
    if (Model < 0) {
        PostAlert(LoadStr(EStr::BoardNotFound) + std::to_string(Number + 1), SevError);
        return;
    }
    const auto& board = boardOptions(Number);
    const auto& ch = board.Channel;
    SendCommand(Command::Output, LineOutput::Reset);
    SendCommand(Command::Output, LineOutput::Setup);
    SendCommand(Command::TelemetrySpeed, ch[0].Type == 1 ? byte(ch[0].COMSpeed) : 0);
    SendCommand(Command::Format, BoardModeCode(Compression));
    for (int c = 0; c < ChannelsPerBoard; ++c) {
        SendCommand(Command::StartDetector,
                    byte(c << 6 | (ch[c].StartLen & 0x1F) | (ch[c].StartLevel != 0 ? 0x20 : 0)));
    }
    for (int c = 0; c < ChannelsPerBoard; ++c)
        SendCommand(byte(Command::Gain0 + c), byte(ch[c].RecordGain));
    std::uint8_t agc = 0, byLevel = 0;
    for (int c = 0; c < ChannelsPerBoard; ++c) {
        if (ch[c].AGC) agc |= byte(1 << c);
        if (ch[c].StartByLevel) byLevel |= byte(1 << c);
    }
    SendCommand(Command::AgcMask, agc);
    for (int c = 0; c < ChannelsPerBoard; ++c)
        SendCommand(Command::StopDelay, byte(c << 6 | (ch[c].StopLen & 0x3F)));
    SendCommand(Command::StartByLevelMask, byLevel);
    for (auto& channel : Channels) channel->AfterChange();
}

bool TBoardKZ310::SendCommand(std::uint8_t code, std::uint8_t value) {
    if (!Device) return true;
    std::lock_guard lock(UsbLock);
    return WriteCommand(code, value);
}

bool TBoardKZ310::WriteCommand(std::uint8_t code, std::uint8_t value) {
    if (!Device) return true;
    const std::uint8_t command[2] = {code, value};
    Device->bulkWrite(usb::EpCommand, command, sizeof command, CommandTimeout);  // not examined
    return true;
}

void TBoardKZ310::StopChannels() {
    for (auto& channel : Channels) {
        if (channel) channel->BeforeChange();
    }
}

bool TBoardKZ310::SetVolume(int volume) {
    if (!Device || Recorder->VolumeBusy.exchange(true)) return false;
    SendCommand(Command::Volume, byte(std::clamp(volume, 0, 255)));
    std::this_thread::sleep_for(10ms);
    Recorder->VolumeBusy = false;
    return true;
}

// ---- the board set ----

TRecorderKZ310::TRecorderKZ310(usb::Bus& bus) : Bus(bus) {
    BoardCount = std::clamp(ProgramOptions ? ProgramOptions->NumberOfBoards : 1, 1, MaxBoards);
    CreateBoards(OpenBoardDevices(), false);
    if (!SetUpPlayback()) throw EIOError(LoadStr(EStr::SyncEventError), SevCritical);
    FetchThread = std::make_unique<TThreadKZ310Fetch>(this);
}

TRecorderKZ310::~TRecorderKZ310() {
    try {
        EndFetchThread();
        CloseAllRecords();
    } catch (const std::exception& e) {
        report(std::string("TRecorderKZ310: ") + e.what(), SevError);
    }
    if (PlaybackContext) PlaybackContext->cancel();
    PlaybackContext.reset();
    DestroyBoards();
}

std::vector<std::unique_ptr<usb::Device>> TRecorderKZ310::OpenBoardDevices() {
    std::vector<std::string> failures;
    auto devices = Bus.open(usb::BoardVendor, usb::BoardProduct, MaxBoards, &failures);
    for (const auto& failure : failures) PostAlert(OpenFailedText + failure, SevError);
    return devices;
}

void TRecorderKZ310::CreateBoards(std::vector<std::unique_ptr<usb::Device>> devices,
                                  bool fromReopen) {
    Boards = {};
    for (std::size_t i = 0; i < devices.size(); ++i) {
        try {
            auto board = std::make_unique<TBoardKZ310>(this, std::move(devices[i]), RealBoardModel,
                                                       static_cast<int>(i));
            const int number = board->Number;
            Boards[number] = std::move(board);
        } catch (...) {
            // The board's own message is not shown: its slot becomes a dummy board, and the
            // start-up names every slot without a device.
            PostAlert(fromReopen ? BoardCreateErrorText : BoardExceptionText, SevError);
        }
    }
    for (int slot = 0; slot < BoardCount; ++slot) {
        if (Boards[slot]) continue;
        if (!fromReopen) {
            Boards[slot] = std::make_unique<TBoardKZ310>(this, nullptr, -1, slot);
            continue;
        }
        try {
            Boards[slot] = std::make_unique<TBoardKZ310>(this, nullptr, -1, slot);
        } catch (...) {
            PostAlert(BoardCreateErrorText, SevError);
        }
    }
}

bool TRecorderKZ310::SetUpPlayback() {
    PlaybackContext.reset();
    if (!Boards[0] || !Boards[0]->HasDevice()) return true;
    PlaybackContext = Boards[0]->UsbDevice()->makeTransfer(usb::EpPlayback);
    return PlaybackContext != nullptr;
}

void TRecorderKZ310::DestroyBoards() {
    for (auto& board : Boards) board.reset();
}

void TRecorderKZ310::EndFetchThread() {
    if (!FetchThread) return;
    FetchThread->Terminate();
    FetchThread->WaitFor();
    FetchThread.reset();
}

void TRecorderKZ310::CloseAllRecords() {
    for (auto& board : Boards) {
        if (!board) continue;
        for (auto& channel : board->Channels) {
            if (!channel || !channel->Recording) continue;
            if (channel->BufferCount > 0) {
                channel->SplitAndWrite(MakeDataPacket(channel->Buffer.data(),
                                                      static_cast<std::size_t>(channel->BufferCount)));
            }
            channel->BufferCount = 0;
            channel->CloseRecord();
            channel->SetRecording(false);
        }
    }
    if (WriteSubsystem) WriteSubsystem->Drain();
}

void TRecorderKZ310::ProgramBoards() {
    for (int slot = 0; slot < BoardCount; ++slot) {
        if (Boards[slot]) Boards[slot]->Program();
    }
}

void TRecorderKZ310::SetDirectControl(int source) {
    const int target = source >= 0 ? source / ChannelsPerBoard : -1;
    for (int slot = 0; slot < BoardCount; ++slot) {
        if (!Boards[slot]) continue;
        if (slot == target) {
            Boards[slot]->SendCommand(Command::Output,
                                      byte(LineOutput::Channel | source % ChannelsPerBoard));
        } else {
            Boards[slot]->SendCommand(Command::Output, LineOutput::Off);
        }
    }
}

void TRecorderKZ310::ClearDirectControl() {
    for (int slot = 0; slot < BoardCount; ++slot) {
        if (!Boards[slot]) continue;
        if (slot == 0) {
            // A playback in progress keeps the output.
            Boards[0]->SendCommand(Command::Output, Playing ? LineOutput::PlayVoice : LineOutput::Idle);
        } else {
            Boards[slot]->SendCommand(Command::Output, LineOutput::Off);
        }
    }
}

void TRecorderKZ310::StopPlaybackOutput() {
    if (Boards[0]) {
        Boards[0]->SendCommand(Command::StopPlayback, 0);
        Boards[0]->SendCommand(Command::Output, LineOutput::Idle);
    }
    Playing = false;
}

void TRecorderKZ310::Stop() {
    StopPlaybackOutput();
    ClearDirectControl();
    for (int slot = 0; slot < BoardCount; ++slot) {
        if (Boards[slot]) Boards[slot]->StopChannels();
    }
}

int TRecorderKZ310::WritePcm(const std::uint8_t* data, std::size_t size, bool telemetry,
                             int compression) {
    std::lock_guard lock(UsbLock);
    if (size == 0) return -1;
    TBoardKZ310* board = Boards[0].get();
    if (!board || !PlaybackContext) return -1;
    if (!Playing) {
        QueueHeld = false;
        Playing = true;
        std::this_thread::sleep_for(20ms);
        switch (compression) {
            case 2: case 3: case 6: board->WriteCommand(Command::PlayFormat236, 0); break;
            case 4: board->WriteCommand(Command::PlayFormat4, 0); break;
            case 5: board->WriteCommand(Command::PlayFormat5, 0); break;
            default: break;  // 0 and 1 have no playback format
        }
        board->WriteCommand(Command::Output, telemetry ? LineOutput::PlayTelemetry : LineOutput::PlayVoice);
    }
    // An out transfer only reads the buffer.
    if (!PlaybackContext->submit(const_cast<std::uint8_t*>(data), size)) return -1;
    return static_cast<int>(size);
}

void TRecorderKZ310::EndPlayback(int mode) {
    TBoardKZ310* board = Boards[0].get();
    if (board) {
        if (mode == 0) {
            board->SendCommand(Command::Output, LineOutput::Idle);
            board->SendCommand(Command::StopPlayback, 0);
        } else {
            StartPlayOut();
        }
        const auto limit = mode == 0 ? 2000ms : PlayOutLimit;
        // Cut at once, any report of an empty queue will do.
        const auto done = [&] { return mode == 0 ? !Playing || PlaybackDone : PlayedOut(); };
        for (auto waited = 0ms; !done() && waited < limit; waited += 10ms)
            std::this_thread::sleep_for(10ms);
        if (mode == 1) {
            FinishPlayOut();
            return;
        }
    }
    Playing = false;
}

void TRecorderKZ310::StartPlayOut() {
    if (TBoardKZ310* board = Boards[0].get()) board->SendCommand(Command::StopPlayback, 1);
}

void TRecorderKZ310::FinishPlayOut() {
    if (TBoardKZ310* board = Boards[0].get()) board->SendCommand(Command::Output, LineOutput::Idle);
    Playing = false;
}

void TRecorderKZ310::ReopenDriver() {
    if (ReopenBusy.exchange(true)) return;
    struct Busy {
        std::atomic<bool>& flag;
        ~Busy() { flag = false; }
    } busy{ReopenBusy};

    // The old records end in order before their channels go: nothing may feed them then.
    EndFetchThread();
    CloseAllRecords();

    {
        std::lock_guard lock(UsbLock);
        PlaybackContext.reset();
        for (int slot = 0; slot < BoardCount; ++slot) {
            if (!Boards[slot]) continue;
            Boards[slot]->StopChannels();
            Boards[slot].reset();
        }
        DestroyBoards();
        ChannelSourceCount = 0;
        PostAlert(RecordStoppedText, SevError);

        for (int scan = 0; scan < ReopenScans; ++scan) {
            if (CountBoardDevices() >= BoardCount) break;
            if (scan + 1 < ReopenScans) std::this_thread::sleep_for(1000ms);
        }
        auto devices = OpenBoardDevices();
        PostAlert("Обнаружено " + std::to_string(devices.size()) + " USB устройств ", SevError);
        CreateBoards(std::move(devices), true);
        if (!SetUpPlayback()) throw EIOError(LoadStr(EStr::SyncEventError), SevCritical);
        ProgramBoards();
        PostAlert(ReopenDoneText, SevError);
    }
    FetchThread = std::make_unique<TThreadKZ310Fetch>(this);
}

}  // namespace kv
