#pragma once
// The recording boards' bus, reduced to what the station needs: find and open the boards in
// bus order, two-byte commands and short synchronous reads, and reusable asynchronous bulk
// transfers whose completion a thread can wait for on a descriptor. libusb stands behind it
// on a real station; the simulated boards stand behind the same interface in tests and the
// demonstration.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::usb {

constexpr std::uint16_t BoardVendor = 0x0925;
constexpr std::uint16_t BoardProduct = 0x1456;

enum Endpoint : std::uint8_t {
    EpPlayback = 0x01,  // out: sound to play (board 0)
    EpCommand = 0x03,   // out: two-byte commands
    EpData = 0x82,      // in: four channels interleaved
    EpStatus = 0x84,    // in: status packets
};

struct TransferResult {
    enum class Kind { Completed, TimedOut, Cancelled, Failed, NoDevice };
    Kind kind = Kind::Failed;
    // Bytes really transferred, whatever the kind: a short or odd-sized packet, or what a
    // cancelled read had got. Never the buffer's size by default.
    std::size_t length = 0;
    bool ok() const { return kind == Kind::Completed; }
};

/// One asynchronous bulk transfer on one endpoint, submitted again and again. Only one
/// submission is in flight at a time. A transfer keeps its device's handle alive, so it may
/// outlive its Device; destroying it cancels a running submission and waits for it to end.
class Transfer {
public:
    virtual ~Transfer() = default;
    /// Starts the transfer into (or from) buffer, which must stay valid until it finished.
    /// False when it could not be submitted (the device is gone, or one is in flight).
    virtual bool submit(std::uint8_t* buffer, std::size_t length) = 0;
    /// Readable while a submitted transfer has finished and was not reaped yet.
    virtual int eventDescriptor() const = 0;
    /// Waits up to timeout for the transfer to finish and takes its result; nullopt when it
    /// is still running (or none was submitted).
    virtual std::optional<TransferResult> reap(std::chrono::milliseconds timeout) = 0;
    /// Asks a running transfer to end; it then finishes as Cancelled (or Completed).
    virtual void cancel() = 0;
    virtual bool inFlight() const = 0;
};

/// An opened and claimed board. Its interface is released and its handle closed once the
/// Device and every transfer made from it are gone.
class Device {
public:
    virtual ~Device() = default;
    /// Bytes written, or -1.
    virtual int bulkWrite(std::uint8_t endpoint, const void* data, std::size_t length,
                          std::chrono::milliseconds timeout) = 0;
    /// Bytes read (0 when the device sent an empty packet), or -1 on a time-out or failure.
    virtual int bulkRead(std::uint8_t endpoint, void* data, std::size_t length,
                         std::chrono::milliseconds timeout) = 0;
    virtual std::unique_ptr<Transfer> makeTransfer(std::uint8_t endpoint) = 0;
    /// Where the device sits, for messages ("bus 1 device 4").
    virtual std::string location() const = 0;
};

class Bus {
public:
    virtual ~Bus() = default;
    /// Matching devices present now (rescans).
    virtual int count(std::uint16_t vendor, std::uint16_t product) = 0;
    /// Opens up to max matching devices in bus order (bus number, then address) and claims
    /// the interface of the first alternate setting of the first interface of the first
    /// configuration. A device that cannot be opened or claimed is skipped; its cause goes
    /// into failures. Devices and transfers may outlive the bus.
    virtual std::vector<std::unique_ptr<Device>> open(std::uint16_t vendor, std::uint16_t product,
                                                      std::size_t max,
                                                      std::vector<std::string>* failures) = 0;
};

/// The real bus through libusb 1.0. Null when libusb cannot be initialised.
std::unique_ptr<Bus> openSystemBus();

}  // namespace kv::usb
