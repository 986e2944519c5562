#pragma once
// Where deferred copies go: the copy queue implements it. Null until the queue exists.
#include <atomic>
#include <string>

namespace kv {

class CopySink {
public:
    virtual ~CopySink() = default;
    /// Queues a copy of a completed record to a drive that did not take it directly.
    virtual void AddCopy(const std::string& source, const std::string& destination) = 0;
};

extern std::atomic<CopySink*> CopyThread;

}  // namespace kv
