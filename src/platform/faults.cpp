#include "platform/faults.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/errors.h"

namespace kv::sys::faults {

namespace {
std::atomic<bool> armed{false};
std::mutex mutex;
Plan plan;
std::uint64_t counted = 0, failed = 0;
std::string first;

std::atomic<bool> holding{false};
std::mutex holdMutex;
std::condition_variable released;
std::vector<Hold> holds;
std::uint64_t held = 0, holdRound = 0;

bool inside(const std::string& path, const std::string& folder) {
    if (folder.empty()) return true;
    if (path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || path[folder.size()] == '/' || folder.back() == '/';
}
}  // namespace

const char* OpName(Op op) {
    switch (op) {
        case Op::Open: return "open";
        case Op::Write: return "write";
        case Op::Sync: return "sync";
        case Op::Truncate: return "truncate";
        case Op::Close: return "close";
        case Op::CreateFolder: return "mkdir";
        case Op::RemoveFolder: return "rmdir";
        case Op::Delete: return "delete";
        case Op::Rename: return "rename";
        case Op::SetAttributes: return "attributes";
        case Op::SetTimes: return "times";
        case Op::Copy: return "copy";
    }
    return "?";
}

void Arm(const Plan& p) {
    std::lock_guard lock(mutex);
    plan = p;
    counted = failed = 0;
    first.clear();
    armed.store(true);
}

void Disarm() {
    armed.store(false);
}

std::uint64_t Counted() {
    std::lock_guard lock(mutex);
    return counted;
}

std::uint64_t Failed() {
    std::lock_guard lock(mutex);
    return failed;
}

std::string FirstFailure() {
    std::lock_guard lock(mutex);
    return first;
}

void HoldOperations(const Hold& h) {
    std::lock_guard lock(holdMutex);
    if (!holding.load()) held = 0;
    holds.push_back(h);
    holding.store(true);
}

void Release() {
    {
        std::lock_guard lock(holdMutex);
        holding.store(false);
        holds.clear();
        ++holdRound;
    }
    released.notify_all();
}

std::uint64_t HeldSoFar() {
    std::lock_guard lock(holdMutex);
    return held;
}

namespace {
void MaybeHold(Op op, const std::string& hostPath) {
    std::unique_lock lock(holdMutex);
    const Hold* hold = nullptr;
    for (const auto& h : holds) {
        if ((!h.op || *h.op == op) && inside(hostPath, h.under)) hold = &h;
    }
    if (!holding.load() || hold == nullptr) return;
    ++held;
    const auto delay = hold->delay;
    const auto round = holdRound;
    const auto over = [&] { return holdRound != round; };
    if (delay.count() >= 0) {
        released.wait_for(lock, delay, over);
    } else {
        released.wait(lock, over);
    }
}
}  // namespace

bool Inject(Op op, const std::string& hostPath) {
    if (holding.load(std::memory_order_relaxed)) MaybeHold(op, hostPath);
    if (!armed.load(std::memory_order_relaxed)) return false;
    std::uint32_t error = 0;
    {
        std::lock_guard lock(mutex);
        if (!armed.load() || !inside(hostPath, plan.under)) return false;
        const auto n = ++counted;
        if (n < plan.at || (n > plan.at && !plan.lasting)) return false;
        if (++failed == 1) first = std::string(OpName(op)) + " " + hostPath;
        error = plan.error;
    }
    setLastError(error);
    return true;
}

}  // namespace kv::sys::faults
