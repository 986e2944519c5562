// One probe thread per drive. The thread is detached: a probe stuck in the kernel cannot be
// cancelled, so nobody may ever wait for it. Its state is shared with the callers and lives
// as long as either side holds it.
#include "platform/volume_state.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/errors.h"
#include "platform/station.h"
#include "platform/volume_detail.h"

namespace kv::sys {

namespace {

using Clock = std::chrono::steady_clock;

struct Probe {
    explicit Probe(const DriveConfig& drive) : config(drive) {}

    const DriveConfig config;
    std::mutex lock;
    std::condition_variable answered;  // a probe returned
    std::condition_variable asked;     // a look was asked for, or the probe is to stop
    DriveState last;
    bool out = false;           // a look is under way
    Clock::time_point outSince;
    std::uint64_t requests = 0;  // looks asked for
    std::uint64_t served = 0;    // the requests the last finished look started after
    bool stop = false;

    // Under lock.
    DriveState snapshot(Clock::time_point now) const {
        DriveState state = last;
        state.answering = !(out && now - outSince > ProbeTimeout);
        return state;
    }
};

bool sameDrive(const DriveConfig& a, const DriveConfig& b) {
    return a.type == b.type && a.path == b.path && a.device == b.device;
}

DriveState look(const DriveConfig& drive) {
    DriveState state;
    state.known = true;
    setLastError(Ok);
    state.present = volume::presentOn(drive);
    if (!state.present) {
        state.error = lastError() == Ok ? NotReady : lastError();
        return state;
    }
    state.space = volume::spaceOn(drive);
    if (state.space.totalBytes < 0) state.error = lastError() == Ok ? NotReady : lastError();
    state.volumeRead = volume::readVolumeOn(drive, state.volume);
    if (!state.volumeRead && state.error == Ok) state.error = lastError();
    return state;
}

void run(const std::shared_ptr<Probe>& probe) {
    std::unique_lock guard(probe->lock);
    while (!probe->stop) {
        const std::uint64_t serving = probe->requests;
        probe->out = true;
        probe->outSince = Clock::now();
        guard.unlock();
        DriveState found = look(probe->config);
        guard.lock();
        probe->out = false;
        probe->last = std::move(found);
        probe->served = serving;
        probe->answered.notify_all();
        probe->asked.wait_for(guard, ProbePeriod,
                              [&] { return probe->stop || probe->requests > serving; });
    }
}

std::mutex probesLock;

// The probes by drive letter. A drive whose configuration changed (a test's new station) gets
// a new probe; the old one ends after its current look.
std::map<char, std::shared_ptr<Probe>>& probes() {
    // Never destroyed: a drive may be asked about until the very end of the process.
    static auto* all = new std::map<char, std::shared_ptr<Probe>>;
    return *all;
}

std::shared_ptr<Probe> probeOf(char letter) {
    const auto* configured = Machine::current().drive(letter);
    if (!configured) return nullptr;
    const DriveConfig drive = *configured;
    std::lock_guard guard(probesLock);
    auto& slot = probes()[drive.letter];
    if (slot && sameDrive(slot->config, drive)) return slot;
    if (slot) {
        std::lock_guard old(slot->lock);
        slot->stop = true;
        slot->asked.notify_all();
    }
    slot = std::make_shared<Probe>(drive);
    std::thread([probe = slot] { run(probe); }).detach();
    return slot;
}

DriveState unknownDrive() {
    DriveState state;
    state.known = true;
    state.error = InvalidDrive;
    return state;
}

}  // namespace

DriveState driveState(char letter) {
    const auto probe = probeOf(letter);
    if (!probe) return unknownDrive();
    std::lock_guard guard(probe->lock);
    return probe->snapshot(Clock::now());
}

DriveState freshDriveState(char letter, std::chrono::milliseconds wait) {
    const auto probe = probeOf(letter);
    if (!probe) return unknownDrive();
    std::unique_lock guard(probe->lock);
    const auto now = Clock::now();
    if (probe->out && now - probe->outSince > wait) return probe->snapshot(now);
    const std::uint64_t mine = ++probe->requests;
    probe->asked.notify_all();
    probe->answered.wait_until(guard, now + wait, [&] { return probe->served >= mine; });
    return probe->snapshot(Clock::now());
}

DriveState firstDriveState(char letter, std::chrono::milliseconds wait) {
    const auto probe = probeOf(letter);
    if (!probe) return unknownDrive();
    std::unique_lock guard(probe->lock);
    probe->answered.wait_for(guard, wait, [&] { return probe->last.known; });
    return probe->snapshot(Clock::now());
}

std::string driveLabel(char letter) {
    // A window asks this as it is built: a drive that answers is waited for briefly, so that
    // its label is there; one that does not is never waited for.
    constexpr std::chrono::milliseconds LabelWait{300};
    const auto kind = driveKind(letter);
    if (!kind) return {};
    if (*kind != DriveType::Removable) {
        VolumeInfo info;
        return readVolume(letter, info) ? info.label : std::string();
    }
    const auto state = freshDriveState(letter, LabelWait);
    return state.answering && state.volumeRead ? state.volume.label : std::string();
}

}  // namespace kv::sys
