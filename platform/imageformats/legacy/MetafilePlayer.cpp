/*
 * Carries out metafile drawing operations on a QPainter: Player keeps the GDI state in dc, maps
 * logical coordinates to device ones and paints. The painter's own transform stays at identity
 * between calls, so paths, clip and pen widths are worked out in device units through Transform().
 * Shape methods build a logical path and hand it, mapped, to paint(), or collect it in path_ while
 * a path bracket is open. SaveDC and RestoreDC stack copies of dc, clip included, and a restored
 * clip has to be applied to the painter again. DibToImage turns stored bitmaps into images for
 * DrawImage.
 */
#include "platform/imageformats/legacy/MetafilePlayer.h"

#include "platform/core/ByteReader.h"
#include "platform/core/Exception.h"
#include "platform/graphics/BmpCodec.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace metafile
{

namespace
{

constexpr double kPi = 3.14159265358979323846;

// The Qt composition mode that stands for a raster operation we support;
// the others are drawn as a plain copy.
struct RopMode {
    uint32_t rop;
    QPainter::CompositionMode mode;
};

QPainter::CompositionMode modeFor(std::span<const RopMode> table, uint32_t rop)
{
    for (const RopMode& r : table)
        if (r.rop == rop)
            return r.mode;
    // An operation missing from the table ends as SourceOver, which for opaque colours is a plain
    // copy; SRCCOPY, R2_COPYPEN, R2_BLACK and R2_WHITE rely on that.
    return QPainter::CompositionMode_SourceOver;
}

// Ternary operations of bitmaps, told apart by their index byte.
constexpr RopMode kBlitModes[] = {
    { RopIndex(SRCPAINT), QPainter::RasterOp_SourceOrDestination },
    { RopIndex(SRCAND), QPainter::RasterOp_SourceAndDestination },
    { RopIndex(SRCINVERT), QPainter::RasterOp_SourceXorDestination },
    { RopIndex(NOTSRCCOPY), QPainter::RasterOp_NotSource },
    { RopIndex(SRCERASE), QPainter::RasterOp_SourceAndNotDestination },
    { RopIndex(NOTSRCERASE), QPainter::RasterOp_NotSourceAndNotDestination },
    { RopIndex(MERGEPAINT), QPainter::RasterOp_NotSourceOrDestination },
};

QPainter::CompositionMode blitMode(uint32_t rop)
{
    return modeFor(kBlitModes, RopIndex(rop));
}

// Binary operations of pens and brushes; R2_NOP draws nothing, R2_BLACK and
// R2_WHITE are drawn in their colour.
constexpr RopMode kPenModes[] = {
    { R2_NOTCOPYPEN, QPainter::RasterOp_NotSource },
    { R2_NOT, QPainter::RasterOp_NotDestination },
    { R2_XORPEN, QPainter::RasterOp_SourceXorDestination },
    { R2_MASKPEN, QPainter::RasterOp_SourceAndDestination },
    { R2_MERGEPEN, QPainter::RasterOp_SourceOrDestination },
};

QTransform linearPart(const QTransform& t)
{
    return QTransform(t.m11(), t.m12(), t.m21(), t.m22(), 0, 0);
}

} // namespace

QColor ColorRef(uint32_t c)
{
    // The lowest byte is red and the top byte is ignored: 0x00332211 gives red 0x11, green 0x22
    // and blue 0x33.
    return QColor(
        static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

Pen LogPen(uint32_t style, double width, const QColor& color)
{
    Pen pen;
    // One style word carries three fields: the dash kind in the lowest four bits, the cap in bits
    // 8 to 11 and the join in bits 12 to 15. They stay unshifted, because makePen compares them in
    // place: 0x2201 splits into style 1, cap 0x200 and join 0x2000.
    pen.style = static_cast<int>(style & 0x0F);
    pen.cap = static_cast<int>(style & 0x0F00);
    pen.join = static_cast<int>(style & 0xF000);
    pen.width = width;
    pen.cosmetic = width <= 1;
    pen.color = color;
    return pen;
}

Brush LogBrush(uint32_t style, const QColor& color, uint32_t hatch)
{
    Brush brush;
    brush.style = static_cast<int>(style);
    brush.color = color;
    brush.hatch = static_cast<int>(hatch);
    // Pattern styles become solid too, since these arguments carry no image.
    if (brush.style != BS_SOLID && brush.style != BS_NULL && brush.style != BS_HATCHED)
        brush.style = BS_SOLID;
    return brush;
}

bool Player::Select(const Object& object)
{
    switch (object.kind) {
    case Object::PenObject:
        dc.pen = object.pen;
        return true;
    case Object::BrushObject:
        dc.brush = object.brush;
        return true;
    case Object::FontObject:
        dc.font = object.font;
        return true;
    default:
        return false;
    }
}

Player::Player(QPainter& painter, const QRectF& output)
    : painter_(painter)
    , output_(output)
{
    // The caller's transform is remembered before it is reset, because Transform() multiplies it
    // in itself; leaving it on the painter would apply it twice. ResetClip comes last, as it needs
    // base_ and the identity transform.
    base_ = painter_.worldTransform();
    painter_.save();
    painter_.setWorldTransform(QTransform());
    // Shapes are drawn hard-edged as GDI draws them (and so that a key colour
    // keys out a whole area); text keeps the platform's smoothing.
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    ResetClip();
}

Player::~Player()
{
    painter_.restore();
}

// Builds the logical-to-device matrix afresh from dc, so a change of mapping takes effect with the
// next call. Qt multiplies row vectors, so the leftmost matrix, dc.world, is applied first and
// base_ last.
QTransform Player::Transform() const
{
    auto nonZero = [](double v) { return std::fabs(v) < 1e-12 ? 1.0 : v; };
    double sx = 1, sy = 1;
    // Here the window is stretched straight over output_ and the viewport plays no part. With
    // output_ 200 wide starting at 10 and a window 1000 wide starting at 100, sx is 0.2 and the
    // shift 10 - 20 = -10, so logical 100 lands on 10, the left edge.
    if (windowToOutput) {
        sx = output_.width() / nonZero(dc.windowExt.width());
        sy = output_.height() / nonZero(dc.windowExt.height());
        if (dc.mapMode == MM_ISOTROPIC) {
            // Both axes take the smaller scale but keep their own sign, so a flipped axis stays
            // flipped: 2 and -3 become 2 and -2.
            const double s = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(s, sx);
            sy = std::copysign(s, sy);
        }
        const QTransform page(
            sx, 0, 0, sy, output_.left() - dc.windowOrg.x() * sx, output_.top() - dc.windowOrg.y() * sy);
        return dc.world * page * base_;
    }
    switch (dc.mapMode) {
    // The fixed modes give the size of one unit in millimetres; y is negative because their
    // logical y axis points up.
    case MM_LOMETRIC:
        sx = 0.1;
        sy = -0.1;
        break;
    case MM_HIMETRIC:
        sx = 0.01;
        sy = -0.01;
        break;
    case MM_LOENGLISH:
        sx = 0.254;
        sy = -0.254;
        break;
    case MM_HIENGLISH:
        sx = 0.0254;
        sy = -0.0254;
        break;
    case MM_TWIPS:
        sx = 25.4 / 1440;
        sy = -25.4 / 1440;
        break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
        sx = dc.viewportExt.width() / nonZero(dc.windowExt.width());
        sy = dc.viewportExt.height() / nonZero(dc.windowExt.height());
        if (dc.mapMode == MM_ISOTROPIC) {
            const double s = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(s, sx);
            sy = std::copysign(s, sy);
        }
        break;
    default:
        break;
    }
    // Relies on the MM_ constants from MM_LOMETRIC to MM_TWIPS being consecutive. In MM_LOMETRIC
    // 100 units are 10 mm, which at 4 pixels per millimetre makes 40 device units.
    if (dc.mapMode >= MM_LOMETRIC && dc.mapMode <= MM_TWIPS) { // millimetres to device units
        sx *= pixelsPerMmX;
        sy *= pixelsPerMmY;
    }
    const QTransform page(
        sx, 0, 0, sy, dc.viewportOrg.x() - dc.windowOrg.x() * sx, dc.viewportOrg.y() - dc.windowOrg.y() * sy);
    return dc.world * page * deviceToOutput * base_;
}

double Player::ScaleX() const
{
    const QTransform t = Transform();
    // The length of a mapped unit step along x, which stays right under rotation, where m11 alone
    // would shrink.
    return std::hypot(t.m11(), t.m12());
}

double Player::ScaleY() const
{
    const QTransform t = Transform();
    return std::hypot(t.m21(), t.m22());
}

// --- State -------------------------------------------------------------

void Player::SaveDC()
{
    saved_.push_back(dc);
}

void Player::RestoreDC(int which)
{
    const int levels = static_cast<int>(saved_.size());
    // Negative numbers count back from the newest saved state, positive ones from the oldest,
    // starting at 1. With three states saved, -1 means index 2 and 1 means index 0; 0 or a number
    // out of range is ignored.
    const int index = which < 0 ? levels + which : which - 1;
    if (index < 0 || index >= levels)
        return;
    dc = saved_[static_cast<size_t>(index)];
    // The restored state is dropped together with the ones saved after it.
    saved_.resize(static_cast<size_t>(index));
    ApplyClip();
}

void Player::ApplyClip()
{
    // dc.clip is in device coordinates, so the painter's transform must be identity when this
    // runs.
    painter_.setClipPath(dc.clip, Qt::ReplaceClip);
}

void Player::ResetClip()
{
    dc.clip = QPainterPath();
    dc.clip.addRect(base_.mapRect(output_));
    ApplyClip();
}

// devicePath has to be mapped already: the clip is kept in device units, so later changes of the
// mapping do not move it. An unknown mode replaces the clip, as RGN_COPY does.
void Player::CombineClip(const QPainterPath& devicePath, int mode)
{
    QPainterPath whole;
    whole.addRect(base_.mapRect(output_));
    switch (mode) {
    case RGN_AND:
        dc.clip = dc.clip.intersected(devicePath);
        break;
    case RGN_OR:
        dc.clip = dc.clip.united(devicePath).intersected(whole);
        break;
    case RGN_XOR:
        dc.clip = dc.clip.united(devicePath).subtracted(dc.clip.intersected(devicePath));
        break;
    case RGN_DIFF:
        dc.clip = dc.clip.subtracted(devicePath);
        break;
    default:
        dc.clip = devicePath.intersected(whole);
        break; // RGN_COPY
    }
    ApplyClip();
}

void Player::IntersectClipRect(const QRectF& logical)
{
    QPainterPath p;
    p.addRect(logical.normalized());
    CombineClip(mapPath(p), RGN_AND);
}

void Player::ExcludeClipRect(const QRectF& logical)
{
    QPainterPath p;
    p.addRect(logical.normalized());
    CombineClip(mapPath(p), RGN_DIFF);
}

void Player::OffsetClip(double dx, double dy)
{
    // The offset is a distance, so only the linear part of the mapping applies; with the
    // translation the clip would jump by the origin as well.
    const QPointF d = linearPart(Transform()).map(QPointF(dx, dy));
    dc.clip.translate(d);
    ApplyClip();
}

// --- Paths -------------------------------------------------------------

void Player::BeginPath()
{
    inPath_ = true;
    path_ = QPainterPath();
}

void Player::AbortPath()
{
    inPath_ = false;
    path_ = QPainterPath();
}

void Player::CloseFigure()
{
    if (inPath_)
        path_.closeSubpath();
}

void Player::FillPath()
{
    paint(path_, true, false);
    // The path is used up even when paint draws nothing, so the next figure starts from an empty
    // one.
    path_ = QPainterPath();
}

void Player::StrokePath()
{
    paint(path_, false, true);
    path_ = QPainterPath();
}

void Player::StrokeAndFillPath()
{
    paint(path_, true, true);
    path_ = QPainterPath();
}

void Player::SelectClipPath(int mode)
{
    QPainterPath p = path_;
    p.setFillRule(dc.polyFill == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    CombineClip(p, mode);
    path_ = QPainterPath();
}

// Outside a path bracket the figure is painted at once, with the pen and, if fill is set, the
// brush. Inside one it is only collected, and the pen and brush in force when the path is drawn
// will apply.
void Player::addFigure(const QPainterPath& logical, bool closed, bool fill)
{
    const QPainterPath device = mapPath(logical);
    if (inPath_) {
        path_.addPath(device);
        return;
    }
    (void)closed;
    paint(device, fill, true);
}

// --- Painting ----------------------------------------------------------

QPen Player::makePen() const
{
    const Pen& p = dc.pen;
    if (p.style == PS_NULL)
        return QPen(Qt::NoPen);
    // The pen is used with an identity transform, so its width must be scaled here; the geometric
    // mean serves mappings whose axes differ. Scales 2 and 8 give 4, so a pen 3 units wide becomes
    // 12 pixels.
    const double scale = std::sqrt(std::fabs(ScaleX() * ScaleY()));
    // GDI never draws a line thinner than one pixel.
    // Nor one wider than the picture itself.
    const double widest = 2 * (output_.width() + output_.height()) + 2;
    const double width = p.cosmetic || p.width <= 0 ? 1.0 : std::clamp(p.width * scale, 1.0, widest);
    QPen pen(p.color, width);
    switch (p.style) {
    case PS_DASH:
        pen.setStyle(Qt::DashLine);
        break;
    case PS_DOT:
        pen.setStyle(Qt::DotLine);
        break;
    case PS_DASHDOT:
        pen.setStyle(Qt::DashDotLine);
        break;
    case PS_DASHDOTDOT:
        pen.setStyle(Qt::DashDotDotLine);
        break;
    default:
        pen.setStyle(Qt::SolidLine);
        break;
    }
    pen.setCapStyle(p.cap == 0x100 ? Qt::SquareCap : p.cap == 0x200 ? Qt::FlatCap : Qt::RoundCap);
    pen.setJoinStyle(p.join == 0x1000 ? Qt::BevelJoin : p.join == 0x2000 ? Qt::MiterJoin : Qt::RoundJoin);
    return pen;
}

QBrush Player::makeBrush(const Brush& b) const
{
    switch (b.style) {
    case BS_NULL:
        return QBrush(Qt::NoBrush);
    case BS_HATCHED: {
        // Ordered like the GDI hatch numbers 0 to 5; other numbers fall back to a solid fill.
        static const Qt::BrushStyle hatches[] = { Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
            Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern };
        return QBrush(b.color, b.hatch >= 0 && b.hatch < 6 ? hatches[b.hatch] : Qt::SolidPattern);
    }
    case BS_PATTERN:
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT:
        if (!b.pattern.isNull())
            return QBrush(b.pattern);
        return QBrush(b.color);
    default:
        return QBrush(b.color);
    }
}

// Sets the composition for the current binary raster operation; false when nothing is to be drawn.
bool Player::prepareRop()
{
    if (dc.rop2 == R2_NOP)
        return false;
    // The mode stays on the painter, so callers wrap this method in save and restore.
    painter_.setCompositionMode(modeFor(kPenModes, static_cast<uint32_t>(dc.rop2)));
    return true;
}

void Player::paint(const QPainterPath& device, bool fill, bool stroke)
{
    if (device.isEmpty())
        return;
    painter_.save();
    if (!prepareRop()) {
        painter_.restore();
        return;
    }
    // R2_BLACK and R2_WHITE draw the shape in that colour whatever the pen and brush.
    const bool forced = dc.rop2 == R2_BLACK || dc.rop2 == R2_WHITE;
    const QColor forcedColor = dc.rop2 == R2_BLACK ? Qt::black : Qt::white;
    if (fill && dc.brush.style != BS_NULL) {
        QPainterPath p = device;
        p.setFillRule(dc.polyFill == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
        if (forced) {
            painter_.fillPath(p, forcedColor);
        } else {
            // Qt leaves the gaps of a hatch transparent, so an opaque background has to be painted
            // first.
            if (dc.brush.style == BS_HATCHED && dc.bkMode == OPAQUE_BK)
                painter_.fillPath(p, dc.bkColor);
            painter_.fillPath(p, makeBrush(dc.brush));
        }
    }
    if (stroke && dc.pen.style != PS_NULL) {
        QPen pen = makePen();
        if (forced)
            pen.setColor(forcedColor);
        painter_.strokePath(device, pen);
    }
    painter_.restore();
}

// Uses the brush it is given and the path's own fill rule, not the ones in dc; the raster
// operation still comes from dc.
void Player::FillDevicePath(const QPainterPath& path, const Brush& brush)
{
    painter_.save();
    if (prepareRop())
        painter_.fillPath(path, makeBrush(brush));
    painter_.restore();
}

void Player::FrameDevicePath(const QPainterPath& path, const Brush& brush, double width, double height)
{
    // A frame as wide and high as given in logical units, inside the region's edge.
    const double w = std::max(1.0, std::fabs(width * ScaleX())),
                 h = std::max(1.0, std::fabs(height * ScaleY()));
    QPainterPathStroker stroker;
    // A stroke lies half outside the edge, so it is made twice as thick and cut to the path. With
    // w 3 and h 2 the stroke is 6 wide and the inner 3 remain.
    stroker.setWidth(2 * std::max(w, h));
    const QPainterPath ring = stroker.createStroke(path).intersected(path);
    FillDevicePath(ring, brush);
}

void Player::InvertDevicePath(const QPainterPath& path)
{
    painter_.save();
    // This mode ignores the source colour, so the white below has no effect of its own, and
    // inverting the same path twice restores the pixels.
    painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.fillPath(path, Qt::white);
    painter_.restore();
}

void Player::MoveTo(const QPointF& p)
{
    dc.position = p;
    if (inPath_)
        path_.moveTo(Map(p));
}

void Player::LineTo(const QPointF& p)
{
    if (inPath_) {
        // A path whose first record is a line starts at the current position; otherwise
        // QPainterPath would start it at the origin.
        if (path_.elementCount() == 0)
            path_.moveTo(Map(dc.position));
        path_.lineTo(Map(p));
    } else {
        QPainterPath line(dc.position);
        line.lineTo(p);
        paint(mapPath(line), false, true);
    }
    dc.position = p;
}

void Player::Polyline(const QPolygonF& points)
{
    if (points.size() < 2)
        return;
    QPainterPath p;
    p.addPolygon(points);
    addFigure(p, false, false);
}

void Player::PolylineTo(const QPolygonF& points)
{
    for (const QPointF& p : points)
        LineTo(p);
}

void Player::Polygon(const QPolygonF& points)
{
    if (points.size() < 2)
        return;
    QPainterPath p;
    p.addPolygon(points);
    p.closeSubpath();
    addFigure(p, true, true);
}

void Player::PolyPolygon(const std::vector<QPolygonF>& polygons)
{
    // The polygons share one path, so the fill rule sees them together: under the alternate rule a
    // square inside another becomes a hole.
    QPainterPath p;
    for (const QPolygonF& poly : polygons) {
        if (poly.size() < 2)
            continue;
        p.addPolygon(poly);
        p.closeSubpath();
    }
    addFigure(p, true, true);
}

void Player::PolyPolyline(const std::vector<QPolygonF>& lines)
{
    QPainterPath p;
    for (const QPolygonF& line : lines)
        if (line.size() >= 2)
            p.addPolygon(line);
    addFigure(p, false, false);
}

void Player::PolyBezier(const QPolygonF& points)
{
    if (points.size() < 4)
        return;
    QPainterPath p(points[0]);
    // The first point is the start and each curve takes three more; with 8 points two curves are
    // drawn and the last point is left over.
    for (qsizetype i = 1; i + 2 < points.size(); i += 3)
        p.cubicTo(points[i], points[i + 1], points[i + 2]);
    addFigure(p, false, false);
}

void Player::PolyBezierTo(const QPolygonF& points)
{
    if (points.size() < 3)
        return;
    QPainterPath p(dc.position);
    qsizetype i = 0;
    for (; i + 2 < points.size(); i += 3)
        p.cubicTo(points[i], points[i + 1], points[i + 2]);
    // After the loop i is the number of points used, so i - 1 is the end of the last curve; the
    // size check above keeps it at 2 or more. Seven points give i = 6 and points[5].
    dc.position = points[i - 1];
    if (inPath_) {
        // connectPath joins with a line from the path's current point, so an empty path first gets
        // the start point.
        if (path_.elementCount() == 0)
            path_.moveTo(Map(p.elementAt(0)));
        path_.connectPath(mapPath(p));
    } else {
        paint(mapPath(p), false, true);
    }
}

void Player::PolyDraw(const QPolygonF& points, std::span<const uint8_t> types)
{
    QPainterPath p(dc.position);
    const qsizetype n = std::min<qsizetype>(points.size(), static_cast<qsizetype>(types.size()));
    for (qsizetype i = 0; i < n; ++i) {
        // Bit 0 only says that the figure closes after this point, so it is masked off to get the
        // kind: 3 is a line that also closes.
        const int type = types[static_cast<size_t>(i)] & ~1;
        if (type == 6) {
            p.moveTo(points[i]);
        } else if (type == 2) {
            p.lineTo(points[i]);
        } else if (type == 4 && i + 2 < n) {
            p.cubicTo(points[i], points[i + 1], points[i + 2]);
            // Moving i to the curve's third point makes the close flag and the new position come
            // from the curve's end.
            i += 2;
        }
        if (types[static_cast<size_t>(i)] & 1)
            p.closeSubpath();
        dc.position = points[i];
    }
    addFigure(p, false, false);
}

void Player::Rectangle(const QRectF& box)
{
    QPainterPath p;
    p.addRect(box.normalized());
    addFigure(p, true, true);
}

void Player::RoundRect(const QRectF& box, const QSizeF& corner)
{
    QPainterPath p;
    // corner is the full size of the corner ellipse while Qt wants radii: 20 by 10 gives 10 and 5.
    p.addRoundedRect(box.normalized(), std::fabs(corner.width()) / 2, std::fabs(corner.height()) / 2);
    addFigure(p, true, true);
}

void Player::Ellipse(const QRectF& box)
{
    QPainterPath p;
    p.addEllipse(box.normalized());
    addFigure(p, true, true);
}

// Start and end need not lie on the ellipse; only their direction from the centre counts. An empty
// box gives an empty path, which paint and ArcTo skip.
QPainterPath Player::arcPath(
    const QRectF& box, const QPointF& start, const QPointF& end, Shape shape, bool& reversed) const
{
    const QRectF r = box.normalized();
    const double rx = r.width() / 2, ry = r.height() / 2;
    reversed = false;
    if (rx <= 0 || ry <= 0)
        return {};
    const QPointF c = r.center();
    // The radial lines through start and end, as angles on the ellipse.
    auto angle = [&](const QPointF& p) {
        // Dividing by the radii yields the ellipse's parameter angle that arcTo expects, and y is
        // negated because Qt counts angles counter-clockwise with y pointing down. In a box of 200
        // by 100 at the origin the point (200, 50) gives 0 and (100, 0) gives 90.
        return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / kPi;
    };
    const double a0 = angle(start), a1 = angle(end);
    // Counter-clockwise as seen on the device: a mapping that flips turns it round.
    const QTransform t = Transform();
    const bool flipped = t.m11() * t.m22() - t.m12() * t.m21() < 0;
    const bool clockwise = dc.clockwise != flipped;
    double sweep = a1 - a0;
    // A zero sweep is taken on to a full turn, so equal start and end draw the whole ellipse. From
    // 0 to 90 degrees the sweep is 90 counter-clockwise and -270 clockwise.
    if (clockwise) {
        while (sweep >= 0)
            sweep -= 360;
    } else {
        while (sweep <= 0)
            sweep += 360;
    }
    reversed = clockwise;
    QPainterPath p;
    if (shape == Shape::Pie) {
        // Starting at the centre makes arcTo draw the first radius and closeSubpath the second.
        p.moveTo(c);
        p.arcTo(r, a0, sweep);
        p.closeSubpath();
    } else {
        p.arcMoveTo(r, a0);
        p.arcTo(r, a0, sweep);
        if (shape == Shape::Chord)
            p.closeSubpath();
    }
    return p;
}

void Player::ArcShape(const QRectF& box, const QPointF& start, const QPointF& end, Shape shape)
{
    bool reversed = false;
    const QPainterPath p = arcPath(box, start, end, shape, reversed);
    addFigure(p, shape != Shape::Arc, shape != Shape::Arc);
}

void Player::ArcTo(const QRectF& box, const QPointF& start, const QPointF& end)
{
    bool reversed = false;
    const QPainterPath arc = arcPath(box, start, end, Shape::Arc, reversed);
    if (arc.isEmpty())
        return;
    QPainterPath p(dc.position);
    p.lineTo(arc.elementAt(0));
    p.connectPath(arc);
    dc.position = p.currentPosition();
    if (inPath_) {
        if (path_.elementCount() == 0)
            path_.moveTo(Map(p.elementAt(0)));
        path_.connectPath(mapPath(p));
    } else {
        paint(mapPath(p), false, true);
    }
}

void Player::AngleArc(const QPointF& centre, double radius, double startDeg, double sweepDeg)
{
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath p(dc.position);
    QPainterPath arc;
    // This helper path only serves to find the point where the arc starts.
    arc.arcMoveTo(box, startDeg);
    p.lineTo(arc.currentPosition());
    p.arcTo(box, startDeg, sweepDeg);
    dc.position = p.currentPosition();
    if (inPath_) {
        if (path_.elementCount() == 0)
            path_.moveTo(Map(p.elementAt(0)));
        path_.connectPath(mapPath(p));
    } else {
        paint(mapPath(p), false, true);
    }
}

void Player::SetPixel(const QPointF& p, const QColor& color)
{
    const QPointF d = Map(p);
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    // One whole device pixel whatever the scale; floor, unlike a cast to int, also rounds negative
    // coordinates down, so -0.5 belongs to pixel -1.
    painter_.fillRect(QRectF(std::floor(d.x()), std::floor(d.y()), 1, 1), color);
    painter_.restore();
}

// The raster operation comes from the argument here, not from dc.rop2, so prepareRop is not used.
void Player::PatBlt(const QRectF& logical, uint32_t rop)
{
    QPainterPath p;
    p.addRect(logical.normalized());
    const QPainterPath device = mapPath(p);
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    switch (RopIndex(rop)) {
    case RopIndex(BLACKNESS):
        painter_.fillPath(device, Qt::black);
        break;
    case RopIndex(WHITENESS):
        painter_.fillPath(device, Qt::white);
        break;
    case RopIndex(DSTCOPY):
        break;
    case RopIndex(DSTINVERT):
        painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter_.fillPath(device, Qt::white);
        break;
    case RopIndex(PATINVERT):
        painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter_.fillPath(device, makeBrush(dc.brush));
        break;
    default: // PATCOPY and the others: the brush
        if (dc.brush.style != BS_NULL)
            painter_.fillPath(device, makeBrush(dc.brush));
        break;
    }
    painter_.restore();
}

void Player::DrawImage(
    const QRectF& dest, const QImage& image, const QRectF& src, uint32_t rop, double opacity)
{
    if (image.isNull() || src.width() == 0 || src.height() == 0 || dest.width() == 0 || dest.height() == 0)
        return;
    const double sx = dest.width() / src.width(), sy = dest.height() / src.height();
    // Maps src onto dest, so the image can be drawn from src to src. With src 100 wide at 10 and
    // dest 200 wide at 50, sx is 2 and the shift 50 - 20 = 30, so 10 lands on 50. A negative dest
    // width gives a negative scale and mirrors the image.
    const QTransform toDest(sx, 0, 0, sy, dest.x() - src.x() * sx, dest.y() - src.y() * sy);
    painter_.save();
    painter_.setWorldTransform(toDest * Transform());
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, dc.stretchMode == 4);
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setCompositionMode(blitMode(rop));
    painter_.setOpacity(opacity);
    painter_.drawImage(src, image, src);
    painter_.restore();
}

QFont Player::makeFont(double& pixelHeight) const
{
    const Font& f = dc.font;
    QFont font(f.face);
    switch (f.pitchAndFamily & 0xF0) {
    case FF_ROMAN:
        font.setStyleHint(QFont::Serif);
        break;
    case FF_MODERN:
        font.setStyleHint(QFont::TypeWriter);
        break;
    case FF_SCRIPT:
        font.setStyleHint(QFont::Cursive);
        break;
    case FF_DECORATIVE:
        font.setStyleHint(QFont::Decorative);
        break;
    default:
        font.setStyleHint(QFont::SansSerif);
        break;
    }
    font.setWeight(static_cast<QFont::Weight>(std::clamp(f.weight == 0 ? 400 : f.weight, 100, 900)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeout);
    // The sign of the height picks its meaning: negative is the character height itself, positive
    // the height of the whole cell, and zero means a default of 12 units.
    double height = std::fabs(f.height) * ScaleY();
    if (f.height == 0)
        height = 12 * ScaleY();
    if (f.height > 0) { // cell height: take away the internal leading
        QFont probe = font;
        // Measured at 100 pixels, the metrics show what share of the cell is character height:
        // with ascent plus descent at 120, a cell of 24 gives a font of 20 pixels.
        probe.setPixelSize(100);
        const QFontMetricsF m(probe);
        if (m.ascent() + m.descent() > 0)
            height *= 100 / (m.ascent() + m.descent());
    }
    pixelHeight = std::clamp(height, 1.0, 4000.0);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelHeight))));
    // A stated average character width narrows or widens the face.
    if (f.width > 0) {
        // Measured after the pixel size is set, as the stretch is a percentage of the natural
        // width: 6 units at scale 2 against an average of 10 pixels give 120.
        const double average = QFontMetricsF(font).averageCharWidth();
        if (average > 0)
            font.setStretch(
                std::clamp(static_cast<int>(std::lround(100 * f.width * ScaleX() / average)), 25, 400));
    }
    return font;
}

void Player::Text(const QPointF& reference, const QString& text, const std::vector<double>& dx, int options,
    const QRectF* rect)
{
    const QTransform t = Transform();
    painter_.save();
    // The box comes before the check for empty text, so a call with no characters can still fill a
    // rectangle.
    if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
        QPainterPath box;
        box.addRect(rect->normalized());
        const QPainterPath device = t.map(box);
        if (options & ETO_OPAQUE)
            painter_.fillPath(device, dc.bkColor);
        if (options & ETO_CLIPPED)
            painter_.setClipPath(device, Qt::IntersectClip);
    }
    if (text.isEmpty()) {
        painter_.restore();
        return;
    }
    double pixelHeight = 0;
    const QFont font = makeFont(pixelHeight);
    const QFontMetricsF metrics(font);
    const double sx = ScaleX();
    std::vector<double> advances;
    double total = 0;
    // Given advances are logical and are scaled to pixels, and characters beyond the list advance
    // by 0. total then drives the alignment, the background and the move of the position: 10 and
    // 12 at scale 2 give 20, 24 and a total of 44.
    if (!dx.empty()) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const double a = i < static_cast<qsizetype>(dx.size()) ? dx[static_cast<size_t>(i)] * sx : 0;
            advances.push_back(a);
            total += a;
        }
    } else {
        total = metrics.horizontalAdvance(text);
    }
    const bool updateCp = dc.textAlign & TA_UPDATECP;
    const QPointF origin = updateCp ? dc.position : reference;
    double x = 0;
    // TA_CENTER contains the bit of TA_RIGHT, so it serves as the mask for both.
    switch (dc.textAlign & TA_CENTER) {
    case TA_RIGHT:
        x = -total;
        break;
    case TA_CENTER:
        x = -total / 2;
        break;
    default:
        break;
    }
    double y = metrics.ascent();
    // TA_BASELINE contains the bit of TA_BOTTOM, so it must be compared in full and tested first.
    if ((dc.textAlign & TA_BASELINE) == TA_BASELINE)
        y = 0;
    else if (dc.textAlign & TA_BOTTOM)
        y = -metrics.descent();
    // The escapement turns the text about its reference point, counter-clockwise.
    const double angle = -dc.font.escapement / 10.0;
    const double baseAngle = std::atan2(t.m12(), t.m11()) * 180 / kPi;
    // Only position and rotation go on the painter; the font size and advances are in pixels
    // already, and the full mapping would scale them again.
    QTransform place;
    place.translate(t.map(origin).x(), t.map(origin).y());
    place.rotate(baseAngle + angle);
    painter_.setWorldTransform(place, false);
    painter_.setFont(font);
    if (dc.bkMode == OPAQUE_BK)
        painter_.fillRect(
            QRectF(x, y - metrics.ascent(), total, metrics.ascent() + metrics.descent()), dc.bkColor);
    painter_.setPen(dc.textColor);
    if (advances.empty()) {
        painter_.drawText(QPointF(x, y), text);
    } else {
        double pos = x;
        for (qsizetype i = 0; i < text.size(); ++i) {
            painter_.drawText(QPointF(pos, y), QString(text[i]));
            pos += advances[static_cast<size_t>(i)];
        }
    }
    painter_.restore();
    if (updateCp) {
        // Back to logical units, since the position is kept in them: 44 pixels at scale 2 move it
        // by 22. Centred text leaves it alone.
        const double moved = sx > 0 ? total / sx : 0;
        const int horizontal = dc.textAlign & TA_CENTER;
        if (horizontal == 0)
            dc.position.rx() += moved;
        else if (horizontal == TA_RIGHT)
            dc.position.rx() -= moved;
    }
}

// Joins the header part and the pixel part of a bitmap and decodes them. Data that cannot be read
// gives a null image, which DrawImage skips.
QImage DibToImage(std::span<const uint8_t> info, std::span<const uint8_t> bits, bool withAlpha)
{
    if (info.size() < 12)
        return {};
    std::vector<uint8_t> dib(info.begin(), info.end());
    dib.insert(dib.end(), bits.begin(), bits.end());
    try {
        // 32-bit images with alpha (AlphaBlend) are read here; the rest by the BMP reader.
        if (withAlpha && info.size() >= 40) {
            ByteReader header(info);
            header.Seek(4);
            const int32_t width = header.S32LE(), height = header.S32LE();
            header.Skip(2); // planes
            const int bpp = header.U16LE();
            const uint32_t compression = header.U32LE();
            if (bpp == 32 && (compression == 0 || compression == 3) && width > 0 && height != 0) {
                // Widened first, because the absolute value of the smallest 32-bit height does not
                // fit in 32 bits.
                const int64_t h = std::abs(int64_t { height });
                CheckBitmapSize(width, h);
                // Rows of 32-bit pixels need no padding, so this product covers the row copies
                // below.
                if (bits.size() < static_cast<size_t>(width) * static_cast<size_t>(h) * 4)
                    return {};
                QImage image(width, static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
                for (int y = 0; y < h; ++y) {
                    // A positive height means that the rows are stored bottom-up: with h 3, image
                    // row 0 comes from stored row 2.
                    const int64_t row = height > 0 ? h - 1 - y : y;
                    std::memcpy(image.scanLine(y),
                        bits.data() + static_cast<size_t>(row) * static_cast<size_t>(width) * 4,
                        static_cast<size_t>(width) * 4);
                }
                return image;
            }
        }
        // The pixels start right after info in the joined buffer, so its size is their offset.
        const TBitmap bmp = DecodeDib(dib, info.size());
        QImage image(bmp.Width(), bmp.Height(), QImage::Format_RGB32);
        std::vector<uint8_t> row(static_cast<size_t>(bmp.Width()) * 3);
        for (int y = 0; y < bmp.Height(); ++y) {
            bmp.ReadRowBGR(y, row.data());
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < bmp.Width(); ++x)
                out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        }
        return image;
    } catch (const Exception&) {
        return {};
    }
}

} // namespace metafile
