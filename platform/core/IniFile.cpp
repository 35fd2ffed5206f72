#include "platform/core/IniFile.h"

#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string_view Trim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The lines of a file's text, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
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
size_t FindSection(const std::vector<std::string_view>& lines, std::string_view section)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i]);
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

// Closes a descriptor when it goes out of scope.
class TFd
{
public:
    explicit TFd(int fd)
        : fd_(fd)
    {
    }
    ~TFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads at most maxBytes + 1 bytes, so the caller can tell a file too large.
bool ReadUpTo(const std::string& fileName, size_t maxBytes, std::string& text)
{
    TFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return false;
    text.clear();
    char buffer[16384];
    while (text.size() <= maxBytes) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    if (text.size() > maxBytes + 1)
        text.resize(maxBytes + 1);
    return true;
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Replaces the file's content as one step: a new file beside it, renamed
// over it, so that a failure half way never leaves half a file. `existing`
// is the old file's status, or null when there is none.
bool ReplaceFile(const std::string& target, const std::string& text, const struct stat* existing)
{
    static std::atomic<unsigned> counter { 0 };
    const std::string dir = DirectoryOf(target);
    const std::string temp = dir + "/." + target.substr(target.find_last_of('/') + 1) + ".tmp"
        + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    TFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.Get() < 0) {
        // A folder that refuses new files may still hold a writable file:
        // then write that file in place, as the profile functions would.
        if (existing == nullptr)
            return false;
        TFd inPlace(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        return inPlace.Get() >= 0 && WriteAll(inPlace.Get(), text) && inPlace.Close();
    }
    bool ok = WriteAll(fd.Get(), text) && ::fsync(fd.Get()) == 0;
    if (ok && existing != nullptr) {
        // Keep the file's permissions and, where allowed, its owner.
        ok = ::fchmod(fd.Get(), existing->st_mode & 07777) == 0;
        if (ok && (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()))
            (void)!::fchown(fd.Get(), existing->st_uid, existing->st_gid);
    }
    ok = fd.Close() && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

} // namespace

bool FindIniValue(std::string_view text, std::string_view section, std::string_view ident, std::string& value)
{
    const auto lines = SplitLines(text);
    for (size_t i = FindSection(lines, section) + 1; i < lines.size(); ++i) {
        if (SectionName(lines[i]))
            break;
        const auto key = KeyLine(lines[i]);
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
    const auto lines = SplitLines(text);
    // Keep the file's own line ends.
    const size_t firstEnd = text.find('\n');
    const std::string_view eol
        = firstEnd != std::string_view::npos && firstEnd > 0 && text[firstEnd - 1] == '\r' ? "\r\n" : "\n";

    std::vector<std::string> out(lines.begin(), lines.end());
    const std::string keyLine = std::string(ident) + "=" + std::string(value);
    const size_t header = FindSection(lines, section);
    if (header == lines.size()) {
        bool hasContent = false;
        for (const auto line : lines)
            hasContent = hasContent || !Trim(line).empty();
        while (!out.empty() && Trim(out.back()).empty())
            out.pop_back();
        if (hasContent)
            out.emplace_back();
        out.push_back("[" + std::string(section) + "]");
        out.push_back(keyLine);
    } else {
        size_t last = header; // the section's last line that is not blank
        size_t found = lines.size();
        for (size_t i = header + 1; i < lines.size() && !SectionName(lines[i]); ++i) {
            if (!Trim(lines[i]).empty())
                last = i;
            const auto key = KeyLine(lines[i]);
            if (key && found == lines.size() && SameText(key->Key, ident))
                found = i;
        }
        if (found != lines.size())
            out[found] = std::string(KeyLine(lines[found])->Key) + "=" + std::string(value);
        else
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(last + 1), keyLine);
    }

    std::string result;
    for (const auto& line : out) {
        result += line;
        result += eol;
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
    std::string target = FileName();
    std::string text;
    struct stat st {
    };
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        // A file without any write permission is read-only for everyone, the
        // superuser too; its content must be read whole or it would be lost.
        if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0)
            refuse();
        if (TFd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC)); probe.Get() < 0)
            refuse();
        if (!ReadUpTo(target, MaxFileSize, text) || text.size() > MaxFileSize)
            refuse();
        // Through a symbolic link the file it points to is rewritten.
        char* real = ::realpath(target.c_str(), nullptr);
        if (real == nullptr)
            refuse();
        target = real;
        std::free(real);
    }
    if (!ReplaceFile(target, SetIniValue(text, section, ident, value), exists ? &st : nullptr))
        refuse();
}
