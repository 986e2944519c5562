// G.711 mu-law expansion: the standard table, values -32124 ... 32124, neither limited nor
// scaled.
#include <array>
#include <cstdint>

#include "foundation/decoder.h"

namespace kv {
namespace {

constexpr std::int16_t Expand(std::uint8_t code) {
    // Codes are sent inverted; the bias 0x84 keeps the segments continuous at zero.
    const int u = static_cast<std::uint8_t>(~code);
    const int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return static_cast<std::int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

constexpr std::array<std::int16_t, 256> MakeTable() {
    std::array<std::int16_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = Expand(static_cast<std::uint8_t>(c));
    return table;
}

constexpr auto MuLawTable = MakeTable();

}  // namespace

std::int16_t ExpandMuLaw(std::uint8_t code) {
    return MuLawTable[code];
}

const std::int16_t* MuLawExpansionTable() {
    return MuLawTable.data();
}

}  // namespace kv
