#pragma once
// Clock correction from an external time device. At the start of every hour the device sends
// one byte on a serial port, the number of that hour; when the local clock is more than a
// second away from the nearest such full hour it is set to it.
#include <optional>

#include "engine/thread.h"
#include "platform/clock.h"
#include "platform/serial.h"

namespace kv {

/// The full hour that byte hour names, seen from now: today's, yesterday's or tomorrow's,
/// whichever is nearest. Only for hours 1..23.
TDateTime NearestFullHour(int hour, TDateTime now);

class TThreadTimeSet : public TThread {
public:
    /// Opens and sets up COM<port> (machine.toml [ports]), then starts the thread. A port that
    /// cannot be set up is reported; the thread then only says that it did not start.
    explicit TThreadTimeSet(int port);
    /// Ends the thread, waking a read in progress, and closes the port.
    ~TThreadTimeSet() override;

    /// Sets the local clock (see platform/systemclock.h); whether it was set.
    static bool SetClock(TDateTime time);

protected:
    void Execute() override;
    void OnTerminate() override;

private:
    /// Acts on one byte from the device.
    void OnHour(int hour);
    /// Waits between retries; false when the thread is to end.
    bool Pause(std::chrono::milliseconds wait);
    sys::SerialPort Port;
};

extern TThreadTimeSet* TimeSetThread;

}  // namespace kv
