#include "persist/ComponentStream.h"

#include "platform/core/Component.h"
#include "platform/core/Cursors.h"
#include "platform/core/Exception.h"
#include "platform/core/Streams.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/BytesView.h"
#include "platform/graphics/Color.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{

constexpr char kSignature[4] = { 'T', 'P', 'F', '0' };

// --- writing ---------------------------------------------------------------

void writeByte(TStream& s, uint8_t b)
{
    s.WriteBuffer(&b, 1);
}

void writeLE(TStream& s, uint32_t v, int bytes)
{
    uint8_t le[4];
    for (int i = 0; i < bytes; ++i)
        le[i] = static_cast<uint8_t>(v >> (8 * i));
    s.WriteBuffer(le, bytes);
}

void writeStr(TStream& s, const std::string& text)
{
    if (text.size() > 255)
        throw EWriteError(msg::InvalidPropertyValue);
    writeByte(s, static_cast<uint8_t>(text.size()));
    s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void writeInteger(TStream& s, int64_t v)
{
    if (v >= -128 && v <= 127) {
        writeByte(s, vaInt8);
        writeLE(s, static_cast<uint32_t>(v), 1);
    } else if (v >= -32768 && v <= 32767) {
        writeByte(s, vaInt16);
        writeLE(s, static_cast<uint32_t>(v), 2);
    } else if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
        writeByte(s, vaInt32);
        writeLE(s, static_cast<uint32_t>(v), 4);
    } else {
        throw EWriteError(msg::InvalidPropertyValue);
    }
}

void writeIdent(TStream& s, const std::string& ident)
{
    writeByte(s, vaIdent);
    writeStr(s, ident);
}

// A value with a name goes as its identifier, any other as an integer.
void writeNamedOrInteger(TStream& s, int64_t v, const std::optional<std::string>& name)
{
    if (name)
        writeIdent(s, *name);
    else
        writeInteger(s, v);
}

bool isStored(const TPropInfo& info, const TComponent& c, const TPropValue& value)
{
    if (info.stored && !info.stored(c))
        return false;
    if (info.defaultValue && std::holds_alternative<int64_t>(value)
        && std::get<int64_t>(value) == *info.defaultValue)
        return false;
    return true;
}

// Counts the bytes written to it: a block's length, learned before the block is written.
class TByteCounter : public TStream
{
public:
    int64_t Read(void*, int64_t) override { throw EReadError(msg::StreamRead); }
    int64_t Write(const void*, int64_t count) override
    {
        size_ += count;
        return count;
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return size_; }

private:
    int64_t size_ = 0;
};

void writeBlockLength(TStream& s, const std::string& name, int64_t length)
{
    if (length > std::numeric_limits<uint32_t>::max())
        throw EWriteError(msg::InvalidPropertyValue);
    writeStr(s, name);
    writeByte(s, vaBinary);
    writeLE(s, static_cast<uint32_t>(length), 4);
}

// A block that the property writes itself, without a copy on the way.
void writeBlock(TStream& s, const TPropInfo& info, const TComponent& c)
{
    TByteCounter counter;
    info.writeBlock(c, counter);
    const int64_t length = counter.Size();
    writeBlockLength(s, info.name, length);
    ReserveInMemory(s, length + 2); // the block and the two ends
    info.writeBlock(c, s);
}

void writeProperty(TStream& s, const TPropInfo& info, const TPropValue& value)
{
    if (info.kind == TPropKind::Binary) {
        const auto& bytes = std::get<std::vector<uint8_t>>(value);
        writeBlockLength(s, info.name, static_cast<int64_t>(bytes.size()));
        ReserveInMemory(s, static_cast<int64_t>(bytes.size()) + 2); // the block and the two ends
        s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return;
    }
    const int64_t v = std::get<int64_t>(value);
    writeStr(s, info.name);
    switch (info.kind) {
    case TPropKind::Integer:
        writeInteger(s, v);
        break;
    case TPropKind::Boolean:
        writeByte(s, v != 0 ? vaTrue : vaFalse);
        break;
    case TPropKind::Enumeration:
        if (v < 0 || v >= static_cast<int64_t>(info.enumNames.size()))
            throw EWriteError(msg::InvalidPropertyValue);
        writeIdent(s, info.enumNames[static_cast<size_t>(v)]);
        break;
    case TPropKind::Color:
        writeNamedOrInteger(s, v, ColorToIdent(static_cast<TColor>(v)));
        break;
    case TPropKind::Cursor:
        writeNamedOrInteger(s, v, CursorToIdent(static_cast<int>(v)));
        break;
    case TPropKind::Binary:
        break;
    }
}

// --- reading ---------------------------------------------------------------

uint8_t readByte(TStream& s)
{
    uint8_t b = 0;
    s.ReadBuffer(&b, 1);
    return b;
}

uint32_t readLE(TStream& s, int bytes)
{
    uint8_t le[4] = { 0, 0, 0, 0 };
    s.ReadBuffer(le, bytes);
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | le[i];
    return v;
}

std::string readChars(TStream& s, uint8_t length)
{
    std::string text(length, '\0');
    s.ReadBuffer(text.data(), length);
    return text;
}

std::string readStr(TStream& s)
{
    return readChars(s, readByte(s));
}

[[noreturn]] void invalidValue()
{
    throw EReadError(msg::InvalidPropertyValue);
}

int64_t readInteger(TStream& s, uint8_t tag)
{
    switch (tag) {
    case vaInt8:
        return static_cast<int8_t>(readLE(s, 1));
    case vaInt16:
        return static_cast<int16_t>(readLE(s, 2));
    case vaInt32:
        return static_cast<int32_t>(readLE(s, 4));
    default:
        invalidValue();
    }
}

bool isIntegerTag(uint8_t tag)
{
    return tag == vaInt8 || tag == vaInt16 || tag == vaInt32;
}

// The value of one entry, checked against the kind of its property.
TPropValue readValue(TStream& s, const TPropInfo& info)
{
    const uint8_t tag = readByte(s);
    switch (info.kind) {
    case TPropKind::Integer:
        return readInteger(s, tag);
    case TPropKind::Boolean:
        if (tag == vaFalse || tag == vaTrue)
            return int64_t { tag == vaTrue };
        if (tag == vaIdent) {
            // Booleans are an enumeration too: "False" and "True" read as well.
            const std::string ident = readStr(s);
            if (SameText(ident, "False") || SameText(ident, "True"))
                return int64_t { SameText(ident, "True") };
        }
        invalidValue();
    case TPropKind::Enumeration:
        if (tag == vaIdent) {
            const std::string ident = readStr(s);
            for (size_t i = 0; i < info.enumNames.size(); ++i)
                if (SameText(info.enumNames[i], ident))
                    return static_cast<int64_t>(i);
        }
        invalidValue();
    case TPropKind::Color:
        if (isIntegerTag(tag))
            return readInteger(s, tag);
        if (tag == vaIdent)
            if (const auto color = IdentToColor(readStr(s)))
                return int64_t { *color };
        invalidValue();
    case TPropKind::Cursor:
        if (isIntegerTag(tag))
            return readInteger(s, tag);
        if (tag == vaIdent)
            if (const auto cursor = IdentToCursor(readStr(s)))
                return int64_t { *cursor };
        invalidValue();
    case TPropKind::Binary: {
        if (tag != vaBinary)
            invalidValue();
        const uint32_t length = readLE(s, 4);
        // A length beyond the data that is there fails before it is allocated.
        const int64_t left = s.Size() - s.Position();
        if (left < 0 || int64_t { length } > left)
            throw EReadError(msg::StreamRead);
        // From memory the block is taken in one copy, without zeroing it first.
        if (const auto inMemory = TakeBytesInMemory(s, length))
            return std::vector<uint8_t>(inMemory->begin(), inMemory->end());
        std::vector<uint8_t> bytes(length);
        s.ReadBuffer(bytes.data(), length);
        return bytes;
    }
    }
    invalidValue();
}

// The next `size` bytes of another stream, read through: a value's block,
// which knows its size, for a property to read straight from the stream.
class TStreamWindow : public TForwardReader
{
public:
    TStreamWindow(TStream& source, int64_t size)
        : source_(source)
        , size_(size)
    {
    }
    int64_t Read(void* buffer, int64_t count) override
    {
        const int64_t n = source_.Read(buffer, std::clamp<int64_t>(size_ - Delivered, 0, count));
        Delivered += n;
        return n;
    }
    int64_t Size() override { return size_; }

    // Reads past what the property left; "Stream read error" when the block is cut short.
    void SkipRest()
    {
        uint8_t skipped[4096];
        while (Delivered < size_)
            if (Read(skipped, sizeof skipped) == 0)
                throw EReadError(msg::StreamRead);
    }

private:
    TStream& source_;
    int64_t size_;
};

// A block that the property reads itself, straight from a stream that does
// not hold it in memory. A block cut short fails as "Stream read error"
// whatever the property made of the bytes that were there.
TApplyEntry readBlock(TStream& s, const TPropInfo& info)
{
    const uint32_t length = readLE(s, 4);
    const int64_t left = s.Size() - s.Position();
    if (left < 0 || int64_t { length } > left)
        throw EReadError(msg::StreamRead);
    TStreamWindow block(s, length);
    TApplyEntry apply;
    try {
        apply = info.readBlock(block);
    } catch (...) {
        block.SkipRest();
        throw;
    }
    block.SkipRest();
    return apply;
}

// Whether the property reads its block itself, straight from the stream:
// not from a stream that holds its bytes in memory, which gives the block as a value.
bool readsBlock(TStream& s, const TPropInfo& info)
{
    return info.kind == TPropKind::Binary && info.readBlock && !TakeBytesInMemory(s, 0).has_value();
}

// One entry read: what applies it to the component.
TApplyEntry readEntry(TStream& s, const TPropInfo& info)
{
    if (readsBlock(s, info)) {
        if (readByte(s) != vaBinary)
            invalidValue();
        return readBlock(s, info);
    }
    return [&info, value = readValue(s, info)](TComponent& c) { info.set(c, value); };
}

EReadError entryError(const std::string& component, const std::string& name, const Exception& e)
{
    return EReadError(Format(msg::ErrorReading, component.c_str(), ".", name.c_str(), e.Message.c_str()));
}

} // namespace

void WriteComponent(TStream& stream, const TComponent& root)
{
    stream.WriteBuffer(kSignature, 4);
    writeStr(stream, root.ClassName());
    writeStr(stream, root.Name());
    for (const TPropInfo& info : root.PublishedProperties()) {
        if (!info.get)
            continue;
        if (info.writeBlock) {
            if (!info.stored || info.stored(root))
                writeBlock(stream, info, root);
            continue;
        }
        const TPropValue value = info.get(root);
        if (isStored(info, root, value))
            writeProperty(stream, info, value);
    }
    writeByte(stream, vaNull); // end of the properties
    writeByte(stream, vaNull); // end of the child components: none
}

TComponentReading::TComponentReading(TStream& stream, const TComponent& instance)
{
    try {
        char signature[4];
        stream.ReadBuffer(signature, 4);
        if (std::memcmp(signature, kSignature, 4) != 0)
            throw EReadError(msg::InvalidStreamFormat);

        // A length byte of 0xF0 or more is a flag byte (inherited or inline
        // components, child positions), which a root read here never has.
        const uint8_t classLength = readByte(stream);
        if ((classLength & 0xF0) == 0xF0)
            throw EReadError(msg::InvalidStreamFormat);
        TStreamHeader header;
        header.ClassName = readChars(stream, classLength); // the instance keeps its own class
        header.Name = readStr(stream);
        header_ = header;

        for (;;) {
            std::string name = readStr(stream);
            if (name.empty())
                break;
            try {
                const TPropInfo* info = FindProperty(instance.PublishedProperties(), name);
                if (info == nullptr || !info->set)
                    throw EReadError(Format(msg::PropertyDoesNotExist, name.c_str()));
                const bool decodedNow = readsBlock(stream, *info);
                TApplyEntry apply = readEntry(stream, *info);
                // A picture decoded now is taken whole by its property when
                // applied, so a later entry of it leaves nothing of an
                // earlier one: that one is let go, and a file repeating the
                // entry holds one picture, not one for each.
                if (decodedNow)
                    std::erase_if(entries_, [info](const Entry& e) { return e.info == info; });
                entries_.push_back({ name, info, std::move(apply) });
            } catch (const Exception& e) {
                throw entryError(header.Name, name, e);
            }
        }
        if (readByte(stream) != vaNull)
            throw EReadError(msg::InvalidStreamFormat);
    } catch (...) {
        error_ = std::current_exception();
    }
}

void TComponentReading::Apply(TComponent& instance, const std::function<void(const TStreamHeader&)>& onHeader)
{
    if (!header_)
        std::rethrow_exception(error_);
    instance.SetName(header_->Name);
    if (onHeader)
        onHeader(*header_);

    instance.BeginLoading();
    try {
        for (Entry& entry : entries_) {
            try {
                entry.apply(instance);
            } catch (const Exception& e) {
                throw entryError(instance.Name(), entry.name, e);
            }
        }
        if (error_)
            std::rethrow_exception(error_);
    } catch (...) {
        // A failed load must not leave the component deaf to its own
        // notifications; the error that stopped the load is the one reported.
        try {
            instance.EndLoading();
        } catch (...) {
        }
        throw;
    }
    instance.EndLoading();
}

void ReadComponent(
    TStream& stream, TComponent& instance, const std::function<void(const TStreamHeader&)>& onHeader)
{
    TComponentReading(stream, instance).Apply(instance, onHeader);
}
