// Small text helpers in the manner of the platform's run-time library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Upper-case hexadecimal with at least `digits` digits (two's complement for negatives).
std::string IntToHex(int64_t value, int digits);

// The path with its extension replaced by `extension` (which includes the dot);
// a name without an extension gets one appended.
std::string ChangeFileExt(const std::string& path, const std::string& extension);

// The extension of a path without its dot ("" when it has none).
std::string ExtractFileExtNoDot(const std::string& path);

std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);

// The text with control characters written as \xNN (C0, DEL and the
// UTF-8 forms of C1), so that a name from a file cannot drive a terminal.
std::string EscapeControls(std::string_view text);

// Round half to even, as the platform's Round does in the default rounding mode.
long long RoundHalfEven(long double value);
