// The plain mix p = (keep * p + take * w) div 10 over whole vectors, written
// once for every vector width. V names the width's instructions (SSE2 in
// Merge.cpp, AVX2 in MergeAvx2.cpp, each in its own unnamed namespace so the
// two never share an instantiation). All terms are non-negative and at most
// 2550, where (s * 52429) >> 19 equals s div 10 exactly, so the vectors give
// the bytes of the division.
#pragma once

#include <cstddef>
#include <cstdint>

template <class V> class TMixer
{
public:
    using Vec = typename V::Vec;

    TMixer(unsigned keep, unsigned take)
        : zero_(V::Zero())
        , keep_(V::Set16(keep))
        , take_(V::Set16(take))
        , magic_(V::Set16(52429))
    {
    }

    Vec operator()(Vec p, Vec w) const
    {
        // unpack and pack work within 128-bit lanes, so the bytes come back in order.
        const Vec lo
            = V::Add16(V::Mul16(V::UnpackLo8(p, zero_), keep_), V::Mul16(V::UnpackLo8(w, zero_), take_));
        const Vec hi
            = V::Add16(V::Mul16(V::UnpackHi8(p, zero_), keep_), V::Mul16(V::UnpackHi8(w, zero_), take_));
        return V::Pack16(V::Div8(V::MulHi16(lo, magic_)), V::Div8(V::MulHi16(hi, magic_)));
    }

private:
    Vec zero_, keep_, take_, magic_;
};

// Mixes the whole vectors at the start of a run; returns how many bytes it mixed.
template <class V> size_t MixVectors(uint8_t* p, const uint8_t* w, size_t bytes, unsigned keep, unsigned take)
{
    const TMixer<V> mix(keep, take);
    constexpr size_t kWidth = sizeof(typename V::Vec);
    size_t i = 0;
    for (; i + kWidth <= bytes; i += kWidth)
        V::Store(p + i, mix(V::Load(p + i), V::Load(w + i)));
    return i;
}

// The instructions of one width, for the vector type Vec and its intrinsic
// prefix and load/store suffix (_mm/si128, _mm256/si256).
#define VS_MIX_LANES(Name, VecType, P, SI)                                                                   \
    struct Name {                                                                                            \
        using Vec = VecType;                                                                                 \
        static Vec Zero() { return P##_setzero_##SI(); }                                                     \
        static Vec Set16(unsigned v) { return P##_set1_epi16(static_cast<short>(v)); }                       \
        static Vec Load(const uint8_t* a) { return P##_loadu_##SI(reinterpret_cast<const Vec*>(a)); }        \
        static void Store(uint8_t* a, Vec v) { P##_storeu_##SI(reinterpret_cast<Vec*>(a), v); }              \
        static Vec UnpackLo8(Vec a, Vec b) { return P##_unpacklo_epi8(a, b); }                               \
        static Vec UnpackHi8(Vec a, Vec b) { return P##_unpackhi_epi8(a, b); }                               \
        static Vec Add16(Vec a, Vec b) { return P##_add_epi16(a, b); }                                       \
        static Vec Mul16(Vec a, Vec b) { return P##_mullo_epi16(a, b); }                                     \
        static Vec MulHi16(Vec a, Vec b) { return P##_mulhi_epu16(a, b); }                                   \
        static Vec Div8(Vec a) { return P##_srli_epi16(a, 3); }                                              \
        static Vec Pack16(Vec a, Vec b) { return P##_packus_epi16(a, b); }                                   \
    }
