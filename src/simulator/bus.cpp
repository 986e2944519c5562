// The simulated bus: finding and opening boards, devices and transfers over them, and the
// thread that moves the boards' time on.
#include <pthread.h>

#include <fmt/format.h>

#include "simulator/world.h"

namespace kv::sim {

using usb::TransferResult;
using namespace std::chrono_literals;

World::World(const SimulatedBusOptions& options) : speed_(options.speed) {
    for (int i = 0; i < options.boards; ++i)
        boards_.push_back(std::make_unique<Board>(*this, i, options.speech));
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "simulator");
        run();
    });
}

World::~World() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void World::run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        lock.unlock();
        for (auto& b : boards_) b->tick();
        lock.lock();
        // Often enough that a 2048-byte packet at the fastest rate is never late.
        wake_.wait_for(lock, 5ms, [this] { return stop_; });
    }
}

SimTransfer::SimTransfer(std::shared_ptr<World> world, Board& board, std::uint64_t generation,
                         std::uint8_t endpoint)
    : world_(std::move(world)), board_(board), generation_(generation), endpoint_(endpoint),
      event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SimTransfer::~SimTransfer() {
    cancel();
    if (event_ >= 0) ::close(event_);
}

std::list<SimTransfer*>* SimTransfer::queue() {
    switch (endpoint_) {
    case usb::EpData: return &board_.dataReads_;
    case usb::EpStatus: return &board_.statusReads_;
    case usb::EpPlayback: return &board_.writes_;
    default: return nullptr;
    }
}

bool SimTransfer::submit(std::uint8_t* buffer, std::size_t length) {
    std::lock_guard board(board_.mutex_);
    {
        std::lock_guard lock(mutex_);
        if (running_ || event_ < 0) return false;
        if (result_) {  // finished and never reaped: forget it
            result_.reset();
            std::uint64_t n = 0;
            [[maybe_unused]] auto r = ::read(event_, &n, sizeof n);
        }
    }
    auto* q = queue();
    if (!q || !board_.alive(generation_)) return false;
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    buffer_ = buffer;
    length_ = length;
    q->push_back(this);
    board_.serve();
    return true;
}

std::optional<TransferResult> SimTransfer::reap(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!finished_.wait_for(lock, timeout, [this] { return result_.has_value(); }))
        return std::nullopt;
    std::uint64_t n = 0;
    [[maybe_unused]] auto r = ::read(event_, &n, sizeof n);
    auto result = *result_;
    result_.reset();
    return result;
}

void SimTransfer::cancel() {
    std::lock_guard board(board_.mutex_);
    bool running = false;
    {
        std::lock_guard lock(mutex_);
        running = running_;
    }
    if (!running) return;
    if (auto* q = queue()) q->remove(this);
    finish(TransferResult::Kind::Cancelled, 0);
}

bool SimTransfer::inFlight() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void SimTransfer::finish(TransferResult::Kind kind, std::size_t length) {
    std::lock_guard lock(mutex_);
    running_ = false;
    buffer_ = nullptr;
    result_ = TransferResult{kind, length};
    const std::uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(event_, &one, sizeof one);
    finished_.notify_all();
}

SimDevice::SimDevice(std::shared_ptr<World> world, Board& board, std::uint64_t generation)
    : world_(std::move(world)), board_(board), generation_(generation) {}

SimDevice::~SimDevice() {
    std::lock_guard lock(board_.mutex_);
    board_.close(generation_);
}

int SimDevice::bulkWrite(std::uint8_t endpoint, const void* data, std::size_t length,
                         std::chrono::milliseconds timeout) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::unique_lock lock(board_.mutex_);
    if (!board_.alive(generation_)) return -1;
    if (endpoint == usb::EpCommand) {
        for (std::size_t i = 0; i + 1 < length; i += 2) board_.command(bytes[i], bytes[i + 1]);
        board_.serve();
        return static_cast<int>(length);
    }
    if (endpoint != usb::EpPlayback) return -1;
    const bool room = board_.changed_.wait_for(lock, timeout, [&] {
        return !board_.alive(generation_) || board_.acceptPlayback(bytes, length);
    });
    return room && board_.alive(generation_) ? static_cast<int>(length) : -1;
}

int SimDevice::bulkRead(std::uint8_t endpoint, void* data, std::size_t length,
                        std::chrono::milliseconds timeout) {
    auto* out = static_cast<std::uint8_t*>(data);
    std::unique_lock lock(board_.mutex_);
    std::size_t got = 0;
    const bool ready = board_.changed_.wait_for(lock, timeout, [&] {
        if (!board_.alive(generation_)) return true;
        if (endpoint == usb::EpStatus) got = board_.takeStatus(out, length);
        if (endpoint == usb::EpData) got = board_.takeData(out, length);
        return got > 0;
    });
    if (!ready || !board_.alive(generation_)) return -1;
    return static_cast<int>(got);
}

std::unique_ptr<usb::Transfer> SimDevice::makeTransfer(std::uint8_t endpoint) {
    return std::make_unique<SimTransfer>(world_, board_, generation_, endpoint);
}

std::string SimDevice::location() const {
    return fmt::format("simulated bus 1 device {}", board_.index() + 2);
}

SimulatedBus::SimulatedBus(SimulatedBusOptions options)
    : world_(std::make_shared<World>(options)) {}

SimulatedBus::~SimulatedBus() = default;

Board& SimulatedBus::board(int index) {
    return *world_->boards().at(static_cast<std::size_t>(index));
}

int SimulatedBus::boardCount() const {
    return static_cast<int>(world_->boards().size());
}

int SimulatedBus::count(std::uint16_t vendor, std::uint16_t product) {
    if (vendor != usb::BoardVendor || product != usb::BoardProduct) return 0;
    int n = 0;
    for (auto& b : world_->boards()) {
        std::lock_guard lock(b->mutex_);
        n += b->plugged_ ? 1 : 0;
    }
    return n;
}

std::vector<std::unique_ptr<usb::Device>> SimulatedBus::open(std::uint16_t vendor,
                                                             std::uint16_t product,
                                                             std::size_t max,
                                                             std::vector<std::string>* failures) {
    std::vector<std::unique_ptr<usb::Device>> out;
    if (vendor != usb::BoardVendor || product != usb::BoardProduct) return out;
    for (auto& b : world_->boards()) {
        if (out.size() >= max) break;
        std::lock_guard lock(b->mutex_);
        if (!b->plugged_) continue;
        if (b->opened_) {
            if (failures)
                failures->push_back(fmt::format("simulated bus 1 device {}: busy", b->index() + 2));
            continue;
        }
        out.push_back(std::make_unique<SimDevice>(world_, *b, b->open()));
    }
    return out;
}

}  // namespace kv::sim
