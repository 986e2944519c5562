#pragma once
// A bus of scripted boards for the engine's tests: the test queues what a board answers on
// its status and data endpoints, and reads back the commands it was sent. A board answers
// "report your number" and pings by itself when told to.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/usb.h"

namespace kv::test {

class ScriptedTransfer;
using Bytes = std::vector<std::uint8_t>;
using Commands = std::vector<std::pair<std::uint8_t, std::uint8_t>>;

/// One board on the scripted bus; shared by the test, its device and its transfers.
class ScriptedBoard {
public:
    /// Answered to "report your number" by the next synchronous read; none: no answer.
    std::optional<int> number;
    /// A ping is answered by a 0xA4 status on the asynchronous status read.
    bool answerPings = false;
    /// Why the bus cannot open this board; empty: it opens.
    std::string openFailure;

    /// A packet for the next synchronous read; nullopt makes that read fail.
    void queueRead(std::optional<Bytes> packet);
    /// What the next asynchronous read of the endpoint brings, and how it ends.
    void queue(std::uint8_t endpoint, Bytes bytes,
               usb::TransferResult::Kind kind = usb::TransferResult::Kind::Completed);
    void queueStatus(Bytes bytes) { queue(usb::EpStatus, std::move(bytes)); }
    void queueData(Bytes bytes) { queue(usb::EpData, std::move(bytes)); }
    /// Submissions of the endpoint fail from now on (or work again).
    void failSubmissions(std::uint8_t endpoint, bool fail);

    Commands commands() const;
    void clearCommands();
    bool isOpen() const;
    /// Submissions of an endpoint so far, failed ones included.
    int submissions(std::uint8_t endpoint) const;
    /// Queued asynchronous packets not taken yet.
    std::size_t queued(std::uint8_t endpoint) const;

private:
    friend class ScriptedDevice;
    friend class ScriptedTransfer;
    struct Async {
        Bytes bytes;
        usb::TransferResult::Kind kind;
    };
    struct Endpoint {
        std::deque<Async> packets;
        ScriptedTransfer* waiting = nullptr;
        bool failSubmit = false;
        int submissions = 0;
    };
    Endpoint& at(std::uint8_t endpoint);
    const Endpoint& at(std::uint8_t endpoint) const;
    void serve(Endpoint& ep);  // under mutex_

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::optional<Bytes>> reads_;
    Commands commands_;
    Endpoint status_, data_, playback_;
    bool open_ = false;
};

/// The bus: its boards in bus order.
class ScriptedBus : public usb::Bus {
public:
    std::shared_ptr<ScriptedBoard> add();

    int count(std::uint16_t vendor, std::uint16_t product) override;
    std::vector<std::unique_ptr<usb::Device>> open(std::uint16_t vendor, std::uint16_t product,
                                                   std::size_t max,
                                                   std::vector<std::string>* failures) override;

    std::vector<std::shared_ptr<ScriptedBoard>> boards;
};

}  // namespace kv::test
