/*
 * Draws into the target bitmap in two ways. Thin lines, frames and fills become horizontal runs
 * for PlotRun, and StretchBitmap copies row by row, while wide lines, text and images are painted
 * by Qt inside WithPainter. On both ways 24-bit, 32-bit and device bitmaps are changed in place,
 * and other formats are read as BGR rows, changed and written back. Draw and StretchDraw hand
 * control to the graphic, which draws itself on this canvas.
 */
#include "platform/graphics/Canvas.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/LineWalk.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <vector>

QFont TFont::ToQFont() const
{
    QFont font(QString::fromStdString(Name));
    // The windows are laid out for "MS Sans Serif", which Linux lacks; the
    // sans serif standing in for it is about 20% wider and cuts captions
    // sized for it. DejaVu's condensed face comes within a few per cent.
    if (QString::fromStdString(Name).compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0)
        font.setFamilies({ QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans") });
    font.setStyleHint(QFont::SansSerif);
    // A negative Height is the pixel size itself, a positive one is cut to three quarters, and the
    // floor of 1 is there because Qt takes only sizes above zero: -11 gives 11, 16 gives 12, 0
    // gives 1.
    font.setPixelSize(Height < 0 ? -Height : std::max(Height * 3 / 4, 1));
    return font;
}

TColor TCanvas::Pixels(int x, int y) const
{
    return target_->GetPixel(x, y);
}

void TCanvas::SetPixels(int x, int y, TColor color)
{
    target_->SetPixel(x, y, color);
}

void TCanvas::PlotRun(int y, int x0, int x1, TColor rgb)
{
    TBitmap& bmp = *target_;
    if (y < 0 || y >= bmp.Height())
        return;
    // Callers may pass runs that reach past the sides. One wholly outside ends up reversed and is
    // dropped: at width 10, the run 12 to 15 becomes 12 to 9.
    x0 = std::max(x0, 0);
    x1 = std::min(x1, bmp.Width() - 1);
    if (x0 > x1)
        return;
    const uint8_t b = GetBValue(rgb), g = GetGValue(rgb), r = GetRValue(rgb);
    const TPixelFormat format = bmp.PixelFormat();
    if (format == pf24bit || format == pf32bit || format == pfDevice) {
        const int step = format == pf24bit ? 3 : 4;
        uint8_t* row = bmp.ScanLine(y);
        for (int x = x0; x <= x1; ++x) {
            // The bytes go in as blue, green, red. With 4 bytes to a pixel the fourth keeps its
            // value.
            row[x * step] = b;
            row[x * step + 1] = g;
            row[x * step + 2] = r;
        }
        return;
    }
    std::vector<uint8_t> line(static_cast<size_t>(bmp.Width()) * 3);
    // The row is read first because WriteRowBGR puts back its full width, so the pixels beside the
    // run must be in the buffer.
    bmp.ReadRowBGR(y, line.data());
    for (int x = x0; x <= x1; ++x) {
        line[3 * x] = b;
        line[3 * x + 1] = g;
        line[3 * x + 2] = r;
    }
    bmp.WriteRowBGR(y, line.data());
}

void TCanvas::LineTo(int x, int y)
{
    const TPoint from = penPos_;
    // The pen moves before the test for an empty bitmap, so PenPos and the next LineTo are right
    // even when nothing is drawn.
    penPos_ = { x, y };
    if (target_->Width() == 0 || target_->Height() == 0)
        return;
    // System colours must be resolved before they are split into channels: clWindow is 0xFF000005,
    // and its low byte would be taken as a red of 5.
    const TColor rgb = ColorToRGB(Pen.Color);
    if (Pen.Width > 1) {
        WithPainter([&](QPainter& p) {
            QPen pen(QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)));
            pen.setWidth(Pen.Width);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            p.drawLine(from.X, from.Y, x, y);
        });
        return;
    }
    WalkLine(from, penPos_, target_->Width(), target_->Height(),
        [&](int row, int x0, int x1) { PlotRun(row, x0, x1, rgb); });
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic)
{
    graphic.Draw(*this, Bounds(x, y, graphic.Width(), graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic& graphic)
{
    graphic.Draw(*this, rect);
}

void TCanvas::FrameRect(const TRect& rect)
{
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top)
        return;
    const TColor rgb = ColorToRGB(Brush.Color);
    PlotRun(rect.Top, rect.Left, rect.Right - 1, rgb);
    PlotRun(rect.Bottom - 1, rect.Left, rect.Right - 1, rgb);
    // Right and Bottom lie just outside the frame. The sides skip the first and last row, which
    // the two runs above have already drawn.
    for (int y = rect.Top + 1; y < rect.Bottom - 1; ++y) {
        PlotRun(y, rect.Left, rect.Left, rgb);
        PlotRun(y, rect.Right - 1, rect.Right - 1, rgb);
    }
}

void TCanvas::FillRect(const TRect& rect)
{
    const TColor rgb = ColorToRGB(Brush.Color);
    // Rows are clipped here, so a tall rectangle costs no calls for rows outside the bitmap;
    // PlotRun clips the columns.
    for (int y = std::max(rect.Top, 0); y < std::min(rect.Bottom, target_->Height()); ++y)
        PlotRun(y, rect.Left, rect.Right - 1, rgb);
}

int TCanvas::TextWidth(const std::string& text) const
{
    return QFontMetrics(Font.ToQFont()).horizontalAdvance(QString::fromStdString(text));
}

int TCanvas::TextHeight(const std::string&) const
{
    return QFontMetrics(Font.ToQFont()).height();
}

void TCanvas::TextOut(int x, int y, const std::string& text)
{
    WithPainter([&](QPainter& p) {
        const TColor rgb = ColorToRGB(Font.Color);
        p.setFont(Font.ToQFont());
        p.setPen(QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)));
        // drawText places the baseline at its y, so the ascent is added to make y the top of the
        // text.
        p.drawText(x, y + QFontMetrics(p.font()).ascent(), QString::fromStdString(text));
    });
}

void TCanvas::StretchBitmap(const TRect& rect, const TBitmap& source)
{
    TBitmap& dest = *target_;
    const int64_t dw = rect.Width(), dh = rect.Height();
    const int64_t sw = source.Width(), sh = source.Height();
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || dest.Width() == 0 || dest.Height() == 0)
        return;
    // Only the visible part is walked, but the source positions below are still reckoned from the
    // full rect, so clipping does not shift or rescale the picture.
    const int x0 = std::max(rect.Left, 0), x1 = std::min(rect.Right, dest.Width());
    const int y0 = std::max(rect.Top, 0), y1 = std::min(rect.Bottom, dest.Height());
    if (x0 >= x1 || y0 >= y1)
        return;
    const bool transparent = source.Transparent();
    const TColor key = transparent ? source.TransparentColor() : clNoColor;

    // The source column of every destination column: the pixel under its centre.
    std::vector<int> columns(static_cast<size_t>(x1 - x0));
    // Doubling keeps the pixel centre in whole numbers. Stretching 2 columns to 4 gives 0, 0, 1,
    // 1, and shrinking 4 to 2 gives 1, 3. The result stays below sw, since 2 * (x - rect.Left) + 1
    // is less than 2 * dw.
    for (int x = x0; x < x1; ++x)
        columns[static_cast<size_t>(x - x0)] = static_cast<int>(((2 * (x - rect.Left) + 1) * sw) / (2 * dw));

    std::vector<uint8_t> srcRow(static_cast<size_t>(sw) * 3);
    std::vector<uint8_t> dstRow(static_cast<size_t>(dest.Width()) * 3);
    int cachedRow = -1;
    const TPixelFormat format = dest.PixelFormat();
    const bool direct = format == pf24bit || format == pf32bit || format == pfDevice;
    const int step = format == pf24bit ? 3 : 4;
    for (int y = y0; y < y1; ++y) {
        const int sy = static_cast<int>(((2 * (y - rect.Top) + 1) * sh) / (2 * dh));
        // When enlarging, neighbouring rows often share a source row, which is then read once. The
        // start value -1 matches no row.
        if (sy != cachedRow) {
            source.ReadRowBGR(sy, srcRow.data());
            cachedRow = sy;
        }
        uint8_t* out;
        int outStep;
        if (direct) {
            out = dest.ScanLine(y);
            outStep = step;
        } else {
            // Pixels skipped as transparent or outside x0 to x1 must keep their colour, so the old
            // row is loaded before it is overwritten.
            dest.ReadRowBGR(y, dstRow.data());
            out = dstRow.data();
            outStep = 3;
        }
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = srcRow.data() + 3 * columns[static_cast<size_t>(x - x0)];
            if (transparent && RGB(p[2], p[1], p[0]) == key)
                continue;
            uint8_t* q = out + static_cast<ptrdiff_t>(x) * outStep;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
        }
        if (!direct)
            dest.WriteRowBGR(y, dstRow.data());
    }
}

void TCanvas::DrawImage(const TRect& rect, const QImage& image)
{
    WithPainter([&](QPainter& p) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), image);
    });
}

// Runs fn once with an open painter, or not at all when the bitmap is empty. The painter and its
// image end with this call, so fn must not keep a reference to them.
void TCanvas::WithPainter(const std::function<void(QPainter&)>& fn)
{
    TBitmap& bmp = *target_;
    if (bmp.Width() == 0 || bmp.Height() == 0)
        return;
    const TPixelFormat format = bmp.PixelFormat();
    if (format == pf24bit || format == pf32bit || format == pfDevice) {
        // This QImage neither copies nor owns the pixels, so painting lands in the bitmap itself.
        // It relies on row 0 coming first in memory, with each later row BytesPerRow further on.
        QImage view(bmp.ScanLine(0), bmp.Width(), bmp.Height(), bmp.BytesPerRow(),
            format == pf24bit ? QImage::Format_BGR888 : QImage::Format_RGB32);
        QPainter painter(&view);
        fn(painter);
        return;
    }
    // Other formats: paint on a 32-bit copy, then bring the pixels back.
    QImage copy(bmp.Width(), bmp.Height(), QImage::Format_RGB32);
    std::vector<uint8_t> line(static_cast<size_t>(bmp.Width()) * 3);
    for (int y = 0; y < bmp.Height(); ++y) {
        bmp.ReadRowBGR(y, line.data());
        auto* out = reinterpret_cast<QRgb*>(copy.scanLine(y));
        for (int x = 0; x < bmp.Width(); ++x)
            out[x] = qRgb(line[3 * x + 2], line[3 * x + 1], line[3 * x]);
    }
    {
        // The inner block closes the painter, so that painting is finished before the copy is read
        // back.
        QPainter painter(&copy);
        fn(painter);
    }
    for (int y = 0; y < bmp.Height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(copy.constScanLine(y));
        for (int x = 0; x < bmp.Width(); ++x) {
            line[3 * x] = static_cast<uint8_t>(qBlue(in[x]));
            line[3 * x + 1] = static_cast<uint8_t>(qGreen(in[x]));
            line[3 * x + 2] = static_cast<uint8_t>(qRed(in[x]));
        }
        bmp.WriteRowBGR(y, line.data());
    }
}
