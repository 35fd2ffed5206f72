/*
 * Formats, compares and converts short texts, and rounds numbers. The functions keep no state
 * between calls and return new values. Case conversion works byte by byte through the C library,
 * so it follows the current C locale.
 */
#include "platform/core/SysUtils.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures. It uses up its argument list, hence the copy; the second pass
    // writes with args and needs one more byte for the closing NUL.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        out.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return out;
}

// Digits are put in front from the lowest up, then padded: 255 with 4 digits gives 00FF, and -1
// gives FFFFFFFF. A value below INT32_MIN shows all 64 bits. The do loop gives 0 its one digit.
std::string IntToHex(int64_t value, int digits)
{
    static const char hex[] = "0123456789ABCDEF";
    // Negative 32-bit values show as their 32-bit pattern, as colour values do.
    uint64_t bits
        = value < 0 && value >= INT32_MIN ? static_cast<uint32_t>(value) : static_cast<uint64_t>(value);
    std::string out;
    do {
        out.insert(out.begin(), hex[bits & 0xF]);
        bits >>= 4;
    } while (bits != 0);
    while (static_cast<int>(out.size()) < digits)
        out.insert(out.begin(), '0');
    return out;
}

// A dot counts only after the last slash: "a.b/c" has no extension, while "x.tar.gz" has "gz".
static size_t extensionDot(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string::npos;
    return dot;
}

std::string ChangeFileExt(const std::string& path, const std::string& extension)
{
    const size_t dot = extensionDot(path);
    return (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
}

std::string ExtractFileExtNoDot(const std::string& path)
{
    const size_t dot = extensionDot(path);
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string LowerCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string UpperCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && LowerCase(a) == LowerCase(b);
}

long long RoundHalfEven(long double value)
{
    // nearbyintl follows the current rounding mode; in the default one 2.5 gives 2 and 3.5 gives
    // 4.
    return static_cast<long long>(std::nearbyintl(value));
}

std::string EscapeControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls are C2 80 to C2 9F in UTF-8, and the mask 0xE0 tests for that second-byte
        // range. C2 85 is escaped as a pair, while C2 A9 passes through unchanged.
        const bool c1
            = c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        if (c < 0x20 || c == 0x7F || c1) {
            out += Format("\\x%02x", c);
            if (c1)
                out += Format("\\x%02x", static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
