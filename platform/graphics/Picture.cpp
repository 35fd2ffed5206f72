/*
 * Holds a picture's graphic and moves it between files, memory and component streams. Two
 * process-wide tables drive this: one maps an extension to a reader, the other a class name to a
 * factory for streamed data. Loading builds the new graphic completely before TakeGraphic swaps it
 * in and reports the change, so an exception on the way leaves the old graphic in place. Readers
 * must be registered before a file of their extension is loaded.
 */
#include "platform/graphics/Picture.h"

#include "platform/core/Exception.h"
#include "platform/core/MappedFile.h"
#include "platform/core/Streams.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/BytesView.h"
#include "platform/graphics/OtherGraphics.h"

#include <map>

namespace
{

// Built at first use, so code that registers formats during static initialisation finds the list
// ready whatever the order.
std::vector<TFileFormat>& formats()
{
    static std::vector<TFileFormat> list;
    return list;
}

std::map<std::string, std::function<std::unique_ptr<TGraphic>()>>& classes()
{
    // Keys are lower case because lookups and registrations lower the name first.
    static std::map<std::string, std::function<std::unique_ptr<TGraphic>()>> map {
        { "tbitmap", [] { return std::make_unique<TBitmap>(); } },
        { "tjpegimage", [] { return std::make_unique<TJPEGImage>(); } },
        { "ticon", [] { return std::make_unique<TIcon>(); } },
        { "tmetafile", [] { return std::make_unique<TMetafile>(); } },
    };
    return map;
}

} // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::SetGraphic(const TGraphic* graphic)
{
    // The copy is made before the old graphic goes, so the picture's own graphic may be passed.
    TakeGraphic(graphic ? graphic->Clone() : nullptr);
}

void TPicture::TakeGraphic(std::unique_ptr<TGraphic> graphic)
{
    graphic_ = std::move(graphic);
    Changed();
}

TBitmap& TPicture::Bitmap()
{
    // Classes derived from TBitmap match too and keep their type.
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get()))
        return *bitmap;
    graphic_ = std::make_unique<TBitmap>();
    Changed();
    return static_cast<TBitmap&>(*graphic_);
}

void TPicture::Assign(const TPicture* other)
{
    if (other == this)
        return;
    SetGraphic(other ? other->Graphic() : nullptr);
}

void TPicture::LoadFromFile(const std::string& fileName)
{
    LoadFromFile(fileName, ExtractFileExtNoDot(fileName));
}

void TPicture::LoadFromFile(const std::string& fileName, const std::string& extension)
{
    // Looked up before the file is opened, so an unknown extension fails without touching the
    // disk.
    const TFileFormat& format = requireFormat(extension);
    const TMappedFile file(fileName, kMaxImageFileBytes);
    std::unique_ptr<TGraphic> graphic = decode(format, file.Bytes(), fileName);
    // Asked after decoding, since the file can be cut short while the reader works on the mapping;
    // the decoded graphic is then dropped.
    if (file.Shrunk())
        throw EReadError(Format("File changed while it was read: \"%s\"", fileName.c_str()));
    TakeGraphic(std::move(graphic));
}

void TPicture::LoadFromBytes(
    std::span<const uint8_t> data, const std::string& extension, const std::string& name)
{
    TakeGraphic(decode(requireFormat(extension), data, name));
}

const TFileFormat& TPicture::requireFormat(const std::string& extension)
{
    const TFileFormat* format = FindFileFormat(extension);
    if (format == nullptr)
        throw EInvalidGraphic(Format(msg::UnknownExtension, LowerCase(extension).c_str()));
    return *format;
}

std::unique_ptr<TGraphic> TPicture::decode(
    const TFileFormat& format, std::span<const uint8_t> data, const std::string& name)
{
    std::unique_ptr<TGraphic> graphic = format.reader(data, name);
    // A reader may report failure by returning null; turning that into an exception keeps the
    // former graphic from being replaced by nothing.
    if (!graphic)
        throw EInvalidGraphic(msg::InvalidBitmap);
    return graphic;
}

void TPicture::WriteData(TStream& stream) const
{
    // A TIcon starts with the byte 5 and its five letters; an empty picture is a single zero byte.
    const std::string name = graphic_ ? graphic_->ClassName() : "";
    const auto length = static_cast<uint8_t>(name.size());
    stream.WriteBuffer(&length, 1);
    stream.WriteBuffer(name.data(), length);
    if (graphic_)
        graphic_->WriteData(stream);
}

void TPicture::ReadData(TStream& stream)
{
    TakeGraphic(ReadGraphic(stream));
}

std::unique_ptr<TGraphic> TPicture::ReadGraphic(TStream& stream)
{
    uint8_t length = 0;
    stream.ReadBuffer(&length, 1);
    std::string name(length, '\0');
    stream.ReadBuffer(name.data(), length);
    auto it = classes().find(LowerCase(name));
    // The data after an unknown name stays unread, as its length is not known here.
    if (it == classes().end())
        return nullptr;
    std::unique_ptr<TGraphic> graphic = it->second();
    graphic->ReadData(stream);
    return graphic;
}

void TPicture::RegisterFileFormat(
    const std::string& extension, const std::string& description, TGraphicReader reader)
{
    const std::string ext = LowerCase(extension);
    // Registering an extension again replaces its entry in place, so each extension occurs once
    // and keeps its position.
    for (TFileFormat& f : formats())
        if (f.extension == ext) {
            f.description = description;
            f.reader = std::move(reader);
            return;
        }
    // Growing the list can move its entries, so a pointer from FindFileFormat holds only until a
    // new extension is added.
    formats().push_back(TFileFormat { ext, description, std::move(reader) });
}

const TFileFormat* TPicture::FindFileFormat(const std::string& extension)
{
    const std::string ext = LowerCase(extension);
    for (const TFileFormat& f : formats())
        if (f.extension == ext)
            return &f;
    return nullptr;
}

const std::vector<TFileFormat>& TPicture::FileFormats()
{
    return formats();
}

void TPicture::RegisterGraphicClass(
    const std::string& className, std::function<std::unique_ptr<TGraphic>()> factory)
{
    classes()[LowerCase(className)] = std::move(factory);
}

void TPicture::Changed()
{
    if (OnChange)
        OnChange();
}

// Builds the property from closures that hold read, write and afterRead by value, because they run
// long after this call has returned.
TPropInfo PictureDataProperty(std::function<const TPicture&(const TComponent&)> read,
    std::function<TPicture&(TComponent&)> write,
    std::function<void(TComponent&, const TPropValue&)> afterRead)
{
    TPropInfo data;
    data.name = "Picture.Data";
    data.kind = TPropKind::Binary;
    data.stored = [read](const TComponent& c) { return read(c).HasGraphic(); };
    data.writeBlock = [read](const TComponent& c, TStream& stream) { read(c).WriteData(stream); };
    // Gives the same bytes as writeBlock, collected in memory, so a value from get can be passed
    // to set.
    data.get = [read](const TComponent& c) -> TPropValue {
        TMemoryStream stream;
        read(c).WriteData(stream);
        return std::move(stream.Bytes());
    };
    // Streaming reads straight into the component's picture object.
    data.set = [write, afterRead](TComponent& c, const TPropValue& v) {
        const auto* bytes = std::get_if<std::vector<uint8_t>>(&v);
        if (bytes == nullptr)
            throw EPropertyError(msg::InvalidPropertyValue);
        TBytesView stream(*bytes);
        write(c).ReadData(stream);
        if (afterRead)
            afterRead(c, v);
    };
    // The graphic is decoded from the stream now and taken by the picture when applied.
    data.readBlock = [write, afterRead](TStream& block) -> std::function<void(TComponent&)> {
        // The graphic sits in a shared pointer because std::function needs a copyable callable and
        // a unique_ptr is not. Copies of the function share the one graphic, so it can be applied
        // once: a second call would find null and empty the picture.
        auto graphic = std::make_shared<std::unique_ptr<TGraphic>>(TPicture::ReadGraphic(block));
        return [write, afterRead, graphic](TComponent& c) {
            write(c).TakeGraphic(std::move(*graphic));
            if (afterRead)
                afterRead(c, std::vector<uint8_t> {});
        };
    };
    return data;
}
