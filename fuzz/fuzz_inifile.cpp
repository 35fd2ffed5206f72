// Options files as the options store reads and rewrites them: any text must
// be read without fault, and a key written into it must read back as written.
#include "platform/core/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace
{

const char* const kKeys[] = { "Filter", "Merge", "Color", "Position", "Hotkey", "OpenAs", "Margin", "Cross" };

// An options file held in memory, to reach the integer rules without files.
class TTextIni : public TCustomIniFile
{
public:
    explicit TTextIni(std::string text)
        : TCustomIniFile("fuzz.ini")
        , text_(std::move(text))
    {
    }
    std::string ReadString(
        const std::string& section, const std::string& ident, const std::string& defaultValue) const override
    {
        std::string value;
        return FindIniValue(text_, section, ident, value) ? value : defaultValue;
    }
    void WriteString(const std::string& section, const std::string& ident, const std::string& value) override
    {
        text_ = SetIniValue(text_, section, ident, value);
    }

private:
    std::string text_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* key = kKeys[data[0] % 8];
    TTextIni ini(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    for (const char* k : kKeys) {
        (void)ini.ReadInteger("Options", k, 7);
        (void)ini.ReadString("Options", k, "CTRL+F12");
    }
    ini.WriteInteger("Options", key, -12345);
    if (ini.ReadInteger("Options", key, 0) != -12345)
        __builtin_trap();
    ini.WriteString("Options", key, "Ctrl+F12");
    if (ini.ReadString("Options", key, "") != "Ctrl+F12")
        __builtin_trap();
    return 0;
}
