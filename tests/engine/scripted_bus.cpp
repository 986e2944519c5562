#include "scripted_bus.h"

#include <algorithm>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kv::test {

using Kind = usb::TransferResult::Kind;

class ScriptedTransfer final : public usb::Transfer {
public:
    ScriptedTransfer(std::shared_ptr<ScriptedBoard> board, std::uint8_t endpoint)
        : board_(std::move(board)), endpoint_(endpoint),
          event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    ~ScriptedTransfer() override {
        {
            std::lock_guard lock(board_->mutex_);
            auto& ep = board_->at(endpoint_);
            if (ep.waiting == this) ep.waiting = nullptr;
        }
        ::close(event_);
    }

    bool submit(std::uint8_t* buffer, std::size_t length) override {
        std::lock_guard lock(board_->mutex_);
        auto& ep = board_->at(endpoint_);
        ++ep.submissions;
        if (running_ || ep.failSubmit || !board_->open_) return false;
        if (result_) {  // finished and never reaped: forget it
            result_.reset();
            drain();
        }
        buffer_ = buffer;
        length_ = length;
        running_ = true;
        if (endpoint_ == usb::EpPlayback) {
            finish({{}, Kind::Completed}, length);
        } else {
            ep.waiting = this;
            board_->serve(ep);
        }
        return true;
    }

    int eventDescriptor() const override { return event_; }

    std::optional<usb::TransferResult> reap(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(board_->mutex_);
        if (!board_->changed_.wait_for(lock, timeout, [this] { return result_.has_value(); }))
            return std::nullopt;
        drain();
        auto r = *result_;
        result_.reset();
        return r;
    }

    void cancel() override {
        std::lock_guard lock(board_->mutex_);
        if (!running_) return;
        auto& ep = board_->at(endpoint_);
        if (ep.waiting == this) ep.waiting = nullptr;
        finish({{}, Kind::Cancelled}, 0);
    }

    bool inFlight() const override {
        std::lock_guard lock(board_->mutex_);
        return running_;
    }

    // Under the board's mutex. The buffer gets at most what was submitted, and a packet's
    // bytes land there whatever the kind, as a failing device may leave them.
    void finish(const ScriptedBoard::Async& packet, std::size_t length) {
        const std::size_t n = std::min(packet.bytes.size(), length_);
        if (n > 0) std::memcpy(buffer_, packet.bytes.data(), n);
        result_ = usb::TransferResult{packet.kind, packet.bytes.empty() ? length : n};
        running_ = false;
        const std::uint64_t one = 1;
        [[maybe_unused]] auto w = ::write(event_, &one, sizeof one);
        board_->changed_.notify_all();
    }

private:
    void drain() {
        std::uint64_t count = 0;
        [[maybe_unused]] auto r = ::read(event_, &count, sizeof count);
    }

    std::shared_ptr<ScriptedBoard> board_;
    std::uint8_t endpoint_;
    int event_;
    std::uint8_t* buffer_ = nullptr;
    std::size_t length_ = 0;
    bool running_ = false;
    std::optional<usb::TransferResult> result_;
};

class ScriptedDevice final : public usb::Device {
public:
    explicit ScriptedDevice(std::shared_ptr<ScriptedBoard> board) : board_(std::move(board)) {
        std::lock_guard lock(board_->mutex_);
        board_->open_ = true;
    }
    ~ScriptedDevice() override {
        std::lock_guard lock(board_->mutex_);
        board_->open_ = false;
    }

    int bulkWrite(std::uint8_t endpoint, const void* data, std::size_t length,
                  std::chrono::milliseconds) override {
        if (endpoint != usb::EpCommand || length != 2) return -1;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::optional<int> number;
        bool answerPing = false;
        {
            std::lock_guard lock(board_->mutex_);
            board_->commands_.emplace_back(bytes[0], bytes[1]);
            number = board_->number;
            answerPing = board_->answerPings;
        }
        if (bytes[0] == 0x10 && number)
            board_->queueRead(Bytes{0x10, static_cast<std::uint8_t>(*number)});
        if (bytes[0] == 0xA4 && answerPing) board_->queueStatus({0xA4});
        return 2;
    }

    int bulkRead(std::uint8_t endpoint, void* data, std::size_t length,
                 std::chrono::milliseconds) override {
        if (endpoint != usb::EpStatus) return -1;
        std::lock_guard lock(board_->mutex_);
        if (board_->reads_.empty()) return -1;  // a time-out, without the wait
        auto packet = std::move(board_->reads_.front());
        board_->reads_.pop_front();
        if (!packet) return -1;
        const std::size_t n = std::min(packet->size(), length);
        if (n > 0) std::memcpy(data, packet->data(), n);
        return static_cast<int>(n);
    }

    std::unique_ptr<usb::Transfer> makeTransfer(std::uint8_t endpoint) override {
        return std::make_unique<ScriptedTransfer>(board_, endpoint);
    }

    std::string location() const override { return "scripted"; }

private:
    std::shared_ptr<ScriptedBoard> board_;
};

// ---- the board ----

ScriptedBoard::Endpoint& ScriptedBoard::at(std::uint8_t endpoint) {
    return endpoint == usb::EpStatus ? status_ : endpoint == usb::EpData ? data_ : playback_;
}
const ScriptedBoard::Endpoint& ScriptedBoard::at(std::uint8_t endpoint) const {
    return endpoint == usb::EpStatus ? status_ : endpoint == usb::EpData ? data_ : playback_;
}

void ScriptedBoard::serve(Endpoint& ep) {
    if (!ep.waiting || ep.packets.empty()) return;
    auto packet = std::move(ep.packets.front());
    ep.packets.pop_front();
    auto* transfer = ep.waiting;
    ep.waiting = nullptr;
    transfer->finish(packet, 0);
}

void ScriptedBoard::queueRead(std::optional<Bytes> packet) {
    std::lock_guard lock(mutex_);
    reads_.push_back(std::move(packet));
}

void ScriptedBoard::queue(std::uint8_t endpoint, Bytes bytes, usb::TransferResult::Kind kind) {
    std::lock_guard lock(mutex_);
    auto& ep = at(endpoint);
    ep.packets.push_back({std::move(bytes), kind});
    serve(ep);
}

void ScriptedBoard::failSubmissions(std::uint8_t endpoint, bool fail) {
    std::lock_guard lock(mutex_);
    at(endpoint).failSubmit = fail;
}

Commands ScriptedBoard::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void ScriptedBoard::clearCommands() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

bool ScriptedBoard::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

int ScriptedBoard::submissions(std::uint8_t endpoint) const {
    std::lock_guard lock(mutex_);
    return at(endpoint).submissions;
}

std::size_t ScriptedBoard::queued(std::uint8_t endpoint) const {
    std::lock_guard lock(mutex_);
    return at(endpoint).packets.size();
}

// ---- the bus ----

std::shared_ptr<ScriptedBoard> ScriptedBus::add() {
    boards.push_back(std::make_shared<ScriptedBoard>());
    return boards.back();
}

int ScriptedBus::count(std::uint16_t vendor, std::uint16_t product) {
    if (vendor != usb::BoardVendor || product != usb::BoardProduct) return 0;
    return static_cast<int>(boards.size());
}

std::vector<std::unique_ptr<usb::Device>> ScriptedBus::open(std::uint16_t vendor,
                                                            std::uint16_t product, std::size_t max,
                                                            std::vector<std::string>* failures) {
    std::vector<std::unique_ptr<usb::Device>> devices;
    if (vendor != usb::BoardVendor || product != usb::BoardProduct) return devices;
    for (const auto& board : boards) {
        if (devices.size() >= max) break;
        if (!board->openFailure.empty()) {
            if (failures) failures->push_back(board->openFailure);
            continue;
        }
        devices.push_back(std::make_unique<ScriptedDevice>(board));
    }
    return devices;
}

}  // namespace kv::test
