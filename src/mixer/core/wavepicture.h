#pragma once
// The small picture of a record that the Mixer stretches over its place on the time axis:
// 1024 columns of 100 rows, green on black. A voice record draws, per column, a line from its
// smallest to its largest sample; a telemetry record is green all over.
#include <array>
#include <cstdint>

namespace kv::mixer {

struct TWavePicture {
    static constexpr int Width = 1024;
    static constexpr int Height = 100;
    static constexpr std::uint32_t Colour = 0x00FF00;  // RGB
    static constexpr std::uint32_t Background = 0x000000;

    /// Every pixel green (telemetry).
    bool Filled = false;
    /// Column c is green in rows Top[c] up to, not including, Bottom[c]; equal draws nothing.
    std::array<std::int16_t, Width> Top{};
    std::array<std::int16_t, Width> Bottom{};

    bool Lit(int x, int y) const {
        if (x < 0 || x >= Width || y < 0 || y >= Height) return false;
        if (Filled) return true;
        const auto c = static_cast<std::size_t>(x);
        return y >= Top[c] && y < Bottom[c];
    }
};

/// The row of a sample value: y(v) = v x 100 / 65535 + 50, toward zero.
constexpr int PictureRow(int value) { return value * TWavePicture::Height / 65535 + 50; }

}  // namespace kv::mixer
