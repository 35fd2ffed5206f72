// The readers of the older formats, one per file family. Each decodes a whole
// file held in memory and returns the new graphic; a file that is damaged,
// truncated or of another kind raises EInvalidGraphic (sizes beyond the
// bitmap limits raise before anything is allocated).
#pragma once

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/OtherGraphics.h"

#include <cstdint>
#include <span>
#include <string>

// Photoshop (.psd, .pdd): the merged image.
TBitmap DecodePsd(std::span<const uint8_t> data);
// Paint Shop Pro (.psp, .pspimage).
TBitmap DecodePsp(std::span<const uint8_t> data);
// Kodak Photo CD image pac (.pcd): the largest image the file holds up to 768 x 512.
TBitmap DecodePcd(std::span<const uint8_t> data);
// Dr. Halo (.cut); palette is the content of the .pal file beside it, or empty.
TBitmap DecodeCut(std::span<const uint8_t> data, std::span<const uint8_t> palette);
// The .pal file that belongs to a .cut file (same name, either case of extension), or empty.
std::vector<uint8_t> FindHaloPalette(const std::string& cutFileName);
// Autodesk Animator and Animator Pro pictures and cels (.pic, .cel).
TBitmap DecodeAutodesk(std::span<const uint8_t> data);
// Wavefront RLA and RPF (.rla, .rpf).
TBitmap DecodeRla(std::span<const uint8_t> data);
// Fax images (.fax): TIFF Class F, or a headerless Group 3 stream.
TBitmap DecodeFax(std::span<const uint8_t> data);
// Any TIFF through libtiff, as a 24-bit bitmap (the preview of an EPS file).
TBitmap DecodeTiffPreview(std::span<const uint8_t> data);
// Encapsulated PostScript (.eps): a Ghostscript rendering, or the file's preview.
TBitmap DecodeEps(std::span<const uint8_t> data);

// Where Ghostscript is looked for (a program name searched on PATH, or a
// path), and how long one rendering may take.
struct EpsSettings {
    std::string program = "gs";
    int timeoutMs = 20000;
    uint64_t memoryBytes = uint64_t { 1 } << 30; // its address space; it bands larger pages
    bool preferPreview = false; // take a DOS EPS file's preview even when Ghostscript is there
};
EpsSettings& GhostscriptSettings();

// Windows metafiles (.wmf, .emf): checks the header and fills the graphic's size.
void ParseMetafile(TMetafile& metafile);
// Plays a metafile's records into rect of the painter.
void PlayMetafile(const TMetafile& metafile, QPainter& painter, const QRectF& rect);
// A metafile drawn on a white 24-bit bitmap of the given size.
TBitmap RenderMetafile(const TMetafile& metafile, int width, int height);
