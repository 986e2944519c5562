#pragma once
// The adaptive decoder's tables and its block loop, shared by decoder.cpp and the tests.
#include <cstddef>
#include <cstdint>

#include "foundation/decoder.h"

namespace kv::g726 {

/// One quantiser: log magnitude, scale factor step (already times 32) and rate of change,
/// each indexed by the code.
struct Tables {
    int Bits;  // code size: 4 or 2
    std::int16_t Dqln[16];
    std::int16_t Wi[16];
    std::int16_t Fi[16];
};

extern const Tables Rate32;   // 4-bit codes, 32 kbit/s
extern const Tables Rate16;   // 2-bit codes, 16 kbit/s
extern const Tables Own2Bit;  // the older boards' 2-bit quantiser

/// The floating multiplication of a predictor coefficient by a value in floating form.
int FMult(int an, int srn);

/// Decodes count codes of t.Bits each, taken least significant bits first from data and
/// starting at code index first, into count samples.
void DecodeRun(const Tables& t, DecoderState& state, const std::uint8_t* data, std::size_t first,
               std::size_t count, std::int16_t* out);

}  // namespace kv::g726
