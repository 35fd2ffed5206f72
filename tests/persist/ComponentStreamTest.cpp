#include "PanelStandIn.h"
#include "PersistTestSupport.h"
#include "WorkedExample.h"

#include "persist/ComponentStream.h"
#include "persist/persistit.h"
#include "platform/core/Exception.h"
#include "platform/graphics/BmpCodec.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>

using namespace persist_testing;
using testing_support::PatternBitmap;
using testing_support::SamePixels;

namespace
{

Bytes Write(const TComponent& c)
{
    TMemoryStream s;
    WriteComponent(s, c);
    return s.Bytes();
}

void Read(const Bytes& bytes, TComponent& c)
{
    TMemoryStream s = MemoryOf(bytes);
    ReadComponent(s, c);
}

// Reads a stream into the panel from memory, or from its bzip2 form as a
// watermark file is read while it is decompressed.
void ReadEitherForm(const Bytes& plain, TMemoryStream& compressed, bool decompressing, TComponent& panel)
{
    if (decompressing) {
        compressed.SetPosition(0);
        ReadWatermarkFile(compressed, panel);
    } else {
        Read(plain, panel);
    }
}

bool Contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

Bytes Entry(const std::string& name, std::initializer_list<int> value)
{
    return StreamBytes().Str(name).Raw(value).data;
}

// The picture block of a BMP file given whole.
Bytes BitmapBlock(const Bytes& bmp)
{
    StreamBytes block;
    block.Str("TBitmap").U32(static_cast<uint32_t>(bmp.size())).Raw(bmp);
    return block.data;
}

StreamBytes& PictureData(StreamBytes& s, const Bytes& block)
{
    s.Str("Picture.Data").Raw({ vaBinary }).U32(static_cast<uint32_t>(block.size()));
    return s.Raw(block);
}

// A BMP file whose headers declare width x height at `bits` per pixel, with
// `pixelBytes` bytes of pixels after them.
Bytes DeclaredBmp(uint32_t width, uint32_t height, uint16_t bits, size_t pixelBytes)
{
    StreamBytes b;
    b.Raw({ 'B', 'M' }).U32(static_cast<uint32_t>(54 + pixelBytes)).U32(0).U32(54);
    b.U32(40).U32(width).U32(height).Raw({ 1, 0, bits, 0 }).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    b.data.resize(b.data.size() + pixelBytes, 0x7F);
    return b.data;
}

} // namespace

TEST(ComponentStream, DesignedPanelGivesTheDocumentedLayout)
{
    TPanelStandIn panel;
    panel.SetName("PicPanel1");
    const TBitmap watermark = PatternBitmap(254, 58);
    panel.Design(watermark);
    ExpectDesignedPanelStream(Write(panel), watermark);
}

// The smallest of tags 2, 3 and 4 that holds the value, and back again.
TEST(ComponentStream, IntegersTakeTheSmallestTag)
{
    const struct {
        int value;
        Bytes bytes;
    } cases[] = {
        { 0, { 2, 0x00 } },
        { -5, { 2, 0xFB } },
        { 127, { 2, 0x7F } },
        { -128, { 2, 0x80 } },
        { 128, { 3, 0x80, 0x00 } },
        { 300, { 3, 0x2C, 0x01 } },
        { -129, { 3, 0x7F, 0xFF } },
        { 32767, { 3, 0xFF, 0x7F } },
        { -32768, { 3, 0x00, 0x80 } },
        { 32768, { 4, 0x00, 0x80, 0x00, 0x00 } },
        { 100000, { 4, 0xA0, 0x86, 0x01, 0x00 } },
        { -32769, { 4, 0xFF, 0x7F, 0xFF, 0xFF } },
        { INT32_MIN, { 4, 0x00, 0x00, 0x00, 0x80 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TPanelStandIn panel;
        panel.Left = c.value;
        Bytes expected = StreamBytes().Str("Left").Raw(c.bytes).Str("Top").data;
        const Bytes stream = Write(panel);
        EXPECT_TRUE(Contains(stream, expected));

        TPanelStandIn back;
        back.Left = 12345;
        Read(stream, back);
        EXPECT_EQ(back.Left, c.value);
    }
}

// Written only when not the default, between "Height" and "AutoSize", by name.
TEST(ComponentStream, CursorEntryOnlyWhenNotTheDefault)
{
    TPanelStandIn panel;
    EXPECT_FALSE(Contains(Write(panel), StreamBytes().Str("Cursor").data));

    panel.Cursor = crSizeAll;
    const Bytes stream = Write(panel);
    EXPECT_TRUE(Contains(stream,
        StreamBytes().Str("Height").Raw({ 2, 41 }).IdentProp("Cursor", "crSizeAll").Str("AutoSize").data));
    TPanelStandIn back;
    Read(stream, back);
    EXPECT_EQ(back.Cursor, crSizeAll);
}

// Every colour and cursor value the writer names reads back as the same
// value; a value without a name travels as an integer.
TEST(ComponentStream, NamedValuesReadBackAsWritten)
{
    std::vector<int> colors = { clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clGray,
        clSilver, clRed, clLime, clYellow, clBlue, clFuchsia, clAqua, clWhite, clMoneyGreen, clSkyBlue,
        clCream, clMedGray, clNoColor, 0x123456, 0x7F, 0x0200FF00 };
    for (int i = 0; i <= 30; ++i)
        colors.push_back(SystemColor(i));
    for (int color : colors) {
        SCOPED_TRACE(color);
        TPanelStandIn panel;
        panel.Frame_Color = color;
        const Bytes stream = Write(panel);
        if (const auto name = ColorToIdent(color)) {
            EXPECT_TRUE(Contains(stream, StreamBytes().IdentProp("Frame_Color", *name).data));
        }
        TPanelStandIn back;
        Read(stream, back);
        EXPECT_EQ(back.Frame_Color, color);
    }
    for (int cursor = -40; cursor <= 5; ++cursor) {
        SCOPED_TRACE(cursor);
        TPanelStandIn panel;
        panel.Cursor = cursor;
        const Bytes stream = Write(panel);
        const auto name = CursorToIdent(cursor);
        if (name && cursor != crDefault) {
            EXPECT_TRUE(Contains(stream, StreamBytes().IdentProp("Cursor", *name).data));
        }
        TPanelStandIn back;
        Read(stream, back);
        EXPECT_EQ(back.Cursor, cursor);
    }
}

// Defaults and stored rules: TabOrder -1, Picture_Transparent false and an
// empty picture are left out; everything else is written.
TEST(ComponentStream, OnlyStoredValuesAreWritten)
{
    TPanelStandIn panel;
    panel.SetName("PicPanel1");
    const Bytes plain = StreamBytes()
                            .Header()
                            .Int8Prop("Left", 0)
                            .Int8Prop("Top", 0)
                            .Str("Width")
                            .Raw({ 3, 185, 0 })
                            .Int8Prop("Height", 41)
                            .Str("AutoSize")
                            .Raw({ vaFalse })
                            .Int8Prop("OffsetX", 0)
                            .Int8Prop("OffsetY", 0)
                            .IdentProp("Picture_Style", "ppNormal")
                            .Str("Frame")
                            .Raw({ vaFalse })
                            .IdentProp("Frame_Color", "clBlack")
                            .End()
                            .data;
    EXPECT_EQ(Write(panel), plain);

    panel.Picture_Transparent = true;
    panel.AutoSize = true;
    panel.TabOrder = 3;
    const Bytes stream = Write(panel);
    EXPECT_TRUE(Contains(stream, Entry("AutoSize", { vaTrue })));
    EXPECT_TRUE(Contains(stream, Entry("TabOrder", { 2, 3 })));
    EXPECT_TRUE(Contains(stream,
        StreamBytes()
            .IdentProp("Picture_Style", "ppNormal")
            .Str("Picture_Transparent")
            .Raw({ vaTrue })
            .data));
}

// Entries go through the setters in the loading state; the name comes from
// the stream; properties without an entry keep their values.
TEST(ComponentStream, ReadingAppliesEntriesWhileLoading)
{
    TPanelStandIn panel;
    panel.SetName("PicPanel1");
    panel.Top = 77;
    panel.Frame_Color = clGreen;
    panel.Picture.SetGraphic(std::make_unique<TBitmap>(PatternBitmap(3, 2)).get());
    Read(StreamBytes()
             .Header("Other7")
             .Int8Prop("Left", 9)
             .IdentProp("Picture_Style", "PPTILE")
             .Str("Frame")
             .Raw({ vaTrue })
             .End()
             .data,
        panel);
    EXPECT_EQ(panel.Name(), "Other7");
    EXPECT_EQ(panel.Left, 9);
    EXPECT_EQ(panel.Picture_Style, ppTile);
    EXPECT_TRUE(panel.Frame);
    EXPECT_EQ(panel.Top, 77);
    EXPECT_EQ(panel.Frame_Color, clGreen);
    EXPECT_EQ(panel.Picture.Width(), 3);
    EXPECT_EQ(panel.Sets, 3);
    EXPECT_EQ(panel.SetsWhileLoading, 3);
    EXPECT_EQ(panel.LoadedCalls, 1);
    EXPECT_FALSE(panel.Loading());

    // A full round trip restores every stored property and the picture.
    TPanelStandIn designed;
    designed.SetName("PicPanel1");
    designed.Design(PatternBitmap(254, 58));
    designed.OffsetX = -300;
    designed.OffsetY = 100000;
    designed.Cursor = crSizeNWSE;
    designed.Frame = true;
    designed.Picture_Transparent = true;
    TPanelStandIn back;
    Read(Write(designed), back);
    EXPECT_EQ(Write(back), Write(designed));
    ASSERT_NE(dynamic_cast<TBitmap*>(back.Picture.Graphic()), nullptr);
    EXPECT_TRUE(SamePixels(back.Picture.Bitmap(), designed.Picture.Bitmap()));
}

// Each failure with its message, and what it leaves behind: the entries
// before the failing one stay applied, nothing after it is.
TEST(ComponentStream, FailuresReportAndLeaveEarlierEntriesApplied)
{
    const Bytes goodBmp = EncodeBmp(PatternBitmap(4, 3));
    Bytes damagedBmp = goodBmp;
    damagedBmp[14] = 99; // no such header size

    struct Case {
        const char* name;
        Bytes stream;
        const char* message; // nullptr: no error
        int leftAfter; // Left is 1 before; streams set it to 80 first
        bool oldPicture; // the picture is still the 2 x 2 one set before
    };
    StreamBytes cut, damaged, unknownClass, longBlock, hugeBmp, wideBmp;
    PictureData(cut.Header().Int8Prop("Left", 80), BitmapBlock(goodBmp));
    cut.data.resize(cut.data.size() - 10);
    PictureData(damaged.Header().Int8Prop("Left", 80), BitmapBlock(damagedBmp)).Int8Prop("Top", 5).End();
    PictureData(
        unknownClass.Header().Int8Prop("Left", 80), StreamBytes().Str("TFancyImage").Raw({ 1, 2, 3 }).data)
        .Int8Prop("Top", 5)
        .End();
    longBlock.Header()
        .Int8Prop("Left", 80)
        .Str("Picture.Data")
        .Raw({ vaBinary })
        .U32(0xFFFFFFF0)
        .Raw({ 1, 2, 3 });
    PictureData(hugeBmp.Header().Int8Prop("Left", 80), BitmapBlock(DeclaredBmp(16384, 16384, 32, 16))).End();
    PictureData(wideBmp.Header().Int8Prop("Left", 80), BitmapBlock(DeclaredBmp(70000, 1, 24, 210000))).End();

    const auto head = [] { return StreamBytes().Header().Int8Prop("Left", 80); };
    std::vector<Case> cases = {
        { "empty", {}, "Stream read error", 1, true },
        { "signature only", StreamBytes().Raw({ 'T', 'P', 'F', '0' }).data, "Stream read error", 1, true },
        { "not TPF0", StreamBytes().Raw({ 'T', 'P', 'F', '1' }).Str("TPicPanel").Str("PicPanel1").End().data,
            "Invalid stream format", 1, true },
        { "flag byte",
            StreamBytes().Raw({ 'T', 'P', 'F', '0', 0xF1 }).Str("TPicPanel").Str("PicPanel1").End().data,
            "Invalid stream format", 1, true },
        { "ends between entries", head().data, "Stream read error", 80, true },
        { "ends inside a value", head().Str("Top").Raw({ 3, 1 }).data,
            "Error reading PicPanel1.Top: Stream read error", 80, true },
        { "ends inside the picture", cut.data, "Error reading PicPanel1.Picture.Data: Stream read error", 80,
            true },
        { "block longer than the data", longBlock.data,
            "Error reading PicPanel1.Picture.Data: Stream read error", 80, true },
        { "unknown property", head().Int8Prop("Colour", 1).Int8Prop("Top", 5).End().data,
            "Error reading PicPanel1.Colour: Property Colour does not exist", 80, true },
        { "identifier for an integer", head().IdentProp("Top", "clRed").End().data,
            "Error reading PicPanel1.Top: Invalid property value", 80, true },
        { "unknown enumeration value", head().IdentProp("Picture_Style", "ppZoom").End().data,
            "Error reading PicPanel1.Picture_Style: Invalid property value", 80, true },
        { "unknown colour name", head().IdentProp("Frame_Color", "clPink").End().data,
            "Error reading PicPanel1.Frame_Color: Invalid property value", 80, true },
        { "unknown cursor name", head().IdentProp("Cursor", "crSpinner").End().data,
            "Error reading PicPanel1.Cursor: Invalid property value", 80, true },
        { "integer for a boolean", head().Int8Prop("Frame", 1).End().data,
            "Error reading PicPanel1.Frame: Invalid property value", 80, true },
        { "integer for the picture", head().Int8Prop("Picture.Data", 1).End().data,
            "Error reading PicPanel1.Picture.Data: Invalid property value", 80, true },
        { "damaged bitmap", damaged.data, "Error reading PicPanel1.Picture.Data: Bitmap image is not valid",
            80, true },
        { "bitmap without its pixels", hugeBmp.data,
            "Error reading PicPanel1.Picture.Data: Bitmap image is not valid", 80, true },
        { "bitmap beyond the size limit", wideBmp.data,
            "Error reading PicPanel1.Picture.Data: Image is too large (70000 x 1)", 80, true },
        { "child component", head().Raw({ 0 }).Str("TButton").Str("Button1").End().Raw({ 0 }).data,
            "Invalid stream format", 80, true },
        { "unknown picture class", unknownClass.data, nullptr, 80, false },
    };
    // The platform's other tags (lists, floats, texts, sets, ...) and unknown ones.
    for (int tag : { 0, 1, 5, 6, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 99 }) {
        cases.push_back(
            { "other tag", head().Str("Top").Raw({ tag, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }).End().data,
                "Error reading PicPanel1.Top: Invalid property value", 80, true });
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPanelStandIn panel;
        panel.SetName("PicPanel1");
        panel.Left = 1;
        panel.Top = 2;
        const TBitmap old = PatternBitmap(2, 2);
        panel.Picture.SetGraphic(&old);
        try {
            Read(c.stream, panel);
            EXPECT_EQ(c.message, nullptr) << "no error";
        } catch (const EReadError& e) {
            ASSERT_NE(c.message, nullptr) << e.Message;
            EXPECT_EQ(e.Message, c.message);
        }
        EXPECT_EQ(panel.Left, c.leftAfter);
        EXPECT_EQ(panel.Top, c.message ? 2 : 5) << "nothing after the failure is applied";
        if (c.oldPicture)
            EXPECT_TRUE(panel.Picture.HasGraphic() && SamePixels(panel.Picture.Bitmap(), old));
        else
            EXPECT_FALSE(panel.Picture.HasGraphic());
        EXPECT_FALSE(panel.Loading());
        // Once the header is read, the panel is loading and gets its loaded notification.
        EXPECT_EQ(panel.LoadedCalls, c.leftAfter == 80 ? 1 : 0);
    }
}

// A bitmap that declares a gigabyte of pixels without having them, a byte
// block that declares four gigabytes, and a picture of 192 MB whose block
// claims it all (within what a watermark file may hold) fail before the
// memory is taken, read from memory or as a compressed watermark file is, as
// it is decompressed (checked on the peak memory of a child process, whose
// address space is also held to a gigabyte more than it has, where no
// sanitizer needs more).
TEST(ComponentStream, DeclaredSizesAreCheckedBeforeAllocating)
{
    StreamBytes bitmap, block, claimed;
    PictureData(bitmap.Header(), BitmapBlock(DeclaredBmp(16384, 16384, 32, 4096))).End();
    block.Header().Str("Picture.Data").Raw({ vaBinary }).U32(0xFFFFFFF0).Raw({ 'T', 'B', 'i', 't' });
    // The bitmap's own length and the block's claim the 192 MB of rows too.
    const Bytes head = DeclaredBmp(8000, 8000, 24, 0);
    const Bytes big
        = StreamBytes().Str("TBitmap").U32(static_cast<uint32_t>(head.size() + 192000000)).Raw(head).data;
    claimed.Header().Str("Picture.Data").Raw({ vaBinary }).U32(static_cast<uint32_t>(big.size() + 192000000));
    claimed.Raw(big);
    const std::pair<const StreamBytes*, const char*> cases[] = {
        { &bitmap, "Error reading PicPanel1.Picture.Data: Bitmap image is not valid" },
        { &block, "Error reading PicPanel1.Picture.Data: Stream read error" },
        { &claimed, "Error reading PicPanel1.Picture.Data: Stream read error" },
    };
    for (const auto& [stream, expected] : cases) {
        TMemoryStream compressed;
        CompressStream(*std::make_unique<TMemoryStream>(MemoryOf(stream->data)), compressed);
        for (const bool decompressing : { false, true }) {
            SCOPED_TRACE(decompressing ? "compressed" : "in memory");
            const std::string result = InChild([&] {
#if !defined(__SANITIZE_ADDRESS__)
                LimitAddressSpaceGrowth(int64_t { 1 } << 30);
#endif
                TPanelStandIn panel;
                panel.SetName("PicPanel1");
                rusage before {};
                ::getrusage(RUSAGE_SELF, &before);
                std::string message;
                try {
                    ReadEitherForm(stream->data, compressed, decompressing, panel);
                } catch (const Exception& e) {
                    message = e.Message;
                }
                rusage after {};
                ::getrusage(RUSAGE_SELF, &after);
                const long grewMiB = (after.ru_maxrss - before.ru_maxrss) / 1024;
                return message + (grewMiB < 64 ? "" : " (grew " + std::to_string(grewMiB) + " MiB)");
            });
            EXPECT_EQ(result, expected);
        }
    }
}

// A picture entry repeated many times, each a few bytes of RLE that decode
// to 16 MB: reading keeps one picture at a time, whatever the number of
// entries, and the last entry is the picture, as applying them all in turn
// would leave it.
TEST(ComponentStream, RepeatedPictureEntriesHoldOnePicture)
{
    const auto rleBmp = [](uint32_t width, uint32_t height) {
        StreamBytes b; // two palette entries, then an RLE8 end of bitmap at once
        b.Raw({ 'B', 'M' }).U32(54 + 8 + 2).U32(0).U32(54 + 8);
        b.U32(40).U32(width).U32(height).Raw({ 1, 0, 8, 0 }).U32(1).U32(2).U32(0).U32(0).U32(2).U32(0);
        return b.Raw({ 0, 0, 0, 0, 255, 255, 255, 0 }).Raw({ 0, 1 }).data;
    };
    StreamBytes stream;
    stream.Header();
    for (int i = 0; i < 40; ++i)
        PictureData(stream, BitmapBlock(rleBmp(4096, 4096)));
    PictureData(stream, BitmapBlock(rleBmp(4096, 4000))).End();
    TMemoryStream compressed;
    CompressStream(*std::make_unique<TMemoryStream>(MemoryOf(stream.data)), compressed);
    ASSERT_LT(compressed.Size(), 4096);
    for (const bool decompressing : { false, true }) {
        SCOPED_TRACE(decompressing ? "compressed" : "in memory");
        const std::string result = InChild([&] {
#if !defined(__SANITIZE_ADDRESS__)
            // Two pictures of 16 MB (the one held and the next one read) and room to spare; not 41.
            LimitAddressSpaceGrowth(int64_t { 160 } << 20);
#endif
            TPanelStandIn panel;
            try {
                ReadEitherForm(stream.data, compressed, decompressing, panel);
            } catch (const Exception& e) {
                return e.Message;
            } catch (const std::bad_alloc&) {
                return std::string("out of memory");
            }
            return std::to_string(panel.Picture.Width()) + " x " + std::to_string(panel.Picture.Height());
        });
        EXPECT_EQ(result, "4096 x 4000");
    }
}
