#include "foundation/memblock.h"

#include <new>

namespace kv {

TMemBlock::TMemBlock(std::uint32_t size, std::uint8_t* data) : Data(data), Size(size) {
    if (Data == nullptr && Size > 0) {
        Data = static_cast<std::uint8_t*>(std::malloc(Size));
        if (Data == nullptr) throw std::bad_alloc();
    }
}

}  // namespace kv
