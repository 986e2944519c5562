#pragma once
// The board's manual gain: a code 0 (loudest) to 255 (quietest), shown to the operator in
// decibels from -20 to +10 in steps of 2. Sixteen codes stand for the sixteen steps.
#include <array>
#include <cstdint>

namespace kv {

constexpr std::array<std::int32_t, 16> GainTable = {255, 245, 230, 215, 195, 175, 145, 115,
                                                    85,  60,  40,  25,  15,  10,  5,   0};

/// The code of a step: (dB + 20) / 2 truncated toward zero, held to the table.
std::int32_t GainCodeOfDb(int db);
/// The step a code shows. A code between two entries shows the step of the larger entry, so
/// the default 127 shows -8 dB (and is stored back as 145).
int GainDbOfCode(std::int32_t code);

}  // namespace kv
