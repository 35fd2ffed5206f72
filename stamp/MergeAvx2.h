// The AVX2 width of the plain mix (see MixBytes.h), built where the compiler can target AVX2.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#define VS_HAVE_AVX2_MIX 1
// Mixes the whole 32-byte vectors at the start of a run; returns how many bytes it mixed.
size_t MixBytesAvx2(uint8_t* p, const uint8_t* w, size_t bytes, unsigned keep, unsigned take);
// The keyed mix 32 pixels at a time (see blendRowKeyed in Merge.cpp); returns how many pixels it did.
int MixKeyedAvx2(uint8_t* p, const uint8_t* w, int width, unsigned keep, unsigned take, uint32_t key);
#endif
