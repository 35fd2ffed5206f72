// The drawing state shared by the WMF and EMF players: a GDI device context
// (pen, brush, font, colours, modes, mapping, clipping, current position,
// open path) replayed over a QPainter. Geometry is mapped from logical
// coordinates to the painter's device by our own transform, so pens,
// patterns and text are sized as the metafile means them at any scale.
#pragma once

#include "platform/imageformats/legacy/RasterOps.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <span>
#include <vector>

namespace metafile
{

// GDI constants the records use.
enum { PS_SOLID = 0, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME };
enum { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6 };
enum { TRANSPARENT_BK = 1, OPAQUE_BK = 2 };
enum { ALTERNATE = 1, WINDING = 2 };
enum {
    MM_TEXT = 1,
    MM_LOMETRIC,
    MM_HIMETRIC,
    MM_LOENGLISH,
    MM_HIENGLISH,
    MM_TWIPS,
    MM_ISOTROPIC,
    MM_ANISOTROPIC
};
enum { TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24 };
enum { ETO_OPAQUE = 2, ETO_CLIPPED = 4 };
enum { FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30, FF_SCRIPT = 0x40, FF_DECORATIVE = 0x50 };
enum { RGN_AND = 1, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY };
enum class Shape { Arc, Chord, Pie };

QColor ColorRef(uint32_t colorref);

struct Pen {
    int style = PS_SOLID;
    int cap = 0; // 0 round, 0x100 square, 0x200 flat
    int join = 0; // 0 round, 0x1000 bevel, 0x2000 miter
    double width = 0; // logical units; 0 draws one device pixel
    bool cosmetic = true;
    QColor color = Qt::black;
};

struct Brush {
    int style = BS_SOLID;
    int hatch = 0;
    QColor color = Qt::white;
    QImage pattern;
};

struct Font {
    double height = -12; // logical units; negative: character height, positive: cell height
    double width = 0;
    double escapement = 0; // tenths of a degree, counter-clockwise
    int weight = 400;
    bool italic = false, underline = false, strikeout = false;
    int pitchAndFamily = 0;
    QString face = QStringLiteral("Arial");
};

// A LOGPEN's style (with its end cap and join bits), width and colour; a
// pen of at most one unit is drawn one device pixel wide.
Pen LogPen(uint32_t style, double width, const QColor& color);
// A LOGBRUSH; styles we cannot draw from it alone are drawn solid.
Brush LogBrush(uint32_t style, const QColor& color, uint32_t hatch);

// An entry of a metafile's object table.
struct Object {
    enum Kind { Empty, PenObject, BrushObject, FontObject, RegionObject, OtherObject } kind = Empty;
    Pen pen;
    Brush brush;
    Font font;
    QPainterPath region; // WMF regions, in logical units
};

struct DeviceContext {
    Pen pen;
    Brush brush;
    Font font;
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    int bkMode = OPAQUE_BK;
    int polyFill = ALTERNATE;
    int rop2 = R2_COPYPEN;
    int textAlign = 0;
    int stretchMode = 1;
    int mapMode = MM_TEXT;
    bool clockwise = false;
    QPointF windowOrg { 0, 0 }, viewportOrg { 0, 0 };
    QSizeF windowExt { 1, 1 }, viewportExt { 1, 1 };
    QTransform world;
    QPointF position; // logical
    QPainterPath clip; // in painter device coordinates
};

// Replays drawing operations in logical coordinates onto the painter.
class Player
{
public:
    // `output` is where the picture goes on the painter; `frame` is the part of
    // the device space (EMF) or of the logical window (WMF) that fills it.
    Player(QPainter& painter, const QRectF& output);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    DeviceContext dc;
    // Device units per millimetre of the reference device (EMF metric mapping modes).
    double pixelsPerMmX = 96 / 25.4, pixelsPerMmY = 96 / 25.4;
    // WMF: the logical window maps straight onto the output; viewport records are ignored.
    bool windowToOutput = false;
    QTransform deviceToOutput; // EMF: reference device to painter device

    QTransform Transform() const; // logical to painter device
    // Reference device (EMF regions are given in it) to painter device.
    QTransform DeviceTransform() const { return deviceToOutput * base_; }
    QPointF Map(const QPointF& p) const { return Transform().map(p); }
    double ScaleX() const;
    double ScaleY() const;

    // Makes a pen, brush or font object the current one; false for other objects.
    bool Select(const Object& object);

    void SaveDC();
    void RestoreDC(int which); // negative: relative to the current level
    void ApplyClip();
    void ResetClip();
    void CombineClip(const QPainterPath& devicePath, int mode);
    void IntersectClipRect(const QRectF& logical);
    void ExcludeClipRect(const QRectF& logical);
    void OffsetClip(double dx, double dy); // logical

    // Path bracket: while open, figures are added to the path instead of painted.
    void BeginPath();
    void EndPath() { inPath_ = false; }
    void AbortPath();
    void CloseFigure();
    void FillPath();
    void StrokePath();
    void StrokeAndFillPath();
    void SelectClipPath(int mode);

    void MoveTo(const QPointF& p);
    void LineTo(const QPointF& p);
    void Polyline(const QPolygonF& points);
    void PolylineTo(const QPolygonF& points);
    void Polygon(const QPolygonF& points);
    void PolyPolygon(const std::vector<QPolygonF>& polygons);
    void PolyPolyline(const std::vector<QPolygonF>& lines);
    void PolyBezier(const QPolygonF& points);
    void PolyBezierTo(const QPolygonF& points);
    void PolyDraw(const QPolygonF& points, std::span<const uint8_t> types);
    void Rectangle(const QRectF& box);
    void RoundRect(const QRectF& box, const QSizeF& corner);
    void Ellipse(const QRectF& box);
    void ArcShape(const QRectF& box, const QPointF& start, const QPointF& end, Shape shape);
    void ArcTo(const QRectF& box, const QPointF& start, const QPointF& end);
    void AngleArc(const QPointF& centre, double radius, double startDeg, double sweepDeg);
    void SetPixel(const QPointF& p, const QColor& color);
    // Fills a path given in painter device coordinates.
    void FillDevicePath(const QPainterPath& path, const Brush& brush);
    void FrameDevicePath(const QPainterPath& path, const Brush& brush, double width, double height);
    void InvertDevicePath(const QPainterPath& path);
    // Raster operation over a rectangle with the brush (PatBlt).
    void PatBlt(const QRectF& logical, uint32_t rop);
    // An image stretched from src (image pixels) to the logical dest rectangle.
    void DrawImage(
        const QRectF& dest, const QImage& image, const QRectF& src, uint32_t rop, double opacity = 1.0);
    // Text at a logical reference point; dx: optional advance per character (logical).
    void Text(const QPointF& reference, const QString& text, const std::vector<double>& dx, int options,
        const QRectF* rect);

private:
    QPainterPath mapPath(const QPainterPath& logical) const { return Transform().map(logical); }
    void addFigure(const QPainterPath& logical, bool closed, bool fill);
    void paint(const QPainterPath& device, bool fill, bool stroke);
    QPen makePen() const;
    bool prepareRop();
    QBrush makeBrush(const Brush& brush) const;
    QPainterPath arcPath(
        const QRectF& box, const QPointF& start, const QPointF& end, Shape shape, bool& reversed) const;
    QFont makeFont(double& pixelHeight) const;

    QPainter& painter_;
    QRectF output_;
    QTransform base_;
    std::vector<DeviceContext> saved_;
    bool inPath_ = false;
    QPainterPath path_; // device coordinates
};

// A device-independent bitmap (info header, colour table, bits) as an image;
// null when it cannot be read. Keeps 32-bit alpha when withAlpha.
QImage DibToImage(std::span<const uint8_t> info, std::span<const uint8_t> bits, bool withAlpha = false);

// The size a metafile shows at 96 dpi; both raise EInvalidGraphic on a bad header.
struct Size {
    int width = 0, height = 0;
};
Size ReadWmfHeader(std::span<const uint8_t> data);
Size ReadEmfHeader(std::span<const uint8_t> data);
bool IsEmf(std::span<const uint8_t> data);
void PlayWmf(std::span<const uint8_t> data, QPainter& painter, const QRectF& output);
void PlayEmf(std::span<const uint8_t> data, QPainter& painter, const QRectF& output);

} // namespace metafile
