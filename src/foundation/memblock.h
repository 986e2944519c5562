#pragma once
// A byte buffer that always owns its memory: one it allocated, or one handed over to it.
#include <cstdint>
#include <cstdlib>

namespace kv {

class TMemBlock {
public:
    /// With data null and size positive, allocates size bytes; data non-null is adopted and
    /// must come from std::malloc.
    explicit TMemBlock(std::uint32_t size, std::uint8_t* data = nullptr);
    ~TMemBlock() { std::free(Data); }
    TMemBlock(const TMemBlock&) = delete;
    TMemBlock& operator=(const TMemBlock&) = delete;

    std::uint8_t* Data = nullptr;
    std::uint32_t Size = 0;
};

}  // namespace kv
