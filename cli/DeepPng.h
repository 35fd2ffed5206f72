// PNG pictures of 16 bits a sample read into a 16-bit QImage, so their depth
// survives a stamp. libpng's complaints become the error's words; its own
// handler would print them on standard error.
#pragma once

#include <QImage>

#include <cstdint>
#include <span>

// The picture as stored (RGBX64 or, with alpha, RGBA64).
QImage DecodeDeepPng(std::span<const uint8_t> file);
