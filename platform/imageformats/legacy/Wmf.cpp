// Windows metafiles (.wmf), played over QPainter.
//
// Layout, little-endian 16-bit words: an optional placeable header (key
// 9AC6CDD7, bounding box in logical units, logical units per inch), the
// metafile header (type, header size 9 words, version, size, object count,
// largest record, 0), then records: size in words, function number, and the
// parameters, most of them in reverse order (y before x, bottom before top).
// Objects created by records take the lowest free slot of the object table;
// records select and delete them by slot.
//
// Traps: record sizes must stay inside the file and be at least 3 words;
// parameter counts (points, polygons, string lengths) must fit the record;
// slots must be inside the table. Records we do not draw are skipped.
#include "platform/core/ByteReader.h"
#include "platform/graphics/Bitmap.h"
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/legacy/MetafilePlayer.h"
#include "platform/imageformats/legacy/WmfRecords.h"

#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <optional>

namespace metafile
{

namespace
{

using imageformats::CheckImageSize;
using imageformats::Fail;

constexpr const char* kKind = "Windows metafile";
const std::string kTruncated = imageformats::Truncated(kKind);

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;

struct Layout {
    bool placeable = false;
    int left = 0, top = 0, right = 0, bottom = 0, inch = 1440;
    size_t records = 0;
    int objects = 0;
};

Layout readLayout(std::span<const uint8_t> data)
{
    ByteReader in(data, kTruncated);
    Layout l;
    if (data.size() >= 4 && in.U32LE() == kPlaceableKey) {
        l.placeable = true;
        in.Skip(2); // handle
        l.left = in.S16LE();
        l.top = in.S16LE();
        l.right = in.S16LE();
        l.bottom = in.S16LE();
        l.inch = in.U16LE();
        in.Skip(6); // reserved, checksum
    } else {
        in.Seek(0);
    }
    const size_t header = in.Position();
    const int type = in.U16LE(), headerWords = in.U16LE(), version = in.U16LE();
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x100 && version != 0x300))
        Fail(kKind, "no metafile header");
    in.Skip(4);
    l.objects = in.U16LE();
    l.records = header + 18;
    return l;
}

// How a walk over the records ended.
enum class WalkEnd { EndRecord, RecordPastTheEnd, NoEndRecord };

// Hands each record from `pos` on, up to the end record, to visit(function,
// parameter bytes); stops at the end record or at a record whose size does
// not fit the file.
template <typename Visit> WalkEnd walkRecords(std::span<const uint8_t> data, size_t pos, Visit&& visit)
{
    while (pos <= data.size() && data.size() - pos >= 6) {
        ByteReader in(data.subspan(pos), kTruncated);
        const uint32_t words = in.U32LE();
        const int function = in.U16LE();
        if (words < 3 || words > (data.size() - pos) / 2)
            return WalkEnd::RecordPastTheEnd;
        if (function == META_EOF)
            return WalkEnd::EndRecord;
        visit(function, data.subspan(pos + 6, size_t { words } * 2 - 6));
        pos += size_t { words } * 2;
    }
    return WalkEnd::NoEndRecord;
}

// The parameter words of one record, read through a bounded reader; reading
// past them raises the reader's error, which abandons the record.
class Params
{
public:
    explicit Params(std::span<const uint8_t> d)
        : in_(d, kTruncated)
    {
    }
    size_t Words() const { return in_.Size() / 2; }
    int16_t S(size_t i) const { return static_cast<int16_t>(U(i)); }
    uint16_t U(size_t i) const
    {
        seekWord(i);
        return in_.U16LE();
    }
    uint32_t U32(size_t i) const { return U(i) | uint32_t { U(i + 1) } << 16; }
    std::span<const uint8_t> Bytes(size_t word, size_t count) const
    {
        seekWord(word);
        return in_.Take(count);
    }
    std::span<const uint8_t> Rest(size_t word) const
    {
        seekWord(word);
        return in_.Take(in_.Remaining());
    }
    // A count that cannot fit the record.
    [[noreturn]] void Short() const { in_.Fail(); }

private:
    void seekWord(size_t i) const
    {
        if (i > in_.Size() / 2)
            in_.Fail();
        in_.Seek(2 * i);
    }
    mutable ByteReader in_;
};

// A DIB inside a record: the info header with its colour table, then the bits.
QImage recordDib(std::span<const uint8_t> dib)
{
    ByteReader in(dib, kTruncated);
    if (dib.size() < 12)
        return {};
    const uint32_t headerSize = in.U32LE();
    if (headerSize < 12 || headerSize > dib.size())
        return {};
    size_t colours = 0, bpp = 0, used = 0;
    uint32_t compression = 0;
    if (headerSize == 12) {
        in.Seek(10);
        bpp = in.U16LE();
        colours = bpp <= 8 ? size_t { 1 } << bpp : 0;
        const size_t table = headerSize + colours * 3;
        if (table > dib.size())
            return {};
        return DibToImage(dib.first(table), dib.subspan(table));
    }
    if (dib.size() < 40)
        return {};
    in.Seek(14);
    bpp = in.U16LE();
    compression = in.U32LE();
    in.Seek(32);
    used = in.U32LE();
    colours = used != 0 ? std::min<size_t>(used, 256) : (bpp <= 8 ? size_t { 1 } << bpp : 0);
    size_t table = headerSize + colours * 4;
    if (compression == 3 && headerSize == 40)
        table += 12; // bit masks
    if (table > dib.size())
        return {};
    return DibToImage(dib.first(table), dib.subspan(table));
}

class WmfPlayer
{
public:
    WmfPlayer(std::span<const uint8_t> data, const Layout& layout, QPainter& painter, const QRectF& output)
        : data_(data)
        , layout_(layout)
        , p_(painter, output)
    {
        p_.windowToOutput = true;
        objects_.resize(static_cast<size_t>(std::max(layout.objects, 1)));
    }

    void Play(int windowLeft, int windowTop, int windowWidth, int windowHeight)
    {
        p_.dc.windowOrg = QPointF(windowLeft, windowTop);
        p_.dc.windowExt = QSizeF(windowWidth, windowHeight);
        walkRecords(data_, layout_.records, [this](int function, std::span<const uint8_t> params) {
            try {
                record(function, Params(params));
            } catch (const EInvalidGraphic&) {
                // A record too short for its parameters is left out.
            }
        });
    }

private:
    QPointF pt(const Params& a, size_t yIndex) const { return QPointF(a.S(yIndex + 1), a.S(yIndex)); }
    // Bottom, right, top, left.
    QRectF box(const Params& a, size_t at) const
    {
        return QRectF(QPointF(a.S(at + 3), a.S(at + 2)), QPointF(a.S(at + 1), a.S(at)));
    }

    void add(Object o)
    {
        for (auto& slot : objects_)
            if (slot.kind == Object::Empty) {
                slot = std::move(o);
                return;
            }
        // A file that creates more objects than it declared: grow within reason.
        if (objects_.size() < 65536)
            objects_.push_back(std::move(o));
    }
    Object* slot(size_t i) { return i < objects_.size() ? &objects_[i] : nullptr; }

    QPolygonF points(const Params& a, size_t at, size_t count) const
    {
        if (count > a.Words())
            a.Short();
        QPolygonF poly;
        poly.reserve(static_cast<qsizetype>(count));
        for (size_t i = 0; i < count; ++i)
            poly << QPointF(a.S(at + 2 * i), a.S(at + 2 * i + 1));
        return poly;
    }

    QString text(std::span<const uint8_t> bytes) const
    {
        size_t n = bytes.size();
        while (n > 0 && bytes[n - 1] == 0)
            --n;
        QStringDecoder decoder("Windows-1252");
        if (!decoder.isValid())
            return QString::fromLatin1(
                reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(n));
        return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(n)));
    }

    // A region record: header words, bounding box, then scans of x ranges between two y.
    QPainterPath region(const Params& a) const
    {
        const size_t scans = a.U(5);
        QPainterPath path;
        size_t at = 11;
        for (size_t s = 0; s < scans; ++s) {
            const size_t count = a.U(at);
            const int top = a.S(at + 1), bottom = a.S(at + 2);
            if (count % 2 != 0 || count > a.Words())
                a.Short();
            for (size_t k = 0; k + 1 < count; k += 2)
                path.addRect(QRectF(QPointF(a.S(at + 3 + k), top), QPointF(a.S(at + 4 + k), bottom)));
            at += 3 + count + 1;
        }
        path.setFillRule(Qt::WindingFill);
        return path.simplified();
    }

    // Each record goes to the handler of its group; a record no group takes
    // (palettes, escapes, old bitmaps, viewport records: the output is the
    // viewport) is skipped.
    void record(int function, const Params& a)
    {
        using Handler = bool (WmfPlayer::*)(int, const Params&);
        static constexpr Handler kGroups[] = { &WmfPlayer::stateRecord, &WmfPlayer::windowRecord,
            &WmfPlayer::shapeRecord, &WmfPlayer::clipRecord, &WmfPlayer::objectRecord,
            &WmfPlayer::regionRecord, &WmfPlayer::textRecord, &WmfPlayer::bitmapRecord };
        for (const Handler group : kGroups)
            if ((this->*group)(function, a))
                return;
    }

    // The device context's modes and colours, saved and restored as a whole.
    bool stateRecord(int function, const Params& a)
    {
        DeviceContext& dc = p_.dc;
        switch (function) {
        case META_SAVEDC:
            p_.SaveDC();
            return true;
        case META_RESTOREDC:
            p_.RestoreDC(a.S(0));
            return true;
        case META_SETBKMODE:
            dc.bkMode = a.U(0);
            return true;
        case META_SETMAPMODE:
            dc.mapMode = a.U(0);
            return true;
        case META_SETROP2:
            dc.rop2 = a.U(0);
            return true;
        case META_SETPOLYFILLMODE:
            dc.polyFill = a.U(0);
            return true;
        case META_SETSTRETCHBLTMODE:
            dc.stretchMode = a.U(0);
            return true;
        case META_SETTEXTALIGN:
            dc.textAlign = a.U(0);
            return true;
        case META_SETBKCOLOR:
            dc.bkColor = ColorRef(a.U32(0));
            return true;
        case META_SETTEXTCOLOR:
            dc.textColor = ColorRef(a.U32(0));
            return true;
        default:
            return false;
        }
    }

    // The logical window (the viewport is the output).
    bool windowRecord(int function, const Params& a)
    {
        DeviceContext& dc = p_.dc;
        switch (function) {
        case META_SETWINDOWORG:
            dc.windowOrg = pt(a, 0);
            return true;
        case META_SETWINDOWEXT:
            dc.windowExt = QSizeF(a.S(1), a.S(0));
            return true;
        case META_OFFSETWINDOWORG:
            dc.windowOrg += pt(a, 0);
            return true;
        case META_SCALEWINDOWEXT: { // y denominator, y numerator, x denominator, x numerator
            const int yd = a.S(0), yn = a.S(1), xd = a.S(2), xn = a.S(3);
            if (xd != 0 && yd != 0)
                dc.windowExt = QSizeF(dc.windowExt.width() * xn / xd, dc.windowExt.height() * yn / yd);
            return true;
        }
        default:
            return false;
        }
    }

    // Lines, pixels, polygons and the box-bounded figures.
    bool shapeRecord(int function, const Params& a)
    {
        switch (function) {
        case META_MOVETO:
            p_.MoveTo(pt(a, 0));
            return true;
        case META_LINETO:
            p_.LineTo(pt(a, 0));
            return true;
        case META_SETPIXEL:
            p_.SetPixel(pt(a, 2), ColorRef(a.U32(0)));
            return true;
        case META_RECTANGLE:
            p_.Rectangle(box(a, 0));
            return true;
        case META_ELLIPSE:
            p_.Ellipse(box(a, 0));
            return true;
        case META_ROUNDRECT:
            p_.RoundRect(box(a, 2), QSizeF(a.S(1), a.S(0)));
            return true;
        case META_ARC:
            p_.ArcShape(box(a, 4), pt(a, 2), pt(a, 0), Shape::Arc);
            return true;
        case META_PIE:
            p_.ArcShape(box(a, 4), pt(a, 2), pt(a, 0), Shape::Pie);
            return true;
        case META_CHORD:
            p_.ArcShape(box(a, 4), pt(a, 2), pt(a, 0), Shape::Chord);
            return true;
        case META_POLYGON:
            p_.Polygon(points(a, 1, a.U(0)));
            return true;
        case META_POLYLINE:
            p_.Polyline(points(a, 1, a.U(0)));
            return true;
        case META_POLYPOLYGON:
            p_.PolyPolygon(polyPolygon(a));
            return true;
        default:
            return false;
        }
    }

    // Count, point counts, points.
    std::vector<QPolygonF> polyPolygon(const Params& a) const
    {
        const size_t n = a.U(0);
        if (n > a.Words())
            a.Short();
        std::vector<QPolygonF> polys;
        size_t at = 1 + n;
        for (size_t i = 0; i < n; ++i) {
            const size_t count = a.U(1 + i);
            polys.push_back(points(a, at, count));
            at += 2 * count;
        }
        return polys;
    }

    bool clipRecord(int function, const Params& a)
    {
        switch (function) {
        case META_INTERSECTCLIPRECT:
            p_.IntersectClipRect(box(a, 0));
            return true;
        case META_EXCLUDECLIPRECT:
            p_.ExcludeClipRect(box(a, 0));
            return true;
        case META_OFFSETCLIPRGN:
            p_.OffsetClip(a.S(1), a.S(0));
            return true;
        case META_SELECTCLIPREGION: {
            const Object* o = slot(a.U(0));
            if (o && o->kind == Object::RegionObject)
                p_.CombineClip(p_.Transform().map(o->region), RGN_COPY);
            else
                p_.ResetClip();
            return true;
        }
        default:
            return false;
        }
    }

    // Objects take the lowest free slot of the table when created; records
    // select and delete them by slot.
    bool objectRecord(int function, const Params& a)
    {
        switch (function) {
        case META_CREATEPENINDIRECT:
            add(createPen(a));
            return true;
        case META_CREATEBRUSHINDIRECT:
            add(createBrush(a));
            return true;
        case META_DIBCREATEPATTERNBRUSH: { // style, colour usage, DIB
            Object o;
            o.kind = Object::BrushObject;
            o.brush.style = BS_DIBPATTERNPT;
            o.brush.pattern = recordDib(a.Rest(2));
            add(std::move(o));
            return true;
        }
        case META_CREATEFONTINDIRECT:
            add(createFont(a));
            return true;
        case META_CREATEREGION: {
            Object o;
            o.kind = Object::RegionObject;
            o.region = region(a);
            add(std::move(o));
            return true;
        }
        case META_CREATEPALETTE:
        case META_CREATEPATTERNBRUSH: { // a device-dependent bitmap: drawn grey
            Object o;
            o.kind = function == META_CREATEPATTERNBRUSH ? Object::BrushObject : Object::OtherObject;
            if (function == META_CREATEPATTERNBRUSH)
                o.brush.color = Qt::gray;
            add(std::move(o));
            return true;
        }
        case META_SELECTOBJECT:
            selectObject(a.U(0));
            return true;
        case META_DELETEOBJECT:
            if (Object* o = slot(a.U(0)))
                *o = Object {};
            return true;
        default:
            return false;
        }
    }

    void selectObject(size_t i)
    {
        const Object* o = slot(i);
        if (o && !p_.Select(*o) && o->kind == Object::RegionObject)
            p_.CombineClip(p_.Transform().map(o->region), RGN_COPY);
    }

    // Style, width (x, y), colour.
    static Object createPen(const Params& a)
    {
        Object o;
        o.kind = Object::PenObject;
        o.pen = LogPen(a.U(0), a.S(1), ColorRef(a.U32(3)));
        return o;
    }

    // Style, colour, hatch.
    static Object createBrush(const Params& a)
    {
        Object o;
        o.kind = Object::BrushObject;
        o.brush = LogBrush(a.U(0), ColorRef(a.U32(1)), a.U(3));
        return o;
    }

    // A LOGFONT with its face name of at most 32 bytes.
    Object createFont(const Params& a) const
    {
        Object o;
        o.kind = Object::FontObject;
        o.font.height = a.S(0);
        o.font.width = a.S(1);
        o.font.escapement = a.S(2);
        o.font.weight = a.S(4);
        const auto flags = a.Bytes(5, 8);
        o.font.italic = flags[0] != 0;
        o.font.underline = flags[1] != 0;
        o.font.strikeout = flags[2] != 0;
        o.font.pitchAndFamily = flags[7];
        const auto face = a.Rest(9);
        const size_t length
            = std::find(face.begin(), face.begin() + std::min<size_t>(face.size(), 32), 0) - face.begin();
        o.font.face = text(face.first(length));
        return o;
    }

    // Regions of the table painted with a brush of the table or the current one.
    bool regionRecord(int function, const Params& a)
    {
        switch (function) {
        case META_FILLREGION: { // region, brush
            const Object *r = slot(a.U(0)), *b = slot(a.U(1));
            if (r && b && r->kind == Object::RegionObject && b->kind == Object::BrushObject)
                p_.FillDevicePath(p_.Transform().map(r->region), b->brush);
            return true;
        }
        case META_FRAMEREGION: { // region, brush, height, width
            const Object *r = slot(a.U(0)), *b = slot(a.U(1));
            if (r && b && r->kind == Object::RegionObject && b->kind == Object::BrushObject)
                p_.FrameDevicePath(p_.Transform().map(r->region), b->brush, a.S(3), a.S(2));
            return true;
        }
        case META_PAINTREGION: {
            const Object* r = slot(a.U(0));
            if (r && r->kind == Object::RegionObject)
                p_.FillDevicePath(p_.Transform().map(r->region), p_.dc.brush);
            return true;
        }
        case META_INVERTREGION: {
            const Object* r = slot(a.U(0));
            if (r && r->kind == Object::RegionObject)
                p_.InvertDevicePath(p_.Transform().map(r->region));
            return true;
        }
        default:
            return false;
        }
    }

    bool textRecord(int function, const Params& a)
    {
        switch (function) {
        case META_TEXTOUT: { // length, string (padded to words), y, x
            const size_t n = a.U(0);
            const auto s = a.Bytes(1, n);
            const size_t at = 1 + (n + 1) / 2;
            p_.Text(pt(a, at), text(s), {}, 0, nullptr);
            return true;
        }
        case META_EXTTEXTOUT:
            extTextOut(a);
            return true;
        default:
            return false;
        }
    }

    // y, x, length, options, [rectangle], string, [advances].
    void extTextOut(const Params& a)
    {
        const QPointF ref = pt(a, 0);
        const size_t n = a.U(2);
        const int options = a.U(3);
        size_t at = 4;
        std::optional<QRectF> rect;
        if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
            rect = QRectF(QPointF(a.S(4), a.S(5)), QPointF(a.S(6), a.S(7)));
            at = 8;
        }
        const auto s = a.Bytes(at, n);
        at += (n + 1) / 2;
        std::vector<double> dx;
        if (a.Words() >= at + n)
            for (size_t i = 0; i < n; ++i)
                dx.push_back(a.S(at + i));
        p_.Text(ref, text(s), dx, options, rect ? &*rect : nullptr);
    }

    // Parameters in reverse order: the rop first, the DIB last. The bit
    // blits without a bitmap are pattern operations.
    bool bitmapRecord(int function, const Params& a)
    {
        switch (function) {
        case META_PATBLT: // rop, height, width, y, x
            p_.PatBlt(QRectF(a.S(4), a.S(3), a.S(2), a.S(1)), a.U32(0));
            return true;
        case META_DIBBITBLT: { // rop, ySrc, xSrc, [reserved,] height, width, yDest, xDest, DIB
            const uint32_t rop = a.U32(0);
            if (a.Words() == 9) {
                p_.PatBlt(QRectF(a.S(8), a.S(7), a.S(6), a.S(5)), rop);
                return true;
            }
            const QImage image = recordDib(a.Rest(8));
            const QRectF src(a.S(3), a.S(2), a.S(5), a.S(4));
            p_.DrawImage(QRectF(a.S(7), a.S(6), a.S(5), a.S(4)), image, src, rop);
            return true;
        }
        case META_DIBSTRETCHBLT: { // rop, srcH, srcW, ySrc, xSrc, [reserved,] destH, destW, yDest, xDest, DIB
            const uint32_t rop = a.U32(0);
            if (a.Words() == 11) {
                p_.PatBlt(QRectF(a.S(10), a.S(9), a.S(8), a.S(7)), rop);
                return true;
            }
            const QImage image = recordDib(a.Rest(10));
            p_.DrawImage(
                QRectF(a.S(9), a.S(8), a.S(7), a.S(6)), image, QRectF(a.S(5), a.S(4), a.S(3), a.S(2)), rop);
            return true;
        }
        case META_STRETCHDIB: { // rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB
            const QImage image = recordDib(a.Rest(11));
            p_.DrawImage(QRectF(a.S(10), a.S(9), a.S(8), a.S(7)), image,
                QRectF(a.S(6), a.S(5), a.S(4), a.S(3)), a.U32(0));
            return true;
        }
        case META_SETDIBTODEV: { // usage, scans, start scan, ySrc, xSrc, height, width, yDest, xDest, DIB
            const QImage image = recordDib(a.Rest(9));
            p_.DrawImage(QRectF(a.S(8), a.S(7), a.S(6), a.S(5)), image,
                QRectF(a.S(4), a.S(3), a.S(6), a.S(5)), SRCCOPY);
            return true;
        }
        default:
            return false;
        }
    }

    std::span<const uint8_t> data_;
    Layout layout_;
    Player p_;
    std::vector<Object> objects_;
};

// Walks the records to make sure each lies inside the file and the last is the end record.
void checkRecords(std::span<const uint8_t> data, size_t pos)
{
    const WalkEnd end = walkRecords(data, pos, [](int, std::span<const uint8_t>) {});
    if (end == WalkEnd::RecordPastTheEnd)
        Fail(kKind, "a record runs past the end of the file");
    if (end == WalkEnd::EndRecord)
        return;
    // The end record is required: a file without one was cut short, and
    // drawing what is left would pass off part of a picture as all of it.
    Fail(kKind, "the file is truncated (it has no end record)");
}

// The logical window a metafile without a placeable header draws in: its
// first SETWINDOWORG and SETWINDOWEXT records.
bool findWindow(std::span<const uint8_t> data, size_t pos, QPointF& org, QSizeF& ext)
{
    bool found = false;
    walkRecords(data, pos, [&](int function, std::span<const uint8_t> params) {
        if (params.size() < 4 || (function != META_SETWINDOWORG && function != META_SETWINDOWEXT))
            return;
        ByteReader in(params, kTruncated);
        const int y = in.S16LE();
        const int x = in.S16LE();
        if (function == META_SETWINDOWORG) {
            org = QPointF(x, y);
        } else if (!found) {
            ext = QSizeF(x, y);
            found = true;
        }
    });
    return found && ext.width() != 0 && ext.height() != 0;
}

} // namespace

Size ReadWmfHeader(std::span<const uint8_t> data)
{
    const Layout l = readLayout(data);
    checkRecords(data, l.records);
    int64_t width = 0, height = 0;
    if (l.placeable) {
        const int inch = l.inch > 0 ? l.inch : 1440;
        width = std::llround(std::abs(l.right - l.left) * 96.0 / inch);
        height = std::llround(std::abs(l.bottom - l.top) * 96.0 / inch);
    } else {
        QPointF org;
        QSizeF ext;
        if (!findWindow(data, l.records, org, ext))
            Fail(kKind, "no picture size");
        // Logical units taken as pixels, a large window brought down to 2048 pixels.
        width = std::llround(std::fabs(ext.width()));
        height = std::llround(std::fabs(ext.height()));
        const int64_t largest = std::max(width, height);
        if (largest > 2048) {
            width = width * 2048 / largest;
            height = height * 2048 / largest;
        }
    }
    width = std::max<int64_t>(width, 1);
    height = std::max<int64_t>(height, 1);
    CheckImageSize(width, height);
    return { static_cast<int>(width), static_cast<int>(height) };
}

void PlayWmf(std::span<const uint8_t> data, QPainter& painter, const QRectF& output)
{
    const Layout l = readLayout(data);
    WmfPlayer player(data, l, painter, output);
    if (l.placeable) {
        player.Play(l.left, l.top, l.right - l.left, l.bottom - l.top);
    } else {
        QPointF org;
        QSizeF ext(1, 1);
        findWindow(data, l.records, org, ext);
        player.Play(static_cast<int>(org.x()), static_cast<int>(org.y()), static_cast<int>(ext.width()),
            static_cast<int>(ext.height()));
    }
}

} // namespace metafile
