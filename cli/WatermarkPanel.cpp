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

const char* const kPictureStyleNames[6]
    = { "ppCentre", "ppTile", "ppStretch", "ppNormal", "ppProportional", "ppOffset" };

TWatermarkPanel::TWatermarkPanel()
    : TComponent(nullptr)
{
    SetName("PicPanel1");
}

void TWatermarkPanel::Design()
{
    Left = 80;
    Top = 56;
    Width = 265;
    Height = 65;
    AutoSize = false;
    TabOrder = 0;
    OffsetX = 0;
    OffsetY = 0;
    Picture_Style = wsProportional;
    Frame = false;
    Frame_Color = clRed;
}

namespace
{

TWatermarkPanel& Panel(TComponent& c)
{
    return static_cast<TWatermarkPanel&>(c);
}

const TWatermarkPanel& Panel(const TComponent& c)
{
    return static_cast<const TWatermarkPanel&>(c);
}

// The value as a 32-bit integer, as the panel's integer properties take it.
int64_t IntegerOf(const TPropValue& value, int64_t min = std::numeric_limits<int32_t>::min(),
    int64_t max = std::numeric_limits<int32_t>::max())
{
    const auto* v = std::get_if<int64_t>(&value);
    if (v == nullptr || *v < min || *v > max)
        throw EPropertyError(msg::InvalidPropertyValue);
    return *v;
}

void Assigned(TComponent& c, const TPropInfo& info, const TPropValue& value)
{
    if (Panel(c).OnAssigned)
        Panel(c).OnAssigned(info, value);
}

// An integer-valued property on a field of the panel; `min`..`max` is what
// the field can hold.
template <class T>
TPropInfo FieldProp(const char* name, TPropKind kind, T TWatermarkPanel::*field,
    std::optional<int64_t> defaultValue, int64_t min, int64_t max)
{
    TPropInfo p;
    p.name = name;
    p.kind = kind;
    p.defaultValue = defaultValue;
    p.get = [field](const TComponent& c) -> TPropValue { return static_cast<int64_t>(Panel(c).*field); };
    p.set = [field, min, max, name = p.name](TComponent& c, const TPropValue& v) {
        Panel(c).*field = static_cast<T>(IntegerOf(v, min, max));
        Assigned(c, *FindProperty(Panel(c).PublishedProperties(), name), v);
    };
    return p;
}

TPropInfo IntegerProp(
    const char* name, int32_t TWatermarkPanel::*field, std::optional<int64_t> defaultValue = std::nullopt)
{
    return FieldProp(name, TPropKind::Integer, field, defaultValue, std::numeric_limits<int32_t>::min(),
        std::numeric_limits<int32_t>::max());
}

TPropInfo BooleanProp(
    const char* name, bool TWatermarkPanel::*field, std::optional<int64_t> defaultValue = std::nullopt)
{
    return FieldProp(name, TPropKind::Boolean, field, defaultValue, 0, 1);
}

TPropertyTable MakeWatermarkProperties()
{
    TPropertyTable t;
    t.push_back(IntegerProp("Left", &TWatermarkPanel::Left));
    t.push_back(IntegerProp("Top", &TWatermarkPanel::Top));
    t.push_back(IntegerProp("Width", &TWatermarkPanel::Width));
    t.push_back(IntegerProp("Height", &TWatermarkPanel::Height));
    t.push_back(FieldProp("Cursor", TPropKind::Cursor, &TWatermarkPanel::Cursor, int64_t { crDefault },
        std::numeric_limits<TCursor>::min(), std::numeric_limits<TCursor>::max()));
    t.push_back(BooleanProp("AutoSize", &TWatermarkPanel::AutoSize));
    t.push_back(IntegerProp("TabOrder", &TWatermarkPanel::TabOrder, -1));
    t.push_back(IntegerProp("OffsetX", &TWatermarkPanel::OffsetX));
    t.push_back(IntegerProp("OffsetY", &TWatermarkPanel::OffsetY));

    t.push_back(PictureDataProperty([](const TComponent& c) -> const TPicture& { return Panel(c).Picture; },
        [](TComponent& c) -> TPicture& { return Panel(c).Picture; },
        [](TComponent& c, const TPropValue& v) {
            Assigned(c, *FindProperty(Panel(c).PublishedProperties(), "Picture.Data"), v);
        }));

    TPropInfo style = FieldProp("Picture_Style", TPropKind::Enumeration, &TWatermarkPanel::Picture_Style,
        std::nullopt, wsCentre, wsOffset);
    style.enumNames.assign(std::begin(kPictureStyleNames), std::end(kPictureStyleNames));
    t.push_back(std::move(style));
    t.push_back(BooleanProp("Picture_Transparent", &TWatermarkPanel::Picture_Transparent, 0));
    t.push_back(BooleanProp("Frame", &TWatermarkPanel::Frame));
    t.push_back(IntegerProp("Frame_Color", &TWatermarkPanel::Frame_Color));
    t.back().kind = TPropKind::Color;
    return t;
}

} // namespace

const TPropertyTable& TWatermarkPanel::PublishedProperties() const
{
    static const TPropertyTable table = MakeWatermarkProperties();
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
        if (std::sscanf(e.Message.c_str(), msg::BZip2ErrorCode, &code) != 1)
            throw;
        const char* why = code == BZ_SEQUENCE_ERROR
            ? "its bzip2 stream is followed by more data, such as a second stream"
            : code == BZ_DATA_ERROR       ? "its bzip2 data is damaged"
            : code == BZ_DATA_ERROR_MAGIC ? "its bzip2 data has no bzip2 signature"
                                          : nullptr;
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
        return (got >= 3 && std::memcmp(magic, "BZh", 3) == 0)
            || (got == 4 && std::memcmp(magic, "TPF0", 4) == 0);
    } catch (const Exception&) {
        return false;
    }
}
