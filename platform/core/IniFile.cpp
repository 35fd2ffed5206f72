#include "platform/core/IniFile.h"

#include "platform/core/AtomicFile.h"

#include "platform/core/Exception.h"
#include "platform/core/Streams.h"
#include "platform/core/SysUtils.h"

#include <cerrno>
#include <cstdint>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string_view Trim(std::string_view s)
{
    // Stray carriage returns are blanks too, whatever line ends the file uses.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// One line of a file's text and the line end that follows it ("\n",
// "\r\n" or nothing at the end of the text). A rewrite gives every line it
// does not change back byte for byte, so no line can change its meaning.
struct TLine {
    std::string_view Text;
    std::string_view End;
};

std::vector<TLine> SplitLines(std::string_view text)
{
    std::vector<TLine> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        std::string_view eol = end == std::string_view::npos ? std::string_view() : text.substr(end, 1);
        // A carriage return ends a line only before "\n"; at the very end of
        // the text it stays in the line (a blank to the parser).
        if (!eol.empty() && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            eol = text.substr(line.size(), 2);
        }
        lines.push_back({ line, eol });
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// "[name]" (a missing "]" ends the name at the line's end).
std::optional<std::string_view> SectionName(std::string_view line)
{
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    return Trim(line.substr(0, line.find(']')));
}

struct TKeyLine {
    std::string_view Key;
    std::string_view Value;
};

// "key = value"; comment lines (";") and lines without "=" or key hold no key.
std::optional<TKeyLine> KeyLine(std::string_view line)
{
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '[')
        return std::nullopt;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    TKeyLine key { Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)) };
    if (key.Key.empty())
        return std::nullopt;
    return key;
}

// Index of the first header line of `section`, or lines.size().
size_t FindSection(const std::vector<TLine>& lines, std::string_view section)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i].Text);
        if (name && SameText(*name, section))
            return i;
    }
    return lines.size();
}

bool ParseDecimal(std::string_view s, int& out)
{
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return false;
    int64_t value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        if (value > int64_t { INT32_MAX } + 1)
            return false;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return false;
    out = static_cast<int>(value);
    return true;
}

// Up to 32 bits of hexadecimal; the bits are the integer's two's complement,
// so "0xFFFFFFFF" is -1.
bool ParseHex(std::string_view s, int& out)
{
    if (s.empty())
        return false;
    uint64_t value = 0;
    for (const char c : s) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > UINT32_MAX)
            return false;
    }
    out = static_cast<int>(static_cast<uint32_t>(value));
    return true;
}

// Reads at most maxBytes + 1 bytes, so the caller can tell a file too large.
bool ReadUpTo(const std::string& fileName, size_t maxBytes, std::string& text)
{
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
        text.clear();
        char buffer[16384];
        while (text.size() <= maxBytes) {
            const int64_t n = file.Read(buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
    } catch (const EStreamError&) {
        return false;
    }
    if (text.size() > maxBytes + 1)
        text.resize(maxBytes + 1);
    return true;
}

} // namespace

bool FindIniValue(std::string_view text, std::string_view section, std::string_view ident, std::string& value)
{
    const auto lines = SplitLines(text);
    for (size_t i = FindSection(lines, section) + 1; i < lines.size(); ++i) {
        if (SectionName(lines[i].Text))
            break;
        const auto key = KeyLine(lines[i].Text);
        if (!key || !SameText(key->Key, ident))
            continue;
        std::string_view v = key->Value;
        // The profile functions drop one pair of quotes around a value.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        value.assign(v.substr(0, TIniFile::MaxValueLength));
        return true;
    }
    return false;
}

std::string SetIniValue(
    std::string_view text, std::string_view section, std::string_view ident, std::string_view value)
{
    auto lines = SplitLines(text);
    // New lines take the file's first line end.
    const std::string_view eol = !lines.empty() && lines.front().End.size() == 2 ? "\r\n" : "\n";
    const std::string keyLine = std::string(ident) + "=" + std::string(value);
    std::string changed; // the text of the replaced key line
    std::vector<std::string> added;
    size_t at = lines.size(); // lines from `added` go before this one

    const size_t header = FindSection(lines, section);
    if (header == lines.size()) {
        bool hasContent = false;
        for (const auto& line : lines)
            hasContent = hasContent || !Trim(line.Text).empty();
        while (!lines.empty() && Trim(lines.back().Text).empty())
            lines.pop_back();
        at = lines.size();
        if (hasContent)
            added.emplace_back();
        added.push_back("[" + std::string(section) + "]");
        added.push_back(keyLine);
    } else {
        size_t last = header; // the section's last line that is not blank
        size_t found = lines.size();
        for (size_t i = header + 1; i < lines.size() && !SectionName(lines[i].Text); ++i) {
            if (!Trim(lines[i].Text).empty())
                last = i;
            const auto key = KeyLine(lines[i].Text);
            if (key && found == lines.size() && SameText(key->Key, ident))
                found = i;
        }
        if (found != lines.size()) {
            changed = std::string(KeyLine(lines[found].Text)->Key) + "=" + std::string(value);
            lines[found].Text = changed;
        } else {
            at = last + 1;
            added.push_back(keyLine);
        }
    }

    std::string result;
    const auto put = [&](std::string_view line, std::string_view end) {
        result += line;
        result += end;
    };
    for (size_t i = 0; i <= lines.size(); ++i) {
        if (i == at)
            for (const auto& line : added)
                put(line, eol);
        if (i == lines.size())
            break;
        // A line that had no end (the text's last) needs one when more follows.
        const bool more = i + 1 < lines.size() || (!added.empty() && at > i);
        put(lines[i].Text, lines[i].End.empty() && more ? eol : lines[i].End);
    }
    return result;
}

int TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident, int defaultValue) const
{
    const std::string text = ReadString(section, ident, "");
    int value = defaultValue;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const bool ok = hex ? ParseHex(std::string_view(text).substr(2), value) : ParseDecimal(text, value);
    return ok ? value : defaultValue;
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident, int value)
{
    WriteString(section, ident, std::to_string(value));
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident, bool defaultValue) const
{
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value)
{
    WriteString(section, ident, value ? "1" : "0");
}

std::string TIniFile::ReadString(
    const std::string& section, const std::string& ident, const std::string& defaultValue) const
{
    std::string text;
    if (!ReadUpTo(FileName(), MaxFileSize, text))
        return defaultValue;
    if (text.size() > MaxFileSize)
        text.resize(MaxFileSize);
    std::string value;
    return FindIniValue(text, section, ident, value) ? value : defaultValue;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value)
{
    const auto refuse = [this] { throw EIniFileException(Format(msg::UnableToWrite, FileName().c_str())); };
    std::string text;
    struct stat st {
    };
    // The old content must be read whole, or it would be lost.
    if (::stat(FileName().c_str(), &st) == 0
        && (!S_ISREG(st.st_mode) || !ReadUpTo(FileName(), MaxFileSize, text) || text.size() > MaxFileSize))
        refuse();
    const std::string updated = SetIniValue(text, section, ident, value);
    try {
        // Never rewritten in place: a write that fails half way would leave half a file.
        WriteFileAtomically(FileName(),
            std::span(reinterpret_cast<const uint8_t*>(updated.data()), updated.size()), TReplace::IfWritable,
            TLinks::FollowOwn);
    } catch (const Exception&) {
        refuse();
    }
}
