// The watermark file: the watermark panel's component stream, compressed as
// one bzip2 stream (block size 5). Loading also accepts the plain component
// stream; "BZh" at the start of the file tells the two apart.
#pragma once

#include "platform/core/Component.h"

#include <cstdint>
#include <string>
#include <vector>

class TStream;

// Largest component stream a watermark file may hold, in either form. It
// leaves room for a 24-bit watermark of about 89 million pixels, far beyond
// any screen; a file asking for more fails before the memory is taken.
inline constexpr int64_t kMaxWatermarkStreamBytes = int64_t { 256 } << 20;

// From the start of source into a bzip2 stream on dest, finished.
void CompressStream(TStream& source, TStream& dest);
// The whole bzip2 stream at source's start onto dest, in reads of 4096 bytes.
// More than maxBytes of content fails with "Out of memory while expanding
// memory stream" before they are written.
void DecompressStream(TStream& dest, TStream& source, int64_t maxBytes = kMaxWatermarkStreamBytes);

// A watermark file's component stream, read whole from `file` in either
// form: the plain stream as it is, a bzip2 stream decompressed. Both are held
// to kMaxWatermarkStreamBytes.
std::vector<uint8_t> ReadWatermarkContent(TStream& file);

// The component's stream, compressed as it is written onto dest: a
// watermark file's bytes, the picture's rows taken where the bitmap holds them.
void WriteWatermarkFile(TStream& dest, const TComponent& component);

// Reads a watermark file (either form) from the start of `file` into the
// component, as ReadComponent does. A compressed file is read as it is
// decompressed, its picture's rows straight into the new bitmap, and the
// component is touched only once the whole bzip2 stream has proved sound:
// its errors, and content beyond kMaxWatermarkStreamBytes, leave it as it was.
void ReadWatermarkFile(TStream& file, TComponent& component);

class Tpersistit : public TPersistent
{
public:
    Tpersistit(std::string fileName, TComponent& panel);

    // Writes the panel in the compressed form. The file is replaced only once
    // the new one is complete on disk: a failed save leaves the old file whole.
    void SavePanel();
    // Reads the file (either form) into the panel; a missing file changes
    // nothing. As ReadWatermarkFile once the file is open.
    void LoadPanel();

private:
    std::string fileName_;
    TComponent& panel_;
};
