// Enhanced metafiles (.emf), played over QPainter.
//
// Layout, little-endian: records of a 32-bit type and a 32-bit size (a
// multiple of 4, the header included). The first is the header: bounds in
// device units, the frame in hundredths of a millimetre, " EMF", version,
// total size, record and handle counts, the reference device's size in
// pixels and in millimetres. The frame, converted to the reference device's
// pixels, is the part of the device space the picture shows. Objects live in
// a handle table filled by index; stock objects have the top bit set.
//
// Traps: every record size must fit the file; offsets inside a record (to
// strings, advances, bitmaps) and the counts they go with must fit the
// record; handles must be inside the table. Unsupported records are skipped.
#include "platform/core/ByteReader.h"
#include "platform/graphics/Bitmap.h"
#include "platform/imageformats/common/ReaderSupport.h"
#include "platform/imageformats/legacy/EmfRecords.h"
#include "platform/imageformats/legacy/MetafilePlayer.h"

#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

namespace metafile
{

namespace
{

using imageformats::CheckImageSize;
using imageformats::Fail;

constexpr const char* kKind = "Enhanced metafile";
const std::string kTruncated = imageformats::Truncated(kKind);

constexpr uint32_t kSignature = 0x464D4520; // " EMF"

struct Header {
    // Inclusive rectangles as the file gives them (QRect would overflow on extreme values).
    struct Box {
        int64_t left = 0, top = 0, right = 0, bottom = 0;
    };
    Box bounds;
    Box frame; // hundredths of a millimetre
    QSize device, millimetres;
    uint32_t handles = 0;
};

Header readHeader(std::span<const uint8_t> data)
{
    ByteReader in(data, kTruncated);
    if (in.Size() < 88 || in.U32LE() != 1)
        Fail(kKind, "no header");
    const uint32_t size = in.U32LE();
    if (size < 88 || size > data.size() || size % 4 != 0)
        Fail(kKind, "header size");
    Header h;
    auto rect = [&] {
        Header::Box b;
        b.left = in.S32LE();
        b.top = in.S32LE();
        b.right = in.S32LE();
        b.bottom = in.S32LE();
        return b;
    };
    h.bounds = rect();
    h.frame = rect();
    if (in.U32LE() != kSignature)
        Fail(kKind, "no signature");
    in.Skip(4 + 4 + 4); // version, total size, records
    h.handles = in.U16LE();
    in.Skip(2 + 4 + 4 + 4);
    const int dw = in.S32LE(), dh = in.S32LE(), mw = in.S32LE(), mh = in.S32LE();
    h.device = QSize(dw, dh);
    h.millimetres = QSize(mw, mh);
    return h;
}

// How a walk over the records ended.
enum class WalkEnd { EndRecord, RecordPastTheEnd, NoEndRecord };

// Hands each record up to the end record, type and size included, to
// visit(type, record); stops at the end record or at a record whose size
// does not fit the file.
template <typename Visit> WalkEnd walkRecords(std::span<const uint8_t> data, Visit&& visit)
{
    size_t pos = 0;
    while (data.size() - pos >= 8) {
        ByteReader in(data.subspan(pos), kTruncated);
        const uint32_t type = in.U32LE();
        const uint32_t size = in.U32LE();
        if (size < 8 || size > data.size() - pos)
            return WalkEnd::RecordPastTheEnd;
        if (type == EMR_EOF)
            return WalkEnd::EndRecord;
        visit(type, data.subspan(pos, size));
        pos += size;
    }
    return WalkEnd::NoEndRecord;
}

// The parameters of one record (type and size included), read at their
// offsets through a bounded reader; reading past them raises the reader's
// error, which abandons the record.
class Rec
{
public:
    explicit Rec(std::span<const uint8_t> d)
        : in_(d, kTruncated)
    {
    }
    size_t Size() const { return in_.Size(); }
    uint32_t U(size_t at) const
    {
        in_.Seek(at);
        return in_.U32LE();
    }
    int32_t S(size_t at) const { return static_cast<int32_t>(U(at)); }
    int16_t S16(size_t at) const
    {
        in_.Seek(at);
        return in_.S16LE();
    }
    float F(size_t at) const
    {
        const float f = std::bit_cast<float>(U(at));
        return std::isfinite(f) ? f : 0.0f;
    }
    QPointF Pt(size_t at) const { return QPointF(S(at), S(at + 4)); }
    QRectF Box(size_t at) const { return QRectF(QPointF(S(at), S(at + 4)), QPointF(S(at + 8), S(at + 12))); }
    std::span<const uint8_t> Bytes(size_t at, size_t count) const
    {
        in_.Seek(at);
        return in_.Take(count);
    }
    // A count or offset that cannot fit the record.
    [[noreturn]] void Short() const { in_.Fail(); }

private:
    mutable ByteReader in_;
};

class EmfPlayer
{
public:
    EmfPlayer(std::span<const uint8_t> data, const Header& h, QPainter& painter, const QRectF& output)
        : data_(data)
        , p_(painter, output)
    {
        objects_.resize(std::clamp<size_t>(h.handles, 1, 65536));
        // Millimetres to reference device pixels, and the frame in those pixels onto the output.
        const bool metric = h.device.width() > 0 && h.device.height() > 0 && h.millimetres.width() > 0
            && h.millimetres.height() > 0;
        if (metric) {
            p_.pixelsPerMmX = double(h.device.width()) / h.millimetres.width();
            p_.pixelsPerMmY = double(h.device.height()) / h.millimetres.height();
        }
        QRectF frame = metric && h.frame.right > h.frame.left && h.frame.bottom > h.frame.top
            ? QRectF(QPointF(h.frame.left * p_.pixelsPerMmX / 100, h.frame.top * p_.pixelsPerMmY / 100),
                QPointF(h.frame.right * p_.pixelsPerMmX / 100, h.frame.bottom * p_.pixelsPerMmY / 100))
            : QRectF(QPointF(h.bounds.left, h.bounds.top), QPointF(h.bounds.right + 1, h.bounds.bottom + 1));
        if (frame.width() <= 0 || frame.height() <= 0)
            frame = QRectF(0, 0, 1, 1);
        const double sx = output.width() / frame.width(), sy = output.height() / frame.height();
        p_.deviceToOutput
            = QTransform(sx, 0, 0, sy, output.left() - frame.left() * sx, output.top() - frame.top() * sy);
    }

    void Play()
    {
        walkRecords(data_, [this](uint32_t type, std::span<const uint8_t> bytes) {
            try {
                record(type, Rec(bytes));
            } catch (const EInvalidGraphic&) {
                // A record too short for what it says it holds is left out.
            }
        });
    }

private:
    Object* slot(uint32_t i) { return i < objects_.size() ? &objects_[i] : nullptr; }
    void put(uint32_t i, Object o)
    {
        if (Object* s = slot(i))
            *s = std::move(o);
    }

    void selectStock(uint32_t which)
    {
        DeviceContext& dc = p_.dc;
        switch (which) {
        case WHITE_BRUSH:
            dc.brush = Brush { BS_SOLID, 0, Qt::white, {} };
            break;
        case LTGRAY_BRUSH:
            dc.brush = Brush { BS_SOLID, 0, QColor(192, 192, 192), {} };
            break;
        case GRAY_BRUSH:
            dc.brush = Brush { BS_SOLID, 0, QColor(128, 128, 128), {} };
            break;
        case DKGRAY_BRUSH:
            dc.brush = Brush { BS_SOLID, 0, QColor(64, 64, 64), {} };
            break;
        case BLACK_BRUSH:
            dc.brush = Brush { BS_SOLID, 0, Qt::black, {} };
            break;
        case NULL_BRUSH:
            dc.brush = Brush { BS_NULL, 0, Qt::white, {} };
            break;
        case WHITE_PEN:
            dc.pen = Pen {};
            dc.pen.color = Qt::white;
            break;
        case BLACK_PEN:
            dc.pen = Pen {};
            break;
        case NULL_PEN:
            dc.pen = Pen {};
            dc.pen.style = PS_NULL;
            break;
        case OEM_FIXED_FONT:
        case ANSI_FIXED_FONT:
        case SYSTEM_FIXED_FONT:
            dc.font = Font {};
            dc.font.face = QStringLiteral("Courier New");
            break;
        case ANSI_VAR_FONT:
        case SYSTEM_FONT:
        case DEVICE_DEFAULT_FONT:
        case DEFAULT_GUI_FONT:
            dc.font = Font {};
            break; // Arial
        default:
            break;
        }
    }

    // Points: 16-bit or 32-bit pairs at `at`, count of them.
    QPolygonF points(const Rec& r, size_t at, size_t count, bool small) const
    {
        const size_t each = small ? 4 : 8;
        if (count > r.Size() / each)
            r.Short();
        r.Bytes(at, count * each);
        QPolygonF poly;
        poly.reserve(static_cast<qsizetype>(count));
        for (size_t i = 0; i < count; ++i)
            poly << (small ? QPointF(r.S16(at + 4 * i), r.S16(at + 4 * i + 2)) : r.Pt(at + 8 * i));
        return poly;
    }

    // Poly-polygons and poly-polylines: counts, then all points.
    std::vector<QPolygonF> polys(const Rec& r, bool small) const
    {
        const size_t n = r.U(24);
        const size_t total = r.U(28);
        if (n > r.Size() / 4)
            r.Short();
        std::vector<QPolygonF> out;
        size_t at = 32 + 4 * n;
        size_t used = 0;
        for (size_t i = 0; i < n; ++i) {
            const size_t count = r.U(32 + 4 * i);
            if (count > total - used)
                r.Short();
            out.push_back(points(r, at, count, small));
            at += count * (small ? 4 : 8);
            used += count;
        }
        return out;
    }

    QImage bitmap(
        const Rec& r, size_t offInfo, size_t cbInfo, size_t offBits, size_t cbBits, bool alpha = false) const
    {
        const uint32_t oi = r.U(offInfo), ci = r.U(cbInfo), ob = r.U(offBits), cb = r.U(cbBits);
        if (ci == 0)
            return {};
        return DibToImage(r.Bytes(oi, ci), r.Bytes(ob, cb), alpha);
    }

    // A region's rectangles (RGNDATA: header, then RECTs) in device units.
    QPainterPath region(const Rec& r, size_t at, size_t bytes) const
    {
        const auto data = r.Bytes(at, bytes);
        Rec rd(data);
        const uint32_t count = rd.U(8);
        if (count > data.size() / 16)
            r.Short();
        QPainterPath path;
        for (uint32_t i = 0; i < count; ++i)
            path.addRect(rd.Box(32 + 16 * size_t { i }));
        path.setFillRule(Qt::WindingFill);
        return p_.DeviceTransform().map(path.simplified());
    }

    QString text(const Rec& r, size_t offString, size_t count, bool wide) const
    {
        const auto bytes = r.Bytes(offString, count * (wide ? 2 : 1));
        if (wide) {
            QString s;
            s.reserve(static_cast<qsizetype>(count));
            for (size_t i = 0; i < count; ++i)
                s += QChar(static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
            return s;
        }
        QStringDecoder decoder("Windows-1252");
        if (!decoder.isValid())
            return QString::fromLatin1(
                reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(count));
        return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(count)));
    }

    // EMR_EXTTEXTOUTA/W: bounds, graphics mode, scales, then the EMRTEXT at 36.
    void extTextOut(const Rec& r, bool wide)
    {
        const QPointF ref = r.Pt(36);
        const uint32_t count = r.U(44), offString = r.U(48), options = r.U(52);
        const QRectF rect = r.Box(56);
        const uint32_t offDx = r.U(72);
        if (count > r.Size())
            r.Short();
        const QString s = text(r, offString, count, wide);
        std::vector<double> dx;
        if (offDx != 0 && offDx < r.Size()) {
            const size_t step = (options & 0x2000) ? 8 : 4; // ETO_PDY: x and y advances
            if (count <= (r.Size() - offDx) / step)
                for (uint32_t i = 0; i < count; ++i)
                    dx.push_back(r.S(offDx + step * i));
        }
        p_.Text(ref, s, dx, static_cast<int>(options), rect.isNull() ? nullptr : &rect);
    }

    // Each record goes to the handler of its group; a record no group takes
    // (comments, palettes, colour management, gradients ...) is skipped.
    void record(uint32_t type, const Rec& r)
    {
        using Handler = bool (EmfPlayer::*)(uint32_t, const Rec&);
        static constexpr Handler kGroups[] = { &EmfPlayer::polyRecord, &EmfPlayer::shapeRecord,
            &EmfPlayer::stateRecord, &EmfPlayer::mappingRecord, &EmfPlayer::clipRecord,
            &EmfPlayer::objectRecord, &EmfPlayer::pathRecord, &EmfPlayer::regionRecord,
            &EmfPlayer::bitmapRecord, &EmfPlayer::textRecord };
        for (const Handler group : kGroups)
            if ((this->*group)(type, r))
                return;
    }

    // Polylines, polygons and Béziers: bounds, count, then 32-bit points
    // (16-bit in the ...16 records).
    bool polyRecord(uint32_t type, const Rec& r)
    {
        const bool small = type >= EMR_POLYBEZIER16 && type <= EMR_POLYDRAW16;
        switch (type) {
        case EMR_POLYBEZIER:
        case EMR_POLYBEZIER16:
            p_.PolyBezier(points(r, 28, r.U(24), small));
            return true;
        case EMR_POLYGON:
        case EMR_POLYGON16:
            p_.Polygon(points(r, 28, r.U(24), small));
            return true;
        case EMR_POLYLINE:
        case EMR_POLYLINE16:
            p_.Polyline(points(r, 28, r.U(24), small));
            return true;
        case EMR_POLYBEZIERTO:
        case EMR_POLYBEZIERTO16:
            p_.PolyBezierTo(points(r, 28, r.U(24), small));
            return true;
        case EMR_POLYLINETO:
        case EMR_POLYLINETO16:
            p_.PolylineTo(points(r, 28, r.U(24), small));
            return true;
        case EMR_POLYPOLYLINE:
        case EMR_POLYPOLYLINE16:
            p_.PolyPolyline(polys(r, small));
            return true;
        case EMR_POLYPOLYGON:
        case EMR_POLYPOLYGON16:
            p_.PolyPolygon(polys(r, small));
            return true;
        case EMR_POLYDRAW: // bounds, count, points, then one type byte per point
        case EMR_POLYDRAW16: {
            const uint32_t n = r.U(24);
            const QPolygonF pts = points(r, 28, n, small);
            p_.PolyDraw(pts, r.Bytes(28 + n * (small ? 4 : 8), n));
            return true;
        }
        default:
            return false;
        }
    }

    // Lines, pixels and the box-bounded figures.
    bool shapeRecord(uint32_t type, const Rec& r)
    {
        switch (type) {
        case EMR_SETPIXELV:
            p_.SetPixel(r.Pt(8), ColorRef(r.U(16)));
            return true;
        case EMR_MOVETOEX:
            p_.MoveTo(r.Pt(8));
            return true;
        case EMR_LINETO:
            p_.LineTo(r.Pt(8));
            return true;
        case EMR_ANGLEARC:
            p_.AngleArc(r.Pt(8), r.U(16), r.F(20), r.F(24));
            return true;
        case EMR_ELLIPSE:
            p_.Ellipse(r.Box(8));
            return true;
        case EMR_RECTANGLE:
            p_.Rectangle(r.Box(8));
            return true;
        case EMR_ROUNDRECT:
            p_.RoundRect(r.Box(8), QSizeF(r.S(24), r.S(28)));
            return true;
        case EMR_ARC:
            p_.ArcShape(r.Box(8), r.Pt(24), r.Pt(32), Shape::Arc);
            return true;
        case EMR_CHORD:
            p_.ArcShape(r.Box(8), r.Pt(24), r.Pt(32), Shape::Chord);
            return true;
        case EMR_PIE:
            p_.ArcShape(r.Box(8), r.Pt(24), r.Pt(32), Shape::Pie);
            return true;
        case EMR_ARCTO:
            p_.ArcTo(r.Box(8), r.Pt(24), r.Pt(32));
            return true;
        default:
            return false;
        }
    }

    // The device context's modes and colours, saved and restored as a whole.
    bool stateRecord(uint32_t type, const Rec& r)
    {
        DeviceContext& dc = p_.dc;
        switch (type) {
        case EMR_SETMAPMODE:
            dc.mapMode = static_cast<int>(r.U(8));
            return true;
        case EMR_SETBKMODE:
            dc.bkMode = static_cast<int>(r.U(8));
            return true;
        case EMR_SETPOLYFILLMODE:
            dc.polyFill = static_cast<int>(r.U(8));
            return true;
        case EMR_SETROP2:
            dc.rop2 = static_cast<int>(r.U(8));
            return true;
        case EMR_SETSTRETCHBLTMODE:
            dc.stretchMode = static_cast<int>(r.U(8));
            return true;
        case EMR_SETTEXTALIGN:
            dc.textAlign = static_cast<int>(r.U(8));
            return true;
        case EMR_SETTEXTCOLOR:
            dc.textColor = ColorRef(r.U(8));
            return true;
        case EMR_SETBKCOLOR:
            dc.bkColor = ColorRef(r.U(8));
            return true;
        case EMR_SETARCDIRECTION:
            dc.clockwise = r.U(8) == 2;
            return true;
        case EMR_SAVEDC:
            p_.SaveDC();
            return true;
        case EMR_RESTOREDC:
            p_.RestoreDC(r.S(8));
            return true;
        default:
            return false;
        }
    }

    // Window, viewport and world transform.
    bool mappingRecord(uint32_t type, const Rec& r)
    {
        DeviceContext& dc = p_.dc;
        switch (type) {
        case EMR_SETWINDOWEXTEX:
            dc.windowExt = QSizeF(r.S(8), r.S(12));
            return true;
        case EMR_SETWINDOWORGEX:
            dc.windowOrg = r.Pt(8);
            return true;
        case EMR_SETVIEWPORTEXTEX:
            dc.viewportExt = QSizeF(r.S(8), r.S(12));
            return true;
        case EMR_SETVIEWPORTORGEX:
            dc.viewportOrg = r.Pt(8);
            return true;
        case EMR_SCALEVIEWPORTEXTEX: // x num, x denom, y num, y denom
        case EMR_SCALEWINDOWEXTEX: {
            const int xn = r.S(8), xd = r.S(12), yn = r.S(16), yd = r.S(20);
            if (xd == 0 || yd == 0)
                return true;
            QSizeF& ext = type == EMR_SCALEVIEWPORTEXTEX ? dc.viewportExt : dc.windowExt;
            ext = QSizeF(ext.width() * xn / xd, ext.height() * yn / yd);
            return true;
        }
        case EMR_SETWORLDTRANSFORM:
            dc.world = matrix(r);
            return true;
        case EMR_MODIFYWORLDTRANSFORM:
            modifyWorld(matrix(r), r.U(32));
            return true;
        default:
            return false;
        }
    }

    static QTransform matrix(const Rec& r)
    {
        return QTransform(r.F(8), r.F(12), r.F(16), r.F(20), r.F(24), r.F(28));
    }

    void modifyWorld(const QTransform& x, uint32_t mode)
    {
        QTransform& world = p_.dc.world;
        switch (mode) {
        case MWT_IDENTITY:
            world = QTransform();
            break;
        case MWT_LEFTMULTIPLY:
            world = x * world;
            break;
        case MWT_RIGHTMULTIPLY:
            world = world * x;
            break;
        case MWT_SET:
            world = x;
            break;
        default:
            break;
        }
    }

    bool clipRecord(uint32_t type, const Rec& r)
    {
        switch (type) {
        case EMR_OFFSETCLIPRGN:
            p_.OffsetClip(r.S(8), r.S(12));
            return true;
        case EMR_EXCLUDECLIPRECT:
            p_.ExcludeClipRect(r.Box(8));
            return true;
        case EMR_INTERSECTCLIPRECT:
            p_.IntersectClipRect(r.Box(8));
            return true;
        case EMR_SELECTCLIPPATH:
            p_.SelectClipPath(static_cast<int>(r.U(8)));
            return true;
        case EMR_EXTSELECTCLIPRGN: { // size, mode, region
            const uint32_t size = r.U(8);
            const int mode = static_cast<int>(r.U(12));
            if (size == 0 && mode == RGN_COPY)
                p_.ResetClip();
            else if (size > 0)
                p_.CombineClip(region(r, 16, size), mode);
            return true;
        }
        default:
            return false;
        }
    }

    // Objects are created into the handle table at the index the record
    // gives, selected from it (or from the stock objects) and deleted.
    bool objectRecord(uint32_t type, const Rec& r)
    {
        switch (type) {
        case EMR_SELECTOBJECT:
            selectObject(r.U(8));
            return true;
        case EMR_DELETEOBJECT:
            if (Object* o = slot(r.U(8)))
                *o = Object {};
            return true;
        case EMR_CREATEPEN:
            put(r.U(8), createPen(r));
            return true;
        case EMR_EXTCREATEPEN:
            put(r.U(8), extCreatePen(r));
            return true;
        case EMR_CREATEBRUSHINDIRECT:
            put(r.U(8), createBrush(r));
            return true;
        case EMR_CREATEMONOBRUSH:
        case EMR_CREATEDIBPATTERNBRUSHPT:
            put(r.U(8), createPatternBrush(r, type == EMR_CREATEMONOBRUSH));
            return true;
        case EMR_EXTCREATEFONTINDIRECTW:
            put(r.U(8), createFont(r));
            return true;
        case EMR_CREATEPALETTE: { // takes a handle
            Object o;
            o.kind = Object::OtherObject;
            put(r.U(8), std::move(o));
            return true;
        }
        default:
            return false;
        }
    }

    // A handle with its top bit set names a stock object.
    void selectObject(uint32_t h)
    {
        if (h & 0x80000000u) {
            selectStock(h & 0x7FFFFFFF);
            return;
        }
        if (const Object* o = slot(h))
            p_.Select(*o);
    }

    // Handle, style, width (x, y), colour.
    static Object createPen(const Rec& r)
    {
        Object o;
        o.kind = Object::PenObject;
        o.pen = LogPen(r.U(12), r.S(16), ColorRef(r.U(24)));
        return o;
    }

    // Handle, bitmap offsets, then style, width, brush style, colour, hatch.
    static Object extCreatePen(const Rec& r)
    {
        Object o;
        o.kind = Object::PenObject;
        const uint32_t style = r.U(28);
        o.pen = LogPen(style, r.U(32), ColorRef(r.U(40)));
        o.pen.cosmetic = (style & 0xF0000) == 0; // PS_COSMETIC, whatever the width
        if (r.U(36) == BS_NULL)
            o.pen.style = PS_NULL;
        if (o.pen.style > PS_INSIDEFRAME)
            o.pen.style = PS_SOLID; // user styles and alternate dots drawn solid
        return o;
    }

    // Handle, style, colour, hatch.
    static Object createBrush(const Rec& r)
    {
        Object o;
        o.kind = Object::BrushObject;
        o.brush = LogBrush(r.U(12), ColorRef(r.U(16)), r.U(20));
        return o;
    }

    // Handle, usage, bitmap offsets. Monochrome patterns take the text and
    // background colours of the moment they are made.
    Object createPatternBrush(const Rec& r, bool monochrome) const
    {
        Object o;
        o.kind = Object::BrushObject;
        o.brush.style = BS_DIBPATTERNPT;
        o.brush.pattern = bitmap(r, 16, 20, 24, 28);
        QImage& img = o.brush.pattern;
        if (monochrome && !img.isNull() && img.format() != QImage::Format_ARGB32_Premultiplied) {
            for (int y = 0; y < img.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = 0; x < img.width(); ++x)
                    row[x] = qGray(row[x]) < 128 ? p_.dc.textColor.rgb() : p_.dc.bkColor.rgb();
            }
        }
        return o;
    }

    // Handle, then a LOGFONTW.
    static Object createFont(const Rec& r)
    {
        Object o;
        o.kind = Object::FontObject;
        o.font.height = r.S(12);
        o.font.width = r.S(16);
        o.font.escapement = r.S(20);
        o.font.weight = r.S(28);
        const auto flags = r.Bytes(32, 8);
        o.font.italic = flags[0] != 0;
        o.font.underline = flags[1] != 0;
        o.font.strikeout = flags[2] != 0;
        o.font.pitchAndFamily = flags[7];
        const auto face = r.Bytes(40, 64);
        QString name;
        for (size_t i = 0; i < 32; ++i) {
            const auto c = static_cast<char16_t>(face[2 * i] | face[2 * i + 1] << 8);
            if (c == 0)
                break;
            name += QChar(c);
        }
        if (!name.isEmpty())
            o.font.face = name;
        return o;
    }

    // The path bracket and what is done with the path.
    bool pathRecord(uint32_t type, const Rec&)
    {
        switch (type) {
        case EMR_BEGINPATH:
            p_.BeginPath();
            return true;
        case EMR_ENDPATH:
            p_.EndPath();
            return true;
        case EMR_CLOSEFIGURE:
            p_.CloseFigure();
            return true;
        case EMR_FILLPATH:
            p_.FillPath();
            return true;
        case EMR_STROKEANDFILLPATH:
            p_.StrokeAndFillPath();
            return true;
        case EMR_STROKEPATH:
            p_.StrokePath();
            return true;
        case EMR_ABORTPATH:
            p_.AbortPath();
            return true;
        default:
            return false;
        }
    }

    // Regions painted with a brush from the table or the current one.
    bool regionRecord(uint32_t type, const Rec& r)
    {
        switch (type) {
        case EMR_FILLRGN: { // bounds, size, brush, region
            const Object* b = slot(r.U(28));
            if (b && b->kind == Object::BrushObject)
                p_.FillDevicePath(region(r, 32, r.U(24)), b->brush);
            return true;
        }
        case EMR_FRAMERGN: { // bounds, size, brush, width, height, region
            const Object* b = slot(r.U(28));
            if (b && b->kind == Object::BrushObject)
                p_.FrameDevicePath(region(r, 40, r.U(24)), b->brush, r.S(32), r.S(36));
            return true;
        }
        case EMR_INVERTRGN:
            p_.InvertDevicePath(region(r, 28, r.U(24)));
            return true;
        case EMR_PAINTRGN:
            p_.FillDevicePath(region(r, 28, r.U(24)), p_.dc.brush);
            return true;
        default:
            return false;
        }
    }

    bool bitmapRecord(uint32_t type, const Rec& r)
    {
        switch (type) {
        case EMR_BITBLT:
        case EMR_STRETCHBLT:
        case EMR_MASKBLT: // drawn without its mask
            blit(r, type == EMR_STRETCHBLT);
            return true;
        case EMR_SETDIBITSTODEVICE: { // bounds, dest, src, size, bitmap offsets, usage, scans
            const QImage image = bitmap(r, 48, 52, 56, 60);
            const QSizeF size(r.S(40), r.S(44));
            p_.DrawImage(QRectF(r.Pt(24), size), image, QRectF(r.Pt(32), size), SRCCOPY);
            return true;
        }
        case EMR_STRETCHDIBITS: { // bounds, dest, src, src size, bitmap offsets, usage, rop, dest size
            const QImage image = bitmap(r, 48, 52, 56, 60);
            p_.DrawImage(QRectF(r.S(24), r.S(28), r.S(72), r.S(76)), image,
                QRectF(r.S(32), r.S(36), r.S(40), r.S(44)), r.U(68));
            return true;
        }
        case EMR_ALPHABLEND: { // like STRETCHBLT, the blend function in place of the rop
            const QRectF dest(r.S(24), r.S(28), r.S(32), r.S(36));
            const uint32_t blend = r.U(40);
            const QImage image = bitmap(r, 84, 88, 92, 96, ((blend >> 24) & 0xFF) != 0);
            p_.DrawImage(dest, image, QRectF(r.S(44), r.S(48), r.S(100), r.S(104)), SRCCOPY,
                ((blend >> 16) & 0xFF) / 255.0);
            return true;
        }
        case EMR_TRANSPARENTBLT:
            transparentBlt(r);
            return true;
        default:
            return false;
        }
    }

    // BITBLT, STRETCHBLT, MASKBLT: bounds, dest, rop, src, transform, colours,
    // bitmap offsets [, src size]; without a bitmap a pattern operation.
    void blit(const Rec& r, bool stretch)
    {
        const QRectF dest(r.S(24), r.S(28), r.S(32), r.S(36));
        const uint32_t rop = r.U(40);
        const size_t cbInfo = r.U(88);
        if (cbInfo == 0) {
            p_.PatBlt(dest, rop);
            return;
        }
        const QImage image = bitmap(r, 84, 88, 92, 96);
        const QPointF src(r.S(44), r.S(48));
        const QSizeF srcSize = stretch ? QSizeF(r.S(100), r.S(104)) : dest.size();
        p_.DrawImage(dest, image, QRectF(src, srcSize), rop);
    }

    // Like STRETCHBLT; the rop word is the colour left out.
    void transparentBlt(const Rec& r)
    {
        const QRectF dest(r.S(24), r.S(28), r.S(32), r.S(36));
        QImage image = bitmap(r, 84, 88, 92, 96);
        if (image.isNull())
            return;
        const QColor key = ColorRef(r.U(40));
        image = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((row[x] & 0xFFFFFF) == (key.rgb() & 0xFFFFFF))
                    row[x] = 0;
        }
        p_.DrawImage(dest, image, QRectF(r.S(44), r.S(48), r.S(100), r.S(104)), SRCCOPY);
    }

    bool textRecord(uint32_t type, const Rec& r)
    {
        switch (type) {
        case EMR_EXTTEXTOUTA:
        case EMR_EXTTEXTOUTW:
            extTextOut(r, type == EMR_EXTTEXTOUTW);
            return true;
        case EMR_SMALLTEXTOUT:
            smallTextOut(r);
            return true;
        default:
            return false;
        }
    }

    // x, y, count, options, mode, scales, [rect], text.
    void smallTextOut(const Rec& r)
    {
        const QPointF ref = r.Pt(8);
        const uint32_t count = r.U(16), options = r.U(20);
        size_t at = 36;
        std::optional<QRectF> rect;
        if (!(options & 0x100)) { // ETO_NO_RECT
            rect = r.Box(36);
            at = 52;
        }
        if (count > r.Size())
            r.Short();
        const QString s = text(r, at, count, !(options & 0x200)); // ETO_SMALL_CHARS: 8-bit
        p_.Text(ref, s, {}, static_cast<int>(options), rect ? &*rect : nullptr);
    }

    std::span<const uint8_t> data_;
    Player p_;
    std::vector<Object> objects_;
};

// Walks the records to make sure each lies inside the file and the last is the end record.
void checkRecords(std::span<const uint8_t> data)
{
    const WalkEnd end = walkRecords(data, [](uint32_t, std::span<const uint8_t>) {});
    if (end == WalkEnd::RecordPastTheEnd)
        Fail(kKind, "a record runs past the end of the file");
    if (end == WalkEnd::EndRecord)
        return;
    // The end record is required: a file without one was cut short, and
    // drawing what is left would pass off part of a picture as all of it.
    Fail(kKind, "the file is truncated (it has no end record)");
}

} // namespace

bool IsEmf(std::span<const uint8_t> data)
{
    return data.size() >= 44 && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0
        && data[40] == 0x20 && data[41] == 0x45 && data[42] == 0x4D && data[43] == 0x46;
}

Size ReadEmfHeader(std::span<const uint8_t> data)
{
    const Header h = readHeader(data);
    checkRecords(data);
    // The frame (hundredths of a millimetre) at 96 dpi; without one, the bounds.
    int64_t width = 0, height = 0;
    const int64_t frameWidth = h.frame.right - h.frame.left;
    const int64_t frameHeight = h.frame.bottom - h.frame.top;
    if (frameWidth > 0 && frameHeight > 0) {
        width = std::llround(frameWidth * 96.0 / 2540.0);
        height = std::llround(frameHeight * 96.0 / 2540.0);
    } else {
        width = h.bounds.right - h.bounds.left + 1;
        height = h.bounds.bottom - h.bounds.top + 1;
    }
    width = std::max<int64_t>(width, 1);
    height = std::max<int64_t>(height, 1);
    CheckImageSize(width, height);
    return { static_cast<int>(width), static_cast<int>(height) };
}

void PlayEmf(std::span<const uint8_t> data, QPainter& painter, const QRectF& output)
{
    const Header h = readHeader(data);
    EmfPlayer player(data, h, painter, output);
    player.Play();
}

} // namespace metafile
