// The component stream of the main window's panel as designed, field by
// field: what a saved opening watermark file decompresses to.
#pragma once

#include "PersistTestSupport.h"

#include "platform/graphics/BmpCodec.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

namespace persist_testing
{

inline uint32_t LE32(const Bytes& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t { b[at + 3] } << 24);
}
inline uint16_t LE16(const Bytes& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Checks the stream against the layout of the designed panel holding `watermark`.
inline void ExpectDesignedPanelStream(const Bytes& stream, const TBitmap& watermark)
{
    ASSERT_EQ(stream.size(), 44550u);
    const Bytes head = StreamBytes()
                           .Header()
                           .Str("Left")
                           .Raw({ 0x02, 0x50 })
                           .Str("Top")
                           .Raw({ 0x02, 0x38 })
                           .Str("Width")
                           .Raw({ 0x03, 0x09, 0x01 })
                           .Str("Height")
                           .Raw({ 0x02, 0x41 })
                           .Str("AutoSize")
                           .Raw({ 0x08 })
                           .Str("TabOrder")
                           .Raw({ 0x02, 0x00 })
                           .Str("OffsetX")
                           .Raw({ 0x02, 0x00 })
                           .Str("OffsetY")
                           .Raw({ 0x02, 0x00 })
                           .Str("Picture.Data")
                           .Raw({ 0x0A, 0x5A, 0xAD, 0x00, 0x00 })
                           .Str("TBitmap")
                           .Raw({ 0x4E, 0xAD, 0x00, 0x00 })
                           .data;
    ASSERT_TRUE(std::equal(head.begin(), head.end(), stream.begin()))
        << "the stream differs before the BMP file";

    const size_t bmp = head.size();
    const Bytes file(
        stream.begin() + static_cast<long>(bmp), stream.begin() + static_cast<long>(bmp + 44366));
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(LE32(file, 2), 44366u); // file size
    EXPECT_EQ(LE16(file, 6), 0u); // reserved
    EXPECT_EQ(LE16(file, 8), 0u); // reserved
    EXPECT_EQ(LE32(file, 10), 54u); // pixel offset
    EXPECT_EQ(LE32(file, 14), 40u); // header size
    EXPECT_EQ(LE32(file, 18), 254u); // width
    EXPECT_EQ(LE32(file, 22), 58u); // height
    EXPECT_EQ(LE16(file, 26), 1u); // planes
    EXPECT_EQ(LE16(file, 28), 24u); // bits per pixel
    EXPECT_EQ(LE32(file, 30), 0u); // compression
    EXPECT_EQ(LE32(file, 34), 44312u); // image size: 58 rows of 764 bytes
    for (size_t at = 38; at < 54; at += 4)
        EXPECT_EQ(LE32(file, at), 0u) << "at " << at; // resolutions, colours used and important
    EXPECT_TRUE(testing_support::SamePixels(DecodeBmp(file), watermark));

    const Bytes tail = StreamBytes()
                           .IdentProp("Picture_Style", "ppProportional")
                           .Str("Frame")
                           .Raw({ 0x08 })
                           .IdentProp("Frame_Color", "clRed")
                           .End()
                           .data;
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), stream.begin() + static_cast<long>(bmp + 44366)))
        << "the stream differs after the BMP file";
}

// Checks a saved opening watermark file: bzip2 (block size 5) whose
// content, as the bzip2 program expands it, is the designed panel's stream.
inline void ExpectDesignedPanelFile(const std::string& path, const TBitmap& watermark)
{
    const Bytes file = ReadFileBytes(path);
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "BZh5");
    int status = -1;
    const Bytes stream = RunBzip2("-d", path, &status);
    EXPECT_EQ(status, 0);
    ExpectDesignedPanelStream(stream, watermark);
}

} // namespace persist_testing
