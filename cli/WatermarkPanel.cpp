/*
 * Gives the windowless panel its property table and reads watermark files into it or as raw bytes.
 * Both readers open the file and run the persistence code inside one wrapper that rewords bzip2
 * errors. The signature check stands apart and looks only at the first bytes.
 */
#include "cli/WatermarkPanel.h"

#include "persist/BZip2Streams.h"
#include "persist/ComponentStream.h"
#include "persist/persistit.h"
#include "platform/core/Exception.h"
#include "platform/core/Streams.h"
#include "platform/core/SysUtils.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

TWatermarkPanel::TWatermarkPanel()
    : TComponent(nullptr)
{
    SetName("PicPanel1");
}

const TPropertyTable& TWatermarkPanel::PublishedProperties() const
{
    // Built once and shared by all panels, so the callback finds its panel through the component
    // it is given, not through a capture.
    static const TPropertyTable table = MakePanelProperties(
        ValuesAccess<TWatermarkPanel>([](TComponent& c, const TPropInfo& info, const TPropValue& value) {
            if (const auto& told = static_cast<TWatermarkPanel&>(c).OnAssigned)
                told(info, value);
        }));
    return table;
}

namespace
{

// The desktop program reports the bzip2 library's failures by their code
// ("error -1"); a script's user is told what the code means.
template <class F> auto ExplainingBZip2(F read)
{
    try {
        return read();
    } catch (const EBZDecompressionError& e) {
        int code = 0;
        // The message's own format serves as the scan pattern to get the code back: "error -1"
        // yields -1, which is BZ_SEQUENCE_ERROR. Text that does not match is rethrown unchanged.
        if (std::sscanf(e.Message.c_str(), msg::BZip2ErrorCode, &code) != 1)
            throw;
        const char* why = code == BZ_SEQUENCE_ERROR
            ? "its bzip2 stream is followed by more data, such as a second stream"
            : code == BZ_DATA_ERROR       ? "its bzip2 data is damaged"
            : code == BZ_DATA_ERROR_MAGIC ? "its bzip2 data has no bzip2 signature"
                                          : nullptr;
        // Codes without an explanation keep their original exception.
        if (why == nullptr)
            throw;
        throw EBZDecompressionError(
            Format("The watermark file cannot be read: %s (bzip2 error %d)", why, code));
    }
}

} // namespace

std::vector<uint8_t> ReadWatermarkStream(const std::string& fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    return ExplainingBZip2([&] { return ReadWatermarkContent(file); });
}

void LoadWatermarkFile(const std::string& fileName, TWatermarkPanel& panel)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    ExplainingBZip2([&] { ReadWatermarkFile(file, panel); });
}

bool LooksLikeWatermarkFile(const std::string& fileName)
{
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
        char magic[4] = {};
        const int64_t got = file.Read(magic, 4);
        // Three bytes settle "BZh", but "TPF0" needs all four, so a shorter read cannot match it.
        return (got >= 3 && std::memcmp(magic, "BZh", 3) == 0)
            || (got == 4 && std::memcmp(magic, "TPF0", 4) == 0);
    } catch (const Exception&) {
        // A file that cannot be opened or read is simply not recognised, which leaves the error to
        // whoever loads it next.
        return false;
    }
}
