#pragma once
// What the simulated devices share: the boards and the thread that moves their time on.
// Held by the bus and by every device and transfer, so none outlives the boards.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "simulator/simulated_bus.h"

namespace kv::sim {

class World {
public:
    explicit World(const SimulatedBusOptions& options);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    double speed() const { return speed_; }
    std::vector<std::unique_ptr<Board>>& boards() { return boards_; }

private:
    void run();

    const double speed_;
    std::vector<std::unique_ptr<Board>> boards_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

/// One asynchronous transfer on a simulated endpoint; the board finishes it under its lock.
class SimTransfer final : public usb::Transfer {
public:
    SimTransfer(std::shared_ptr<World> world, Board& board, std::uint64_t generation,
                std::uint8_t endpoint);
    ~SimTransfer() override;

    bool submit(std::uint8_t* buffer, std::size_t length) override;
    int eventDescriptor() const override { return event_; }
    std::optional<usb::TransferResult> reap(std::chrono::milliseconds timeout) override;
    void cancel() override;
    bool inFlight() const override;

    // Called by the board with its lock held.
    void finish(usb::TransferResult::Kind kind, std::size_t length);
    std::uint8_t* buffer() const { return buffer_; }
    std::size_t length() const { return length_; }

private:
    std::list<SimTransfer*>* queue();

    std::shared_ptr<World> world_;
    Board& board_;
    const std::uint64_t generation_;
    const std::uint8_t endpoint_;
    const int event_;
    std::uint8_t* buffer_ = nullptr;  // under the board's lock
    std::size_t length_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    bool running_ = false;
    std::optional<usb::TransferResult> result_;
};

class SimDevice final : public usb::Device {
public:
    SimDevice(std::shared_ptr<World> world, Board& board, std::uint64_t generation);
    ~SimDevice() override;

    int bulkWrite(std::uint8_t endpoint, const void* data, std::size_t length,
                  std::chrono::milliseconds timeout) override;
    int bulkRead(std::uint8_t endpoint, void* data, std::size_t length,
                 std::chrono::milliseconds timeout) override;
    std::unique_ptr<usb::Transfer> makeTransfer(std::uint8_t endpoint) override;
    std::string location() const override;

private:
    std::shared_ptr<World> world_;
    Board& board_;
    const std::uint64_t generation_;
};

}  // namespace kv::sim
