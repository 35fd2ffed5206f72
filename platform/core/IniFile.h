// INI files with the rules of the system's profile functions: "[Section]"
// header lines, "Key=Value" lines below them; section and key names match
// without regard to case; a key written again keeps its line, a new key goes
// to the end of its section, and the first write creates the file and the
// section. Every write goes to the file at once, so keys written before a
// failing write stay written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TCustomIniFile
{
public:
    explicit TCustomIniFile(std::string fileName)
        : fileName_(std::move(fileName))
    {
    }
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }

    // Never fails: a missing file, section or key gives `defaultValue`.
    virtual std::string ReadString(
        const std::string& section, const std::string& ident, const std::string& defaultValue) const = 0;
    // Raises EIniFileException "Unable to write to <file name>" when the system refuses.
    virtual void WriteString(const std::string& section, const std::string& ident, const std::string& value)
        = 0;

    // Decimal with an optional sign, or hexadecimal after "0x"/"0X"; any other
    // text (the empty one too) gives `defaultValue`.
    int ReadInteger(const std::string& section, const std::string& ident, int defaultValue) const;
    void WriteInteger(const std::string& section, const std::string& ident, int value);
    // Any integer other than 0 is true.
    bool ReadBool(const std::string& section, const std::string& ident, bool defaultValue) const;
    // "1" or "0".
    void WriteBool(const std::string& section, const std::string& ident, bool value);

private:
    std::string fileName_;
};

class TIniFile : public TCustomIniFile
{
public:
    // The longest value text a read gives; longer values are cut.
    static constexpr size_t MaxValueLength = 2047;
    // A sane options file is a few hundred bytes. Reads look at no more than
    // this; a larger file is left alone by writes rather than cut short.
    static constexpr size_t MaxFileSize = 1 << 20;

    using TCustomIniFile::TCustomIniFile;

    std::string ReadString(
        const std::string& section, const std::string& ident, const std::string& defaultValue) const override;
    void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
};

// The lookup of TIniFile on a file's text, open for tests and fuzzing:
// true and the value (quotes around it removed, cut to MaxValueLength) when
// the key exists in the section.
bool FindIniValue(
    std::string_view text, std::string_view section, std::string_view ident, std::string& value);
// The text with `ident` set to `value` in `section`, by the rules above.
std::string SetIniValue(
    std::string_view text, std::string_view section, std::string_view ident, std::string_view value);
