#pragma once
// A serial port opened by the station's name for it ("COM1"), which machine.toml's [ports]
// maps to a device. The port is set up for a device that only talks: raw bytes, no flow
// control, and the modem lines left alone. A read waits on poll(), so that another thread
// can wake it at any moment.
#include <chrono>
#include <cstddef>
#include <string>

#include "platform/fs_fd.h"

namespace kv::sys {

enum class Parity { None, Odd, Even };

struct SerialSettings {
    int baud = 2400;
    int dataBits = 8;
    Parity parity = Parity::None;
    int stopBits = 1;
};

class SerialPort {
public:
    SerialPort() = default;
    SerialPort(SerialPort&&) noexcept = default;
    SerialPort& operator=(SerialPort&&) noexcept = default;

    /// Opens the device behind a port name for reading, exclusively. An invalid port and
    /// the last error set when the name is unknown or the device cannot be opened.
    static SerialPort open(const std::string& name);

    bool valid() const { return fd_.valid() && wake_.valid(); }
    explicit operator bool() const { return valid(); }
    const std::string& device() const { return device_; }

    /// Line settings, raw mode (no end-of-file or other special character), no XON/XOFF and
    /// no hardware handshake, DTR and RTS lowered; what else the port reports is kept. False
    /// with the last error.
    bool configure(const SerialSettings& settings = {});
    /// Drops what the port has received so far.
    bool discardInput();

    struct ReadResult {
        enum class Kind { Data, TimedOut, Interrupted, Failed };
        Kind kind = Kind::Failed;
        std::size_t length = 0;  // bytes delivered with Data; may be 0 (the line hung up)
    };
    /// Waits up to timeout (negative: without limit) until bytes arrive, then takes at most
    /// length of them. Interrupted when interrupt() was called (the call is used up) or when
    /// alsoWakeOn, a descriptor of the caller's, became readable.
    ReadResult read(void* buffer, std::size_t length, std::chrono::milliseconds timeout,
                    int alsoWakeOn = -1);
    /// Wakes a read in progress, or the next one. Any thread.
    void interrupt();
    /// Waits like read() without reading: true when interrupted within the time-out.
    bool sleep(std::chrono::milliseconds timeout, int alsoWakeOn = -1);

    void close();

private:
    UniqueFd fd_;
    UniqueFd wake_;  // an eventfd: interrupt() makes it readable
    std::string device_;
};

}  // namespace kv::sys
