#include "Bytes.h"
#include "platform/core/Exception.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/Registry.h"
#include "platform/imageformats/legacy/LegacyReaders.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace legacy_testing;

namespace
{

// --- WMF ---

struct Wmf {
    Bytes records;
    // A record: function and its parameter words.
    Wmf& rec(int function, std::initializer_list<int> words)
    {
        records.le32(static_cast<uint32_t>(3 + words.size())).le16(function);
        for (int w : words)
            records.le16(static_cast<unsigned>(w) & 0xFFFF);
        return *this;
    }
    Wmf& raw(int function, const std::vector<uint8_t>& params)
    {
        records.le32(static_cast<uint32_t>(3 + params.size() / 2)).le16(function).raw(params);
        return *this;
    }
    // Placeable, bounding box 0,0,w,h at `inch` units an inch, window the same.
    std::vector<uint8_t> File(int w, int h, int inch = 96, bool placeable = true) const
    {
        Bytes b;
        if (placeable)
            b.le32(0x9AC6CDD7).le16(0).le16(0).le16(0).le16(w).le16(h).le16(inch).le32(0).le16(0);
        b.le16(1).le16(9).le16(0x300).le32(0).le16(8).le32(0).le16(0);
        b.le32(5).le16(0x020B).le16(0).le16(0); // window origin
        b.le32(5).le16(0x020C).le16(h).le16(w); // window extent
        b.raw(records.data).le32(3).le16(0);
        return b.data;
    }
};

enum {
    SelectObject = 0x012D,
    CreateBrush = 0x02FC,
    CreatePen = 0x02FA,
    Rectangle = 0x041B,
    DeleteObject = 0x01F0,
    MoveTo = 0x0214,
    LineTo = 0x0213,
    Pie = 0x081A,
    SetRop2 = 0x0104,
    SetBkMode = 0x0102,
    SetBkColor = 0x0201
};

TMetafile Metafile(const std::vector<uint8_t>& data)
{
    TMetafile m;
    m.data = data;
    ParseMetafile(m);
    return m;
}

// Red brush, no pen: objects 0 and 1.
Wmf redNoPen()
{
    Wmf w;
    w.rec(CreateBrush, { 0, 0x00FF, 0x0000, 0 }).rec(SelectObject, { 0 });
    w.rec(CreatePen, { 5, 0, 0, 0, 0 }).rec(SelectObject, { 1 });
    return w;
}

// --- EMF ---

struct Emf {
    Bytes records;
    Emf& rec(uint32_t type, std::initializer_list<int32_t> values)
    {
        records.le32(type).le32(static_cast<uint32_t>(8 + 4 * values.size()));
        for (int32_t v : values)
            records.le32(static_cast<uint32_t>(v));
        return *this;
    }
    Emf& raw(uint32_t type, const std::vector<uint8_t>& body)
    {
        records.le32(type).le32(static_cast<uint32_t>(8 + body.size())).raw(body);
        return *this;
    }
    // Reference device 100 x 100 pixels over 100 x 100 mm; the frame is all of it.
    std::vector<uint8_t> File() const
    {
        Bytes b;
        b.le32(1).le32(88).le32(0).le32(0).le32(99).le32(99).le32(0).le32(0).le32(10000).le32(10000);
        b.le32(0x464D4520).le32(0x10000).le32(0).le32(0).le16(8).le16(0).le32(0).le32(0).le32(0);
        b.le32(100).le32(100).le32(100).le32(100);
        b.raw(records.data).le32(14).le32(20).le32(0).le32(0).le32(20);
        Bytes f = b;
        f.setLe32(48, static_cast<uint32_t>(f.size()));
        return f.data;
    }
};

enum : uint32_t {
    EmrRectangle = 43,
    EmrSelect = 37,
    EmrBrush = 39,
    EmrPen = 38,
    EmrSaveDC = 33,
    EmrRestoreDC = 34,
    EmrIntersectClip = 30,
    EmrBeginPath = 59,
    EmrEndPath = 60,
    EmrFillPath = 62,
    EmrMoveTo = 27,
    EmrLineTo = 54,
    EmrClose = 61,
    EmrMapMode = 17,
    EmrWindowExt = 9,
    EmrViewportExt = 11,
    EmrWorld = 35,
    EmrTextAlign = 22,
    EmrBkMode = 18
};

Emf redEmf()
{
    Emf e;
    e.rec(EmrBrush, { 1, 0, 0x0000FF, 0 }).rec(EmrSelect, { 1 });
    e.rec(EmrSelect, { static_cast<int32_t>(0x80000008) }); // NULL_PEN
    return e;
}

int countColour(const TBitmap& b, TColor c)
{
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            n += b.GetPixel(x, y) == c;
    return n;
}

} // namespace

TEST(Metafile, SizesAt96Dpi)
{
    EXPECT_EQ(Metafile(Wmf().File(1440, 720, 1440)).Width(), 96);
    EXPECT_EQ(Metafile(Wmf().File(1440, 720, 1440)).Height(), 48);
    const TMetafile plain = Metafile(Wmf().File(200, 100, 96, false));
    EXPECT_EQ(plain.Width(), 200);
    EXPECT_FALSE(plain.enhanced);
    const TMetafile emf = Metafile(Emf().File());
    EXPECT_TRUE(emf.enhanced);
    EXPECT_EQ(emf.Width(), 378); // 100 mm
    EXPECT_EQ(emf.Height(), 378);
}

TEST(Metafile, DamagedHeadersAndRecordsFail)
{
    std::vector<uint8_t> wmf = Wmf().File(10, 10);
    wmf[22 + 18] = 0xFF; // first record's size far past the end
    std::vector<uint8_t> emf = Emf().File();
    emf[88 + 4] = 0xF0; // the end record's size
    const std::vector<uint8_t> whole = Emf().File();
    const std::vector<std::vector<uint8_t>> bad
        = { wmf, emf, { 1, 2, 3 }, std::vector<uint8_t>(whole.begin(), whole.begin() + 60) };
    for (size_t i = 0; i < bad.size(); ++i) {
        TMetafile m;
        m.data = bad[i];
        EXPECT_THROW(ParseMetafile(m), EInvalidGraphic) << i;
    }
}

// Files cut short at a record boundary: every record that is there is
// whole, but the end record is missing. Drawing them would pass a part of the
// picture (often a blank one) off as all of it.
TEST(Metafile, FilesCutShortBeforeTheEndRecordFail)
{
    Wmf wmf = redNoPen();
    wmf.rec(Rectangle, { 8, 8, 2, 2 });
    const std::vector<uint8_t> wholeWmf = wmf.File(10, 10);
    const std::vector<uint8_t> wholeEmf = redEmf().rec(EmrRectangle, { 10, 10, 90, 90 }).File();
    const struct {
        std::vector<uint8_t> data;
        const char* message;
    } cases[] = {
        { std::vector<uint8_t>(wholeWmf.begin(), wholeWmf.end() - 6),
            "Windows metafile is not valid: the file is truncated (it has no end record)" },
        { std::vector<uint8_t>(wholeWmf.begin(), wholeWmf.end() - 6 - 14),
            "Windows metafile is not valid: the file is truncated (it has no end record)" },
        { std::vector<uint8_t>(wholeEmf.begin(), wholeEmf.end() - 20),
            "Enhanced metafile is not valid: the file is truncated (it has no end record)" },
    };
    for (const auto& c : cases) {
        TMetafile m;
        m.data = c.data;
        try {
            ParseMetafile(m);
            ADD_FAILURE() << "a cut metafile was read: " << c.message;
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message, c.message);
        }
    }
    EXPECT_NO_THROW(Metafile(wholeWmf));
    EXPECT_NO_THROW(Metafile(wholeEmf));
}

TEST(Metafile, DrawingAtAnySizeRendersAfresh)
{
    // Left half red; a one-pixel line across the middle.
    Wmf w = redNoPen();
    w.rec(Rectangle, { 100, 50, 0, 0 });
    w.rec(CreatePen, { 0, 0, 0, 0, 0 })
        .rec(SelectObject, { 2 })
        .rec(MoveTo, { 50, 0 })
        .rec(LineTo, { 50, 100 });
    const TMetafile m = Metafile(w.File(100, 100));
    for (int size : { 20, 200 }) {
        SCOPED_TRACE(size);
        const TBitmap bmp = RenderMetafile(m, size, size);
        EXPECT_EQ(bmp.GetPixel(size / 4, size / 4), clRed);
        EXPECT_EQ(bmp.GetPixel(3 * size / 4, size / 4), clWhite);
        // The line stays one pixel thick: rendered, not scaled up.
        int black = 0;
        for (int y = 0; y < size; ++y)
            black += bmp.GetPixel(3 * size / 4, y) == clBlack;
        EXPECT_EQ(black, 1);
    }
}

TEST(Metafile, PictureLoadsAMetafileThatDrawsItself)
{
    RegisterImageFormats();
    Wmf w = redNoPen();
    w.rec(Rectangle, { 100, 100, 0, 0 });
    testing_support::TempDir dir;
    const std::vector<uint8_t> file = w.File(100, 100);
    std::ofstream(dir.File("red.WMF"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    TPicture picture;
    picture.LoadFromFile(dir.File("red.WMF"));
    ASSERT_STREQ(picture.Graphic()->ClassName(), "TMetafile");
    EXPECT_EQ(picture.Width(), 100);
    TBitmap target = testing_support::SolidBitmap(30, 30, clWhite);
    target.Canvas().StretchDraw(TRect { 0, 0, 30, 30 }, *picture.Graphic());
    EXPECT_EQ(target.GetPixel(29, 29), clRed);
}

TEST(Metafile, PieGoesCounterClockwiseFromStartToEnd)
{
    // From 3 o'clock to 12 o'clock: the top right quarter.
    Wmf w = redNoPen();
    w.rec(Pie, { 0, 50, 50, 100, 100, 100, 0, 0 });
    const TBitmap bmp = RenderMetafile(Metafile(w.File(100, 100)), 100, 100);
    EXPECT_EQ(bmp.GetPixel(70, 30), clRed);
    EXPECT_EQ(bmp.GetPixel(30, 30), clWhite);
    EXPECT_EQ(bmp.GetPixel(70, 70), clWhite);
}

TEST(Metafile, BadObjectsAndShortRecordsAreSkipped)
{
    Wmf w = redNoPen();
    w.rec(SelectObject, { 77 }); // no such slot
    w.rec(DeleteObject, { 0 }); // the brush stays selected
    w.rec(0x0324, { 2000, 1, 1 }); // a polygon promising more points than it holds
    w.rec(0x7777, { 1, 2, 3 }); // unknown
    w.rec(Rectangle, { 100, 100, 0, 50 }); // right half
    const TBitmap bmp = RenderMetafile(Metafile(w.File(100, 100)), 100, 100);
    EXPECT_EQ(bmp.GetPixel(75, 50), clRed);
    EXPECT_EQ(bmp.GetPixel(25, 50), clWhite);
}

TEST(Metafile, RasterOperationsAndHatches)
{
    Wmf nop = redNoPen();
    nop.rec(SetRop2, { 11 }).rec(Rectangle, { 100, 100, 0, 0 }); // R2_NOP
    EXPECT_EQ(countColour(RenderMetafile(Metafile(nop.File(100, 100)), 20, 20), clWhite), 400);

    Wmf xorPen = redNoPen();
    xorPen.rec(Rectangle, { 100, 100, 0, 0 });
    xorPen.rec(CreateBrush, { 0, 0xFFFF, 0x00FF, 0 }).rec(SelectObject, { 2 }); // white
    xorPen.rec(SetRop2, { 7 }).rec(Rectangle, { 100, 100, 0, 0 }); // R2_XORPEN
    EXPECT_EQ(RenderMetafile(Metafile(xorPen.File(100, 100)), 20, 20).GetPixel(10, 10), clAqua);

    // A cross hatch in blue over an opaque green background.
    Wmf hatch;
    hatch.rec(CreateBrush, { 2, 0x0000, 0x00FF, 4 }).rec(SelectObject, { 0 });
    hatch.rec(CreatePen, { 5, 0, 0, 0, 0 }).rec(SelectObject, { 1 });
    hatch.rec(SetBkMode, { 2 }).rec(SetBkColor, { 0xFF00, 0x0000 });
    hatch.rec(Rectangle, { 100, 100, 0, 0 });
    const TBitmap bmp = RenderMetafile(Metafile(hatch.File(100, 100)), 40, 40);
    EXPECT_GT(countColour(bmp, clBlue), 40);
    EXPECT_GT(countColour(bmp, clLime), 400);
    EXPECT_EQ(countColour(bmp, clWhite), 0);
}

TEST(Metafile, EmfMappingClippingAndSavedStates)
{
    // Window 1000 x 1000 onto the 100-pixel device: the rectangle is the left half.
    Emf mapped = redEmf();
    mapped.rec(EmrMapMode, { 8 }).rec(EmrWindowExt, { 1000, 1000 }).rec(EmrViewportExt, { 100, 100 });
    mapped.rec(EmrRectangle, { 0, 0, 500, 1000 });
    TBitmap bmp = RenderMetafile(Metafile(mapped.File()), 100, 100);
    EXPECT_EQ(bmp.GetPixel(25, 50), clRed);
    EXPECT_EQ(bmp.GetPixel(75, 50), clWhite);

    // A world transform that halves: the whole rectangle lands in the top left quarter.
    Emf world = redEmf();
    Bytes xform;
    xform.f32(0.5f).f32(0).f32(0).f32(0.5f).f32(0).f32(0);
    world.raw(EmrWorld, xform.data).rec(EmrRectangle, { 0, 0, 100, 100 });
    bmp = RenderMetafile(Metafile(world.File()), 100, 100);
    EXPECT_EQ(bmp.GetPixel(20, 20), clRed);
    EXPECT_EQ(bmp.GetPixel(75, 75), clWhite);

    // Clip to the left half inside a saved state; after restoring, the clip and brush are back.
    Emf clip = redEmf();
    clip.rec(EmrSaveDC, {}).rec(EmrIntersectClip, { 0, 0, 50, 100 });
    clip.rec(EmrBrush, { 2, 0, 0xFF0000, 0 }).rec(EmrSelect, { 2 }).rec(EmrRectangle, { 0, 0, 100, 50 });
    clip.rec(EmrRestoreDC, { -1 }).rec(EmrRectangle, { 0, 50, 100, 100 });
    bmp = RenderMetafile(Metafile(clip.File()), 100, 100);
    EXPECT_EQ(bmp.GetPixel(25, 25), clBlue);
    EXPECT_EQ(bmp.GetPixel(75, 25), clWhite);
    EXPECT_EQ(bmp.GetPixel(75, 75), clRed);
}

TEST(Metafile, EmfPathsFill)
{
    Emf e = redEmf();
    e.rec(EmrBeginPath, {}).rec(EmrMoveTo, { 0, 0 }).rec(EmrLineTo, { 100, 0 }).rec(EmrLineTo, { 0, 100 });
    e.rec(EmrClose, {}).rec(EmrEndPath, {}).rec(EmrFillPath, { 0, 0, 100, 100 });
    const TBitmap bmp = RenderMetafile(Metafile(e.File()), 100, 100);
    EXPECT_EQ(bmp.GetPixel(20, 20), clRed);
    EXPECT_EQ(bmp.GetPixel(80, 80), clWhite);
}

TEST(Metafile, EmfStretchDIBits)
{
    // A 2 x 1 24-bit DIB, red then blue, stretched over the whole device.
    Bytes info;
    info.le32(40).le32(2).le32(1).le16(1).le16(24).le32(0).le32(8).le32(0).le32(0).le32(0).le32(0);
    Bytes bits;
    bits.raw({ 0, 0, 255, 255, 0, 0, 0, 0 });
    Bytes body;
    body.le32(0).le32(0).le32(99).le32(99); // bounds
    body.le32(0).le32(0).le32(0).le32(0).le32(2).le32(1); // dest x, y; src x, y, w, h
    body.le32(80).le32(40).le32(120).le32(8); // bitmap info and bits offsets (from the record start)
    body.le32(0).le32(0x00CC0020).le32(100).le32(100); // usage, SRCCOPY, dest size
    body.raw(info.data).raw(bits.data);
    Emf e;
    e.raw(81, body.data);
    const TBitmap bmp = RenderMetafile(Metafile(e.File()), 100, 100);
    EXPECT_EQ(bmp.GetPixel(20, 50), clRed);
    EXPECT_EQ(bmp.GetPixel(80, 50), clBlue);
}

TEST(Metafile, EmfTextFollowsItsAlignment)
{
    // "WW" at x 50 (top aligned), left then right of the reference point.
    auto text = [](int align) {
        Emf e;
        Bytes font;
        font.le32(1).le32(static_cast<uint32_t>(-20)).le32(0).le32(0).le32(0).le32(700).zeros(8);
        for (char c : std::string("Arial"))
            font.le16(static_cast<unsigned>(c));
        font.zeros(64 - 10);
        e.raw(82, font.data).rec(EmrSelect, { 1 }).rec(EmrTextAlign, { align }).rec(EmrBkMode, { 1 });
        Bytes t;
        t.le32(0).le32(0).le32(99).le32(99).le32(1).f32(1).f32(1); // bounds, mode, scales
        t.le32(50).le32(40).le32(2).le32(76).le32(0); // reference, count, string offset, options
        t.le32(0).le32(0).le32(0).le32(0).le32(0); // rectangle, no advances
        t.le16('W').le16('W');
        e.raw(84, t.data);
        return RenderMetafile(Metafile(e.File()), 100, 100);
    };
    auto inkLeftAndRight = [](const TBitmap& b, int& left, int& right) {
        left = right = 0;
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                if (b.GetPixel(x, y) != clWhite
                    && (x < 47 || x > 53)) // smoothing may touch the pixels next to it
                    (x < 50 ? left : right)++;
    };
    int left = 0, right = 0;
    inkLeftAndRight(text(0), left, right); // TA_LEFT
    EXPECT_EQ(left, 0);
    EXPECT_GT(right, 20);
    inkLeftAndRight(text(2), left, right); // TA_RIGHT
    EXPECT_GT(left, 20);
    EXPECT_EQ(right, 0);
}

TEST(Metafile, EmfRecordsWithBadOffsetsAreSkipped)
{
    Emf e = redEmf();
    Bytes t;
    t.le32(0).le32(0).le32(99).le32(99).le32(1).f32(1).f32(1);
    t.le32(50).le32(40).le32(1000000).le32(0x7FFFFFF0).le32(0).zeros(20); // count and offset past the record
    e.raw(84, t.data);
    e.raw(81, std::vector<uint8_t>(72, 0xFF)); // bitmap offsets past the record
    e.rec(EmrSelect, { static_cast<int32_t>(0x7FFFFFFF) }); // no such handle
    e.rec(EmrRectangle, { 0, 0, 100, 100 });
    const TBitmap bmp = RenderMetafile(Metafile(e.File()), 50, 50);
    EXPECT_EQ(countColour(bmp, clRed), 2500);
}
