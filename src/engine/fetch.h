#pragma once
// The one thread that reads the boards: a status and a data read pending on every board,
// each board's stream split into its four channels, the pre-record rings kept, packets cut
// for the writers while a record runs, records started and stopped on the detector's edges,
// silent boards pinged and, when they stay silent, a re-open asked for.
#include <array>
#include <cstdint>
#include <memory>

#include "engine/thread.h"
#include "platform/usb.h"

namespace kv {

class TRecorderKZ310;

class TThreadKZ310Fetch : public TThread {
public:
    explicit TThreadKZ310Fetch(TRecorderKZ310* recorder);
    ~TThreadKZ310Fetch() override;

protected:
    void Execute() override;

private:
    TRecorderKZ310* Recorder;
};

}  // namespace kv
