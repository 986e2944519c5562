#include "mixer/core/waveplayback.h"

#include <algorithm>

#include "foundation/exceptions.h"
#include "mixer/core/strings.h"
#include "platform/sound.h"

namespace kv::mixer {

using namespace std::chrono_literals;

namespace {

// How often the thread looks how far the card has played while blocks are queued.
constexpr auto CountEvery = 10ms;
// A card that neither takes nor plays anything for this long is gone, whatever it says.
constexpr auto StallLimit = 2s;

}  // namespace

void ConvertBlock(const TMixBlock& mix, std::int64_t divisor, TSampleBlock& out) {
    divisor = std::max<std::int64_t>(divisor, 1);
    for (std::size_t k = 0; k < BlockSamples; ++k) {
        const std::int64_t v = mix[k] / divisor;  // toward zero
        out[k] = static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
    }
}

TThreadWavePlayback::TThreadWavePlayback(const std::string& device) : DeviceName(device) {
    Device = sys::SoundOutput::open(DeviceName, SampleRate);
    if (!Device) throw ETextException(text(MStr::DeviceOpenError));
    LastProgress = std::chrono::steady_clock::now();
    Worker = std::thread([this] { Execute(); });
}

TThreadWavePlayback::~TThreadWavePlayback() {
    {
        std::lock_guard lock(Lock);
        Terminated = true;
    }
    DoneEvent.notify_all();
    Worker.join();
    if (Device) Device->drop();
}

bool TThreadWavePlayback::WriteBlock(const TMixBlock& mix, std::int64_t divisor) {
    {
        std::lock_guard lock(Lock);
        if (DeviceLost.load() || SentCount - DoneCount >= BufferCount) return false;
        ConvertBlock(mix, divisor, Buffers[SentCount % BufferCount]);
        ++SentCount;
        Queued.store(static_cast<int>(SentCount - DoneCount));
    }
    DoneEvent.notify_all();
    return true;
}

void TThreadWavePlayback::Reset() {
    {
        std::lock_guard lock(Lock);
        ResetRequested = true;
        SentCount = WrittenCount = DoneCount = 0;
        PartWritten = 0;
        FramesWritten = 0;
        Queued.store(0);
    }
    DoneEvent.notify_all();
}

// Under Lock. A block counts as heard once the card has played all of it.
void TThreadWavePlayback::CountHeard() {
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t pending = Device ? Device->delay() : 0;
    const std::uint64_t played = FramesWritten > pending ? FramesWritten - pending : 0;
    const std::uint64_t heard = std::min<std::uint64_t>(played / BlockSamples, WrittenCount);
    if (heard > DoneCount) {
        DoneCount = heard;
        LastProgress = now;
    }
    Queued.store(static_cast<int>(SentCount - DoneCount));
    if (SentCount > DoneCount && now - LastProgress > StallLimit) {
        // Nothing taken and nothing played: a device that hangs is as good as gone.
        DeviceLost.store(true);
    }
}

void TThreadWavePlayback::Execute() {
    std::unique_lock lock(Lock);
    while (!Terminated) {
        if (ResetRequested) {
            // A fresh stream rather than the old one stopped and started again: a sound
            // server may keep an emptied stream waiting for seconds before it plays again,
            // while it says nothing is queued. Closing the old one silences it at once; a
            // card that was lost may be back by now (plugged in, the server restarted).
            ResetRequested = false;
            std::unique_ptr<sys::SoundOutput> old = std::move(Device);
            lock.unlock();
            old.reset();
            auto device = sys::SoundOutput::open(DeviceName, SampleRate);
            lock.lock();
            Device = std::move(device);
            DeviceLost.store(Device == nullptr);
            LastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (DeviceLost.load() || !Device) {
            // The blocks that were not taken are not queued.
            SentCount = WrittenCount = DoneCount;
            PartWritten = 0;
            Queued.store(0);
            DoneEvent.wait(lock);
            continue;
        }
        if (WrittenCount < SentCount) {
            const auto& buffer = Buffers[WrittenCount % BufferCount];
            const long n =
                Device->writeSome(buffer.data() + PartWritten, BlockSamples - PartWritten);
            if (n < 0) {
                DeviceLost.store(true);
                continue;
            }
            if (n > 0) {
                LastProgress = std::chrono::steady_clock::now();
                PartWritten += static_cast<std::size_t>(n);
                FramesWritten += static_cast<std::uint64_t>(n);
                if (PartWritten == BlockSamples) {
                    ++WrittenCount;
                    PartWritten = 0;
                }
                CountHeard();
                continue;
            }
            // The card is full: wait for room without holding up the main thread.
            sys::SoundOutput* device = Device.get();
            lock.unlock();
            device->waitForRoom(CountEvery);
            lock.lock();
            if (!ResetRequested) CountHeard();
            continue;
        }
        CountHeard();
        if (SentCount > DoneCount) {
            DoneEvent.wait_for(lock, CountEvery);
        } else {
            DoneEvent.wait(lock);
        }
    }
}

}  // namespace kv::mixer
