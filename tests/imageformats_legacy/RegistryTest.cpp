// The legacy readers as the picture loader sees them.
#include "platform/imageformats/Registry.h"
#include "platform/core/Exception.h"
#include "platform/core/Streams.h"
#include "platform/graphics/OtherGraphics.h"
#include "platform/graphics/Picture.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <fstream>

// Exercises the legacy image readers through TPicture rather than by calling their decoders. Each
// test registers the formats first, since lookup by extension, loading from a file and reading
// back from a stream are all expected to find them. Test files go into a temporary directory and
// their extension names the format under test. The checks cover descriptions, failed loads, the
// size limit and a metafile round trip.
TEST(LegacyRegistry, ExtensionsCarryTheFilterDescriptions)
{
    RegisterImageFormats();
    const std::pair<const char*, const char*> expected[] = { { "psp", "Paintshop Pro images" },
        { "cut", "Dr. Halo images" }, { "pcd", "Kodak Photo-CD images" }, { "pic", "Autodesk images" },
        { "cel", "Autodesk images" }, { "pdd", "Photoshop images" }, { "psd", "Photoshop images" },
        { "rla", "Alias/Wavefront images" }, { "rpf", "Alias/Wavefront images" },
        { "eps", "Encapsulated Postscript images" }, { "fax", "GFI fax images" },
        { "emf", "Windows enhanced meta files" }, { "wmf", "Windows metafiles" } };
    for (const auto& [ext, description] : expected) {
        const TFileFormat* format = TPicture::FindFileFormat(ext);
        // Fatal on a missing format, because the next line dereferences the pointer.
        ASSERT_NE(format, nullptr) << ext;
        EXPECT_EQ(format->description, description) << ext;
    }
}

TEST(LegacyRegistry, DamagedFilesLeaveThePictureAsItWas)
{
    RegisterImageFormats();
    testing_support::TempDir dir;
    for (const char* ext :
        { "psd", "pdd", "psp", "pcd", "cut", "pic", "cel", "rla", "rpf", "fax", "eps", "wmf", "emf" }) {
        const std::string file = dir.File(std::string("damaged.") + ext);
        // Five bytes that form no valid header for the listed formats, so loading has to fail
        // whichever reader the extension selects.
        std::ofstream(file, std::ios::binary) << "abcde";
        const TBitmap red = testing_support::SolidBitmap(3, 2, clRed);
        TPicture picture;
        // Gives the picture a known 3 x 2 red content, so that a failed load which cleared or half
        // replaced it would show in the size or the pixel below.
        picture.SetGraphic(&red);
        EXPECT_THROW(picture.LoadFromFile(file), Exception) << ext;
        ASSERT_NE(picture.Graphic(), nullptr);
        EXPECT_EQ(picture.Width(), 3) << ext;
        EXPECT_EQ(picture.Bitmap().GetPixel(0, 0), clRed) << ext;
    }
}

TEST(LegacyRegistry, OversizedPicturesFailAlikeInBothFamilies)
{
    RegisterImageFormats();
    testing_support::TempDir dir;
    auto write = [&](const char* name, std::vector<uint8_t> bytes) {
        const std::string file = dir.File(name);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    };
    // Headers only: a Photoshop document (version 2) of 300000 x 300000 and a
    // true-colour TGA image of 65535 x 65535, both beyond the pixel limit.
    std::vector<uint8_t> psd = { '8', 'B', 'P', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 4, 0x93, 0xE0, 0, 4,
        0x93, 0xE0, 0, 8, 0, 3 };
    // The 26-byte header is followed by zeros only; its big-endian sides 0x000493E0 are 4 * 65536
    // + 37856 = 300000.
    psd.resize(psd.size() + 20, 0);
    const std::vector<uint8_t> tga = { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 24, 0 };
    const std::pair<std::string, const char*> cases[] = {
        { write("huge.psd", psd), "Image is too large (300000 x 300000)" },
        { write("huge.tga", tga), "Image is too large (65535 x 65535)" },
    };
    for (const auto& [file, message] : cases) {
        TPicture picture;
        try {
            picture.LoadFromFile(file);
            // Reached only when the load returns without throwing, which is a failure here.
            ADD_FAILURE() << file;
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message, message);
        } catch (const std::exception& e) {
            // A different exception class fails the test even if its text matches, as both
            // families must raise EInvalidGraphic.
            ADD_FAILURE() << file << ": another class of error, " << e.what();
        }
    }
}

TEST(LegacyRegistry, MetafileStreamsThroughPictureData)
{
    RegisterImageFormats();
    // A placeable metafile, 192 x 96 units at 96 an inch, with nothing drawn.
    const std::vector<uint8_t> wmf = { 0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 192, 0, 96, 0, 96, 0, 0, 0,
        0, 0, 0, 0, 1, 0, 9, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0 };
    TMetafile original;
    original.data = wmf;
    TMetafile::Parser(original);
    TPicture picture;
    picture.SetGraphic(&original);
    TMemoryStream stream;
    picture.WriteData(stream);
    // Writing leaves the position after the data, so reading back must start again from 0.
    stream.SetPosition(0);
    TPicture copy;
    copy.ReadData(stream);
    // The copy began empty, so its graphic class can only come from the stream.
    ASSERT_STREQ(copy.Graphic()->ClassName(), "TMetafile");
    EXPECT_EQ(copy.Width(), 192);
    EXPECT_EQ(copy.Height(), 96);
}
