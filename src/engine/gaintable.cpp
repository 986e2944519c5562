#include "engine/gaintable.h"

#include <algorithm>

namespace kv {

std::int32_t GainCodeOfDb(int db) {
    const int i = std::clamp((db + 20) / 2, 0, static_cast<int>(GainTable.size()) - 1);
    return GainTable[static_cast<std::size_t>(i)];
}

int GainDbOfCode(std::int32_t code) {
    if (code == 0) return 10;
    for (std::size_t i = 1; i < GainTable.size(); ++i)
        if (code > GainTable[i]) return 2 * static_cast<int>(i) - 22;
    return 10;
}

}  // namespace kv
