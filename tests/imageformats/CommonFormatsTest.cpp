/*
 * Loads images through TPicture and streams and checks which graphic class, bytes and pixels come
 * out. In the loading tests, input built in memory goes into a TempDir and is loaded by path, so
 * the extension takes part. Each test calls RegisterImageFormats itself and relies on no earlier
 * test, so the call is repeated within one process. The last test compares fixture files with a
 * reference PNG.
 */
#include "Encoders.h"
#include "ReaderTestSupport.h"

#include "platform/core/Streams.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/OtherGraphics.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/Registry.h"
#include "support/TestImages.h"

#include <png.h>

#include <fstream>

using namespace readertest;
using testing_support::TempDir;

namespace
{

void writeFile(const std::string& path, std::span<const uint8_t> bytes)
{
    // Binary mode keeps 0x0A bytes from being widened to CR LF on Windows.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> smallPng()
{
    // One row, red at x = 0 and blue at x = 1, the pixels the tests below look up.
    encoders::PngSpec spec { 2, 1, 8, PNG_COLOR_TYPE_RGB };
    spec.rows = { { 255, 0, 0, 0, 0, 255 } };
    return encoders::EncodePng(spec);
}

} // namespace

TEST(CommonFormats, EveryExtensionIsRegisteredWithItsDescription)
{
    RegisterImageFormats();
    const std::pair<const char*, const char*> formats[] = {
        { "png", "Portable Network Graphics" },
        { "gif", "CompuServe images" },
        { "pbm", "Portable bitmap images" },
        { "pgm", "Portable gray map images" },
        { "ppm", "Portable pixel map images" },
        { "bw", "SGI black/white images" },
        { "rgb", "SGI true color images" },
        { "rgba", "SGI true color images with alpha" },
        { "sgi", "SGI true color images" },
        { "scr", "Word 5.x screen capture images" },
        { "pcc", "ZSoft Paintbrush images" },
        { "pcx", "ZSoft Paintbrush images" },
        { "tif", "PC TIF images" },
        { "tiff", "Macintosh TIFF images" },
        { "icb", "Truevision images" },
        { "tga", "Truevision images" },
        { "vda", "Truevision images" },
        { "vst", "Truevision images" },
        { "win", "Truevision images" },
        { "dib", "Device independant Windows bitmaps" },
        { "rle", "Run length encoded Windows bitmaps" },
        { "jpeg", "JPEG images" },
        { "jpe", "JPE images" },
        { "jpg", "JPG images" },
        { "jfif", "JFIF images" },
        { "ico", "Windows icons" },
        { "bmp", "Windows bitmaps" },
    };
    for (const auto& [ext, description] : formats) {
        const TFileFormat* format = TPicture::FindFileFormat(ext);
        // Stops the test on a missing format, as the next line reads through the pointer.
        ASSERT_NE(format, nullptr) << ext;
        EXPECT_EQ(format->description, description) << ext;
    }
    ASSERT_TRUE(TJPEGImage::Decoder);
    ASSERT_TRUE(TIcon::Decoder);
}

TEST(CommonFormats, LoadingGivesTheGraphicKindOfTheExtension)
{
    RegisterImageFormats();
    TempDir dir;
    // Six grey samples of 90 for 3 x 2 pixels. The upper-case extension given to the file must
    // still find the format registered as jpg.
    const std::vector<uint8_t> jpeg = encoders::EncodeJpeg(3, 2, 1, std::vector<uint8_t>(6, 90));
    writeFile(dir.File("a.JPG"), jpeg);
    writeFile(dir.File("b.Png"), smallPng());
    // An icon of one BMP entry: its height counts the colour rows and the
    // mask rows (2 rows of 4 bytes, all opaque).
    const std::vector<uint8_t> bmp = EncodeBmp(testing_support::PatternBitmap(3, 2));
    // Drops the 14-byte BMP file header, since an icon entry starts at the info header. Byte 8 of
    // that header is the low byte of the height, which goes from 2 to 4.
    std::vector<uint8_t> dib(bmp.begin() + 14, bmp.end());
    dib[8] = 4;
    dib.insert(dib.end(), 8, 0);
    Bytes ico;
    // The directory: a reserved word, type 1 for icons, and one entry whose image starts at 22,
    // after 6 bytes of header and 16 of entry.
    ico.le16(0)
        .le16(1)
        .le16(1)
        .u8s({ 3, 2, 0, 0 })
        .le16(1)
        .le16(24)
        .le32(static_cast<uint32_t>(dib.size()))
        .le32(22);
    ico.append(dib);
    writeFile(dir.File("c.ico"), ico);

    TPicture picture;
    picture.LoadFromFile(dir.File("a.JPG"));
    auto* jpegGraphic = dynamic_cast<TJPEGImage*>(picture.Graphic());
    ASSERT_NE(jpegGraphic, nullptr);
    // The graphic keeps the file's bytes unchanged beside the decoded bitmap, which has 24 bits
    // even for this grey JPEG.
    EXPECT_EQ(jpegGraphic->data, jpeg);
    EXPECT_EQ(jpegGraphic->bitmap.PixelFormat(), pf24bit);
    EXPECT_EQ(picture.Width(), 3);

    picture.LoadFromFile(dir.File("b.Png"));
    ASSERT_TRUE(IsBitmap(picture.Graphic()));
    EXPECT_EQ(picture.Bitmap().GetPixel(1, 0), clBlue);

    picture.LoadFromFile(dir.File("c.ico"));
    auto* iconGraphic = dynamic_cast<TIcon*>(picture.Graphic());
    ASSERT_NE(iconGraphic, nullptr);
    EXPECT_EQ(iconGraphic->data, ico.data);
    EXPECT_EQ(iconGraphic->image.size(), QSize(3, 2));
}

TEST(CommonFormats, AFailedLoadKeepsTheFormerGraphic)
{
    RegisterImageFormats();
    TempDir dir;
    std::vector<uint8_t> png = smallPng();
    writeFile(dir.File("good.png"), png);
    // Takes off the 12-byte IEND chunk, the CRC of the image data before it and the last 4 bytes
    // of that data.
    png.resize(png.size() - 20);
    writeFile(dir.File("cut.png"), png);
    // The extension picks the reader, so PNG bytes named gif must be refused, not recognised by
    // content.
    writeFile(dir.File("png-content.gif"), smallPng());
    writeFile(dir.File("huge.pgm"), Bytes().text("P5 65535 65535 255\n").data);

    TPicture picture;
    picture.LoadFromFile(dir.File("good.png"));
    const TGraphic* before = picture.Graphic();
    for (const char* name : { "cut.png", "png-content.gif", "huge.pgm" }) {
        EXPECT_THROW(picture.LoadFromFile(dir.File(name)), EInvalidGraphic) << name;
        // Compares addresses: the same object must remain, not an equal copy.
        EXPECT_EQ(picture.Graphic(), before) << name;
    }
    EXPECT_EQ(picture.Bitmap().GetPixel(0, 0), clRed);
}

TEST(CommonFormats, JpegAndIconGraphicsDecodeWhenReadFromAStream)
{
    RegisterImageFormats();
    TJPEGImage jpeg;
    jpeg.data = encoders::EncodeJpeg(4, 4, 3, std::vector<uint8_t>(48, 200));
    TMemoryStream stream;
    jpeg.WriteData(stream);
    // Writing leaves the position at the end, so without the rewind ReadData would find no bytes.
    stream.SetPosition(0);
    TJPEGImage back;
    back.ReadData(stream);
    EXPECT_EQ(back.Width(), 4);
    EXPECT_EQ(back.bitmap.PixelFormat(), pf24bit);

    // A damaged JPEG inside a stream raises the reader's error.
    TMemoryStream damaged;
    jpeg.data.resize(jpeg.data.size() / 2);
    jpeg.WriteData(damaged);
    damaged.SetPosition(0);
    EXPECT_THROW(back.ReadData(damaged), EInvalidGraphic);
}

TEST(CommonFormats, FilesWrittenByAnotherProgram)
{
    RegisterImageFormats();
    const std::string dir = std::string(VS_FIXTURES_DIR) + "/imageformats/";
    QImage reference(QString::fromStdString(dir + "pattern.ref.png"));
    ASSERT_FALSE(reference.isNull());
    reference = reference.convertToFormat(QImage::Format_RGB32);
    for (const char* name :
        { "im_rle.sgi", "im_verbatim.rgb", "im_pal8.pcx", "im_rgb.pcx", "im_rle8.rle", "im_plain.ppm" }) {
        TPicture picture;
        picture.LoadFromFile(dir + name);
        const TBitmap& bmp = picture.Bitmap();
        ASSERT_EQ(bmp.Width(), reference.width()) << name;
        ASSERT_EQ(bmp.Height(), reference.height()) << name;
        for (int y = 0; y < bmp.Height(); ++y)
            for (int x = 0; x < bmp.Width(); ++x) {
                const QRgb want = reference.pixel(x, y);
                // QRgb is 0xAARRGGBB, so the channels are taken out and put together again as a
                // TColor. ASSERT stops at the first wrong pixel rather than reporting each one.
                ASSERT_EQ(bmp.GetPixel(x, y), RGB(qRed(want), qGreen(want), qBlue(want)))
                    << name << " " << x << "," << y;
            }
    }
}
