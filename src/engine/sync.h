#pragma once
// Events and counting semaphores that one thread can wait for together, as the writer
// threads wait for their packets and the stop event at once. Each is an eventfd, so a wait
// on several is one poll().
#include <chrono>
#include <cstdint>
#include <initializer_list>

namespace kv {

class Waitable {
public:
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;
    virtual ~Waitable();
    int descriptor() const { return fd_; }

protected:
    explicit Waitable(unsigned flags);
    /// Takes what a readable descriptor offers; false when another thread was first.
    virtual bool Acquire() = 0;
    int fd_ = -1;

    friend int WaitAny(std::initializer_list<Waitable*>, std::chrono::milliseconds);
};

/// Set stays set until Reset (manual) or until one waiter took it (automatic).
class Event : public Waitable {
public:
    enum class Reset { Manual, Automatic };
    explicit Event(Reset kind = Reset::Manual);
    void Set();
    void ResetEvent();
    bool IsSet() const;
    /// True when set within the time-out (takes it when automatic).
    bool Wait(std::chrono::milliseconds timeout);

private:
    bool Acquire() override;
    bool TryTake();
    Reset kind_;
};

class Semaphore : public Waitable {
public:
    Semaphore();
    void Release(std::uint32_t count = 1);
    /// Takes one count without waiting; false when there is none.
    bool TryTake();
    bool Take(std::chrono::milliseconds timeout);

private:
    bool Acquire() override { return TryTake(); }
};

/// A negative time-out waits without limit.
constexpr std::chrono::milliseconds Infinite{-1};

/// Waits for the first of the objects, in the order given: a semaphore is taken, an
/// automatic event reset, a manual event left set. Returns its position, -1 on a time-out.
/// When several are ready the earliest in the list wins.
int WaitAny(std::initializer_list<Waitable*> objects, std::chrono::milliseconds timeout);

}  // namespace kv
