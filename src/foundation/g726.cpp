// The adaptive decoder of G.726 at 32 and 16 kbit/s, and the older boards' 2-bit variant,
// which is the 16 kbit/s decoder with its own quantiser tables. The arithmetic is the
// recommendation's, bit for bit: state variables keep their low 16 bits, values within a
// step are 32-bit, and the output is the reconstructed signal limited to 14 bits, times 4.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/decoder.h"
#include "foundation/decoder_g726.h"

namespace kv {
namespace g726 {

const Tables Rate32 = {
    4,
    {-2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, -2048},
    {-12, 18, 41, 64, 112, 198, 355, 1122, 1122, 355, 198, 112, 64, 41, 18, -12},
    {0, 0, 0, 0x200, 0x200, 0x200, 0x600, 0xE00, 0xE00, 0x600, 0x200, 0x200, 0x200, 0, 0, 0},
};

const Tables Rate16 = {
    2,
    {116, 365, 365, 116},
    {-22, 439, 439, -22},
    {0, 0xE00, 0xE00, 0},
};

const Tables Own2Bit = {
    2,
    {4, 135, 135, 4},
    {18, 198, 198, 18},
    {0x200, 0xE00, 0xE00, 0x200},
};

namespace {

// The code at index in a packed run; codes fill each byte from its least significant bits.
inline unsigned ReadCode(const std::uint8_t* data, std::size_t index, unsigned bits) {
    const std::size_t bit = index * bits;
    return (data[bit >> 3] >> (bit & 7)) & ((1u << bits) - 1);
}

// The number of powers of two 1, 2, 4 ... that are <= v (0 for 0), capped at 15 as the
// floating forms have four exponent bits.
inline int Exponent(std::uint32_t v) {
    return std::min(static_cast<int>(std::bit_width(v)), 15);
}

// Floating form of a magnitude: four exponent bits, six mantissa bits; 0 becomes 0x20.
inline int FloatForm(std::uint32_t mag) {
    const int e = Exponent(mag);
    const int mant = mag == 0 ? 32 : static_cast<int>((mag << 6) >> e);
    return (e << 6) + mant;
}

}  // namespace

int FMult(int an, int srn) {
    // For an > 0 the magnitude is an itself (an is at most 8191), otherwise (-an) & 0x1FFF.
    const auto anmag = static_cast<std::uint32_t>(std::abs(an)) & 0x1FFF;
    const auto bits = static_cast<unsigned>(std::bit_width(anmag));  // anexp + 6
    // Six significant bits; for anmag = 0 the mantissa is 32 (bit 5 is set for any other).
    const auto anmant = ((anmag << 6) >> bits) | 32;
    const auto srexp = static_cast<unsigned>((srn >> 6) & 15);
    const auto wanmant = (anmant * static_cast<std::uint32_t>(srn & 63) + 48) >> 4;
    // wanexp = anexp + srexp - 13 lies in -19 ... 9: shift once by wanexp + 19 and back.
    const auto wide = static_cast<std::uint64_t>(wanmant) << (bits + srexp);
    const int mag = static_cast<int>((wide >> 19) & 0x7FFF);
    const int negative = (an ^ srn) >> 31;  // 0 or -1
    return (mag ^ negative) - negative;
}

namespace {

// The predictor: the six zeros b * dq and the two poles a * sr of the last values.
struct ScalarPredictor {
    static void Estimate(const DecoderState& s, int& sezi, int& sei) {
        sezi = 0;
        for (int k = 0; k < 6; ++k) sezi += FMult(s.b[k] >> 2, s.dq[k]);
        sei = sezi + FMult(s.a[1] >> 2, s.sr[1]) + FMult(s.a[0] >> 2, s.sr[0]);
    }
};

template <class Predictor>
inline std::int16_t Step(const Tables& t, DecoderState& s, int i) {
    int sezi, sei;
    Predictor::Estimate(s, sezi, sei);
    const int sez = sezi >> 1;
    const int se = sei >> 1;

    // Quantiser scale factor: a mix of the fast and slow factors by the speed control ap.
    int y = s.yu;
    if (s.ap < 256) {
        y = s.yl >> 6;
        const int d = s.yu - y;
        const int al = s.ap >> 2;
        if (d > 0)
            y += (d * al) >> 6;
        else if (d < 0)
            y += (d * al + 63) >> 6;
    }

    // Inverse quantiser: dq in sign-magnitude form, the sign in bit 15 of its low 16 bits.
    const bool sign = (i >> (t.Bits - 1)) & 1;
    const int dql = t.Dqln[i] + (y >> 2);
    int dq;
    if (dql < 0) {
        dq = sign ? -32768 : 0;
    } else {
        const int dex = (dql >> 7) & 15;
        const int dqt = 128 + (dql & 127);
        const int m = (dqt << 7) >> (14 - dex);
        dq = sign ? m - 32768 : m;
    }

    const int sr = dq < 0 ? se - (dq & 0x3FFF) : se + dq;
    const int dqsez = sr - se + sez;

    // Adaptation.
    const int pk0 = dqsez < 0;
    const int mag = dq & 0x7FFF;

    const int ylint = s.yl >> 15;
    const int ylfrac = (s.yl >> 10) & 31;
    const int thr = ylint > 9 ? 31 << 10 : (32 + ylfrac) << ylint;
    const bool tr = s.td != 0 && mag > ((thr + (thr >> 1)) >> 1);

    const int yu = std::clamp(y + ((t.Wi[i] * 32 - y) >> 5), 544, 5120);
    s.yu = static_cast<std::int16_t>(yu);
    s.yl = s.yl + yu + ((-s.yl) >> 6);

    int a2p = 0;
    if (tr) {
        s.a[0] = s.a[1] = 0;
        for (auto& bk : s.b) bk = 0;
    } else {
        const int pks1 = pk0 ^ s.pk[0];
        a2p = s.a[1] - (s.a[1] >> 7);
        if (dqsez != 0) {
            const int fa1 = pks1 ? s.a[0] : -s.a[0];
            if (fa1 < -8191)
                a2p -= 256;
            else if (fa1 > 8191)
                a2p += 255;
            else
                a2p += fa1 >> 5;
            if (pk0 != s.pk[1])
                a2p = a2p <= -12160 ? -12288 : a2p >= 12416 ? 12288 : a2p - 128;
            else
                a2p = a2p <= -12416 ? -12288 : a2p >= 12160 ? 12288 : a2p + 128;
        }
        s.a[1] = static_cast<std::int16_t>(a2p);

        int a1 = s.a[0] - (s.a[0] >> 8);
        if (dqsez != 0) a1 += pks1 ? -192 : 192;
        const int a1ul = 15360 - a2p;
        s.a[0] = static_cast<std::int16_t>(std::clamp(a1, -a1ul, a1ul));

        for (int k = 0; k < 6; ++k) {
            int bk = s.b[k] - (s.b[k] >> 8);
            if (mag != 0) bk += (dq ^ s.dq[k]) >= 0 ? 128 : -128;
            s.b[k] = static_cast<std::int16_t>(bk);
        }
    }

    for (int k = 5; k > 0; --k) s.dq[k] = s.dq[k - 1];
    s.dq[0] = static_cast<std::int16_t>(FloatForm(static_cast<std::uint32_t>(mag)) -
                                        (dq < 0 ? 0x400 : 0));

    s.sr[1] = s.sr[0];
    int sr0;
    if (sr >= 0)
        sr0 = FloatForm(static_cast<std::uint32_t>(sr));
    else if (sr > -32768)
        sr0 = FloatForm(static_cast<std::uint32_t>(-sr)) - 0x400;
    else
        sr0 = -992;  // 0xFC20
    s.sr[0] = static_cast<std::int16_t>(sr0);

    s.pk[1] = s.pk[0];
    s.pk[0] = static_cast<std::int16_t>(pk0);
    s.td = tr ? 0 : a2p < -11776;

    const int fi = t.Fi[i];
    s.dms = static_cast<std::int16_t>(s.dms + ((fi - s.dms) >> 5));
    s.dml = static_cast<std::int16_t>(s.dml + (((fi << 2) - s.dml) >> 7));

    if (tr)
        s.ap = 256;
    else if (y >= 1536 && s.td == 0 && std::abs((s.dms << 2) - s.dml) < (s.dml >> 3))
        s.ap = static_cast<std::int16_t>(s.ap + ((-s.ap) >> 4));
    else
        s.ap = static_cast<std::int16_t>(s.ap + ((512 - s.ap) >> 4));

    return static_cast<std::int16_t>(std::clamp(sr, -8192, 8191) * 4);
}

}  // namespace

// The block loop computes the same step with the state in registers and without branches
// on the data: seven predictor products in one vector, the adaptation by selects.
namespace {

// The predictor's operands side by side, in the state's 16-bit forms: coefficients b0..b5,
// a2 against values dq0..dq5, sr1. The eighth lane is zero in both (fmult(0, 0) is 0): the
// product a1 x sr0 is on the longest chain from one step to the next and is computed apart.
struct LaneState {
    std::int16_t coef[8];
    std::int16_t val[8];
};

#if defined(__SSE2__)

class Lanes {
public:
    explicit Lanes(const LaneState& s)
        : coef_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.coef))),
          val_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.val))) {}

    void Store(LaneState& s) const {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s.coef), coef_);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s.val), val_);
    }

    int A2() const { return static_cast<std::int16_t>(_mm_extract_epi16(coef_, 6)); }

    // fmult on all lanes. The exponent of the magnitude comes from its conversion to float;
    // the final shift by wanexp is a multiplication by the float 2^wanexp, exact for an 8-bit
    // mantissa, and the truncation back to an integer.
    void Predict(int& sezi, int& sei) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i an = _mm_srai_epi16(coef_, 2);
        const __m128i ansign = _mm_srai_epi16(an, 15);
        const __m128i anmag =
            _mm_and_si128(_mm_sub_epi16(_mm_xor_si128(an, ansign), ansign), _mm_set1_epi16(0x1FFF));
        const __m128i srexp = _mm_and_si128(_mm_srli_epi16(val_, 6), _mm_set1_epi16(15));
        const __m128i srmant = _mm_and_si128(val_, _mm_set1_epi16(63));
        const __m128i negative = _mm_srai_epi16(_mm_xor_si128(an, val_), 15);

        auto half = [](__m128i mag32, __m128i exp32, __m128i mant32) {
            // 0.5 stands for a zero magnitude: exponent -1 and mantissa 32, as fmult has it.
            const __m128 af = _mm_max_ps(_mm_cvtepi32_ps(mag32), _mm_set1_ps(0.5f));
            const __m128i ab = _mm_castps_si128(af);
            // The six significant bits as a float in 32 ... 63.
            const __m128 anmant = _mm_castsi128_ps(_mm_or_si128(
                _mm_and_si128(ab, _mm_set1_epi32(0x007C0000)), _mm_set1_epi32(0x42000000)));
            const __m128 product = _mm_mul_ps(anmant, _mm_cvtepi32_ps(mant32));
            const __m128i wanmant = _mm_cvttps_epi32(
                _mm_mul_ps(_mm_add_ps(product, _mm_set1_ps(48.0f)), _mm_set1_ps(1.0f / 16)));
            // The biased exponent of anmag is anexp + 132; 2^wanexp has anexp + srexp - 13 + 127.
            const __m128i scale = _mm_slli_epi32(
                _mm_add_epi32(_mm_srli_epi32(ab, 23), _mm_sub_epi32(exp32, _mm_set1_epi32(18))),
                23);
            const __m128i shifted =
                _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(wanmant), _mm_castsi128_ps(scale)));
            return _mm_and_si128(shifted, _mm_set1_epi32(0x7FFF));
        };
        const __m128i lo = half(_mm_unpacklo_epi16(anmag, zero), _mm_unpacklo_epi16(srexp, zero),
                                _mm_unpacklo_epi16(srmant, zero));
        const __m128i hi = half(_mm_unpackhi_epi16(anmag, zero), _mm_unpackhi_epi16(srexp, zero),
                                _mm_unpackhi_epi16(srmant, zero));
        const __m128i product =
            _mm_sub_epi16(_mm_xor_si128(_mm_packs_epi32(lo, hi), negative), negative);

        // Pair sums: lanes 0+1, 2+3, 4+5 are the zeros, 6+7 the pole a2 x sr1.
        const __m128i pairs = _mm_madd_epi16(product, _mm_set1_epi16(1));
        const __m128i swapped = _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128i sums = _mm_add_epi32(pairs, swapped);  // 0+1 in lane 0, 2+3 in lane 2
        sezi = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(pairs, 8));
        sei = sezi + _mm_cvtsi128_si32(_mm_srli_si128(pairs, 12));
    }

    // b[k] = b[k] - (b[k] >> 8), plus 128 when dq and dq[k] agree in sign, else minus 128;
    // the step only when dq is not zero, everything zero on reset. Then a2, and the values
    // move along: dq0 and sr1 come in.
    void Adapt(int dqNegative, bool dqNonZero, bool reset, int a2, int dq0, int sr1) {
        const __m128i differ = _mm_xor_si128(_mm_srai_epi16(val_, 15),
                                             _mm_set1_epi16(static_cast<short>(-dqNegative)));
        const __m128i step = _mm_sub_epi16(_mm_xor_si128(_mm_set1_epi16(128), differ), differ);
        __m128i b = _mm_sub_epi16(coef_, _mm_srai_epi16(coef_, 8));
        b = _mm_add_epi16(
            b,
            _mm_and_si128(step, _mm_set1_epi16(static_cast<short>(-static_cast<int>(dqNonZero)))));
        b = _mm_andnot_si128(_mm_set1_epi16(static_cast<short>(-static_cast<int>(reset))), b);
        coef_ = _mm_insert_epi16(b, a2, 6);
        const __m128i moved = _mm_slli_si128(_mm_and_si128(val_, DqLanes()), 2);
        val_ = _mm_insert_epi16(_mm_insert_epi16(moved, dq0, 0), sr1, 6);
    }

private:
    static __m128i DqLanes() { return _mm_set_epi16(0, 0, 0, -1, -1, -1, -1, -1); }

    __m128i coef_;
    __m128i val_;
};

#else

class Lanes {
public:
    explicit Lanes(const LaneState& s) : s_(s) {}
    void Store(LaneState& s) const { s = s_; }
    int A2() const { return s_.coef[6]; }

    void Predict(int& sezi, int& sei) const {
        sezi = 0;
        for (int k = 0; k < 6; ++k) sezi += FMult(s_.coef[k] >> 2, s_.val[k]);
        sei = sezi + FMult(s_.coef[6] >> 2, s_.val[6]);
    }

    void Adapt(int dqNegative, bool dqNonZero, bool reset, int a2, int dq0, int sr1) {
        for (int k = 0; k < 6; ++k) {
            int bk = s_.coef[k] - (s_.coef[k] >> 8);
            if (dqNonZero) bk += (s_.val[k] < 0) == (dqNegative != 0) ? 128 : -128;
            s_.coef[k] = static_cast<std::int16_t>(reset ? 0 : bk);
        }
        s_.coef[6] = static_cast<std::int16_t>(a2);
        for (int k = 5; k > 0; --k) s_.val[k] = s_.val[k - 1];
        s_.val[0] = static_cast<std::int16_t>(dq0);
        s_.val[6] = static_cast<std::int16_t>(sr1);
    }

private:
    LaneState s_;
};

#endif

// Floating form of a magnitude without a branch on it.
inline int FloatFormOf(int mag) {
    const auto u = static_cast<std::uint32_t>(mag);
    const int e = Exponent(u);
    const int mant = static_cast<int>((u << 6) >> e);
    return (e << 6) + (mag == 0 ? 32 : mant);
}

}  // namespace

void DecodeRun(const Tables& t, DecoderState& state, const std::uint8_t* data, std::size_t first,
               std::size_t count, std::int16_t* out) {
    LaneState initial{};
    for (int k = 0; k < 6; ++k) {
        initial.coef[k] = state.b[k];
        initial.val[k] = state.dq[k];
    }
    initial.coef[6] = state.a[1];
    initial.val[6] = state.sr[1];
    Lanes lanes(initial);
    int a1 = state.a[0], sr0 = state.sr[0];
    int yl = state.yl, yu = state.yu, dms = state.dms, dml = state.dml, ap = state.ap;
    int pkPrev = state.pk[0], pkPrev2 = state.pk[1], td = state.td;

    const auto bits = static_cast<unsigned>(t.Bits);
    for (std::size_t j = first; j < first + count; ++j) {
        const auto i = ReadCode(data, j, bits);

        int sezi, sei;
        lanes.Predict(sezi, sei);
        const int sez = sezi >> 1;
        const int se = (sei + FMult(a1 >> 2, sr0)) >> 1;

        const int ylow = yl >> 6;
        const int d = yu - ylow;
        const int mixed = ylow + ((d * (ap >> 2) + ((d >> 31) & 63)) >> 6);
        const int y = ap >= 256 ? yu : mixed;

        // The magnitude of dq is m; its sign is the code's sign bit, also for m = 0.
        const int negative = static_cast<int>(i >> (bits - 1));
        const int dql = t.Dqln[i] + (y >> 2);
        const int dqlPos = std::max(dql, 0);
        const int dex = (dqlPos >> 7) & 15;
        const int m = dql < 0 ? 0 : ((128 + (dqlPos & 127)) << 7) >> (14 - dex);
        const int signedDq = (m ^ -negative) + negative;
        const int sr = se + signedDq;
        const int dqsez = sez + signedDq;

        const int pk0 = dqsez < 0;
        const int ylint = yl >> 15;
        const int thr = ylint > 9 ? 31 << 10 : (32 + ((yl >> 10) & 31)) << ylint;
        const bool tr = (td != 0) & (m > ((thr + (thr >> 1)) >> 1));

        yu = std::clamp(y + ((t.Wi[i] * 32 - y) >> 5), 544, 5120);
        yl = yl + yu + ((-yl) >> 6);

        // The poles move when dqsez is not zero: computed either way and selected.
        const bool moved = dqsez != 0;
        const int pks1 = pk0 ^ pkPrev;
        const int a2 = lanes.A2();
        const int a2decayed = a2 - (a2 >> 7);
        const int fa1 = (a1 ^ (pks1 - 1)) + (1 - pks1);  // a1 when pks1, else -a1
        const int a2moved =
            std::clamp(a2decayed + std::clamp(fa1 >> 5, -256, 255) + 128 - ((pk0 ^ pkPrev2) << 8),
                       -12288, 12288);
        const int a2p = moved ? a2moved : a2decayed;
        const int a1ul = 15360 - a2p;
        const int a1step = moved ? 192 - (pks1 << 8) - (pks1 << 7) : 0;
        const int a1p = std::clamp(a1 - (a1 >> 8) + a1step, -a1ul, a1ul);
        a1 = tr ? 0 : a1p;

        lanes.Adapt(negative, m != 0, tr, tr ? 0 : a2p, FloatFormOf(m) - (negative << 10), sr0);
        const int srForm = FloatFormOf(std::abs(sr)) - (sr < 0 ? 0x400 : 0);
        sr0 = static_cast<std::int16_t>(sr <= -32768 ? -992 : srForm);

        pkPrev2 = pkPrev;
        pkPrev = pk0;
        td = !tr & (a2p < -11776);

        const int fi = t.Fi[i];
        dms = static_cast<std::int16_t>(dms + ((fi - dms) >> 5));
        dml = static_cast<std::int16_t>(dml + (((fi << 2) - dml) >> 7));
        const bool slow = (y >= 1536) & (td == 0) & (std::abs((dms << 2) - dml) < (dml >> 3));
        ap = tr ? 256 : ap + (slow ? (-ap) >> 4 : (512 - ap) >> 4);

        *out++ = static_cast<std::int16_t>(std::clamp(sr, -8192, 8191) * 4);
    }

    LaneState final{};
    lanes.Store(final);
    for (int k = 0; k < 6; ++k) {
        state.b[k] = final.coef[k];
        state.dq[k] = final.val[k];
    }
    state.a[1] = final.coef[6];
    state.a[0] = static_cast<std::int16_t>(a1);
    state.sr[1] = final.val[6];
    state.sr[0] = static_cast<std::int16_t>(sr0);
    state.yl = yl;
    state.yu = static_cast<std::int16_t>(yu);
    state.dms = static_cast<std::int16_t>(dms);
    state.dml = static_cast<std::int16_t>(dml);
    state.ap = static_cast<std::int16_t>(ap);
    state.pk[0] = static_cast<std::int16_t>(pkPrev);
    state.pk[1] = static_cast<std::int16_t>(pkPrev2);
    state.td = static_cast<std::int16_t>(td);
}

}  // namespace g726

void InitDecoderState(DecoderState& s) {
    s = {};
    s.yl = 34816;
    s.yu = 544;
    s.sr[0] = s.sr[1] = 32;
    for (auto& d : s.dq) d = 32;
}

std::int16_t Decode4Bit(int code, DecoderState& state) {
    return g726::Step<g726::ScalarPredictor>(g726::Rate32, state, code & 15);
}

std::int16_t Decode2BitCcitt(int code, DecoderState& state) {
    return g726::Step<g726::ScalarPredictor>(g726::Rate16, state, code & 3);
}

std::int16_t Decode2BitOwn(int code, DecoderState& state) {
    return g726::Step<g726::ScalarPredictor>(g726::Own2Bit, state, code & 3);
}

}  // namespace kv
