#pragma once
// Where deferred copies go: the copy queue implements it. Null until the queue exists.
#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kv {

class CopySink {
public:
    virtual ~CopySink() = default;
    /// Queues a copy of a completed record to a drive that did not take it directly.
    virtual void AddCopy(const std::string& source, const std::string& destination) = 0;
    /// The copies of one record at once (source, destination): the queue sees all or none, so
    /// it never marks the source copied while another of its copies is still to come.
    /// `durable`, when given, runs once their records are on the disk and before any copy
    /// can start: a record marked finished there cannot lose its copies to a kill.
    virtual void AddCopies(const std::vector<std::pair<std::string, std::string>>& copies,
                           const std::function<void()>& durable = {}) {
        for (const auto& [source, destination] : copies) AddCopy(source, destination);
        if (durable) durable();
    }
};

extern std::atomic<CopySink*> CopyThread;

}  // namespace kv
