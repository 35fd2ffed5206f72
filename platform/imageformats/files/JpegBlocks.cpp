#include "platform/imageformats/files/JpegBlocks.h"

#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Orientation.h"
#include "platform/imageformats/common/JpegEntropy.h"
#include "platform/imageformats/common/JpegSession.h"
#include "platform/imageformats/common/Upright.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <tuple>
#include <utility>

namespace
{

// Everything libjpeg holds for one file, in plain objects: the functions
// below jump out of libjpeg with longjmp, which must skip no destructor.
struct TJpegJob {
    TJpegSession Blocks;
    jpeg_compress_struct Out {};
    TJpegError OutError {};
    jvirt_barray_ptr* Coefficients = nullptr;
    unsigned char* Buffer = nullptr;
    unsigned long Size = 0;
    bool OutMade = false;

    ~TJpegJob()
    {
        if (OutMade)
            jpeg_destroy_compress(&Out);
        std::free(Buffer);
    }
};

bool ReadCoefficients(TJpegJob& job)
{
    if (setjmp(job.Blocks.Error.Jump))
        return false;
    job.Coefficients = jpeg_read_coefficients(&job.Blocks.Info);
    return true;
}

// The orthonormal 8-point DCT's basis: row u, column x. JPEG's
// coefficients are this transform's in both directions, so its inverse is
// the same table read the other way.
const std::array<double, 64>& Cosines()
{
    static const auto cosines = [] {
        std::array<double, 64> c {};
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                c[u * 8 + x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
        return c;
    }();
    return cosines;
}

// The samples of one block from its quantised coefficients.
void InverseDct(const JCOEF* block, const JQUANT_TBL& table, uint8_t* samples, int stride)
{
    const auto& cosines = Cosines();
    double columns[64]; // [v][x]: the rows transformed back
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int u = 0; u < 8; ++u)
                sum += cosines[u * 8 + x] * block[v * 8 + u] * table.quantval[v * 8 + u];
            columns[v * 8 + x] = sum;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double sum = 128.0;
            for (int v = 0; v < 8; ++v)
                sum += cosines[v * 8 + y] * columns[v * 8 + x];
            samples[y * stride + x] = static_cast<uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
        }
}

// The forward DCT of one 8 x 8 block of samples, quantised with the
// file's table, as libjpeg's coefficient blocks hold it (natural order).
void QuantisedDct(const double samples[64], const JQUANT_TBL& table, JCOEF* block)
{
    const auto& cosines = Cosines();
    double rows[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int x = 0; x < 8; ++x)
                sum += cosines[u * 8 + x] * (samples[y * 8 + x] - 128.0);
            rows[y * 8 + u] = sum;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                sum += cosines[v * 8 + y] * rows[y * 8 + u];
            const double q = table.quantval[v * 8 + u];
            block[v * 8 + u] = static_cast<JCOEF>(std::clamp(std::lround(sum / q), -32767L, 32767L));
        }
}

// One sample of a component from a picture pixel: JPEG's YCbCr (or grey).
double Sample(const uint8_t* bgr, int component, bool grey)
{
    const double b = bgr[0], g = bgr[1], r = bgr[2];
    if (grey || component == 0)
        return 0.299 * r + 0.587 * g + 0.114 * b;
    if (component == 1)
        return -0.168735892 * r - 0.331264108 * g + 0.5 * b + 128.0;
    return 0.5 * r - 0.418687589 * g - 0.081312411 * b + 128.0;
}

// The part of the stored picture that is decoded and stamped: whole MCUs
// (cut at the picture's edges), from (Left, Top).
struct TPart {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int McuWidth = 8, McuHeight = 8;
    int PictureWidth = 0, PictureHeight = 0;
};

// The part's blocks, with the tables that decode and code them.
struct TPartBlocks {
    const jpeg_decompress_struct* Info = nullptr;
    std::array<const JQUANT_TBL*, 3> Quant {};
    TMcuBlocks Mcus;
};

// Transforms again every block of one MCU from the stamped pixels of the
// part. A sample of a sub-sampled component is the mean of the pixels it
// covers; pixels past the picture's edge repeat the last row and column.
void EncodeMcu(TPartBlocks& blocks, const TBitmap& picture, const TPart& part, int mcuX, int mcuY)
{
    const jpeg_decompress_struct& d = *blocks.Info;
    const bool grey = d.num_components == 1;
    const int maxH = grey ? 1 : d.max_h_samp_factor;
    const int maxV = grey ? 1 : d.max_v_samp_factor;
    blocks.Mcus.Touch(mcuX, mcuY);
    for (int c = 0; c < d.num_components; ++c) {
        const jpeg_component_info& comp = d.comp_info[c];
        const int h = grey ? 1 : comp.h_samp_factor;
        const int v = grey ? 1 : comp.v_samp_factor;
        const int stepX = maxH / h, stepY = maxV / v;
        for (int by = 0; by < v; ++by) {
            const JDIMENSION blockRow = static_cast<JDIMENSION>(mcuY * v + by);
            if (blockRow >= comp.height_in_blocks)
                continue;
            for (int bx = 0; bx < h; ++bx) {
                const JDIMENSION blockColumn = static_cast<JDIMENSION>(mcuX * h + bx);
                if (blockColumn >= comp.width_in_blocks)
                    continue;
                double samples[64];
                for (int sy = 0; sy < 8; ++sy)
                    for (int sx = 0; sx < 8; ++sx) {
                        double sum = 0;
                        for (int py = 0; py < stepY; ++py)
                            for (int px = 0; px < stepX; ++px) {
                                const int x = std::min(part.PictureWidth - 1,
                                                  static_cast<int>((blockColumn * 8 + sx) * stepX + px))
                                    - part.Left;
                                const int y = std::min(part.PictureHeight - 1,
                                                  static_cast<int>((blockRow * 8 + sy) * stepY + py))
                                    - part.Top;
                                sum += Sample(picture.ScanLine(y) + 3 * x, c, grey);
                            }
                        samples[sy * 8 + sx] = sum / (stepX * stepY);
                    }
                QuantisedDct(samples, *blocks.Quant[c],
                    blocks.Mcus.Block(c, static_cast<int>(blockRow), static_cast<int>(blockColumn)));
            }
        }
    }
}

// One component's samples over the part, from its coefficients: a plane
// of whole blocks, `stride` samples a row.
void DecodePlane(TPartBlocks& blocks, int c, const TPart& part, uint8_t* plane, int stride, int rows)
{
    const jpeg_decompress_struct& d = *blocks.Info;
    const bool grey = d.num_components == 1;
    const jpeg_component_info& comp = d.comp_info[c];
    const int h = grey ? 1 : comp.h_samp_factor, v = grey ? 1 : comp.v_samp_factor;
    const int firstColumn = part.Left / part.McuWidth * h;
    const int firstRow = part.Top / part.McuHeight * v;
    for (int by = 0; by * 8 < rows && firstRow + by < static_cast<int>(comp.height_in_blocks); ++by)
        for (int bx = 0; bx * 8 < stride && firstColumn + bx < static_cast<int>(comp.width_in_blocks); ++bx)
            InverseDct(blocks.Mcus.Block(c, firstRow + by, firstColumn + bx), *blocks.Quant[c],
                plane + static_cast<size_t>(by) * 8 * stride + bx * 8, stride);
}

// The part's pixels (blue, green, red), each sub-sampled component's
// sample repeated over the pixels it covers.
void DecodePart(TPartBlocks& blocks, const TPart& part, TBitmap& out)
{
    const jpeg_decompress_struct& d = *blocks.Info;
    const bool grey = d.num_components == 1;
    const int maxH = grey ? 1 : d.max_h_samp_factor, maxV = grey ? 1 : d.max_v_samp_factor;
    std::vector<uint8_t> planes[3];
    int strides[3] = {}, ratioX[3] = {}, ratioY[3] = {};
    for (int c = 0; c < (grey ? 1 : 3); ++c) {
        const int h = grey ? 1 : d.comp_info[c].h_samp_factor, v = grey ? 1 : d.comp_info[c].v_samp_factor;
        ratioX[c] = maxH / h;
        ratioY[c] = maxV / v;
        strides[c] = (part.Width + part.McuWidth - 1) / part.McuWidth * 8 * h;
        const int rows = (part.Height + part.McuHeight - 1) / part.McuHeight * 8 * v;
        planes[c].assign(static_cast<size_t>(strides[c]) * rows, 128);
        DecodePlane(blocks, c, part, planes[c].data(), strides[c], rows);
    }
    out.SetPixelFormat(pf24bit);
    out.SetSize(part.Width, part.Height);
    for (int y = 0; y < part.Height; ++y) {
        uint8_t* row = out.ScanLine(y);
        for (int x = 0; x < part.Width; ++x) {
            const double luma = planes[0][static_cast<size_t>(y / ratioY[0]) * strides[0] + x / ratioX[0]];
            double r = luma, g = luma, b = luma;
            if (!grey) {
                const double cb
                    = planes[1][static_cast<size_t>(y / ratioY[1]) * strides[1] + x / ratioX[1]] - 128.0;
                const double cr
                    = planes[2][static_cast<size_t>(y / ratioY[2]) * strides[2] + x / ratioX[2]] - 128.0;
                r = luma + 1.402 * cr;
                g = luma - 0.344136286 * cb - 0.714136286 * cr;
                b = luma + 1.772 * cb;
            }
            row[3 * x] = static_cast<uint8_t>(std::clamp(std::lround(b), 0L, 255L));
            row[3 * x + 1] = static_cast<uint8_t>(std::clamp(std::lround(g), 0L, 255L));
            row[3 * x + 2] = static_cast<uint8_t>(std::clamp(std::lround(r), 0L, 255L));
        }
    }
}

// The stored rectangle under an upright one, grown to whole MCUs.
TPart PartUnder(const TPictureRect& upright, int orientation, TPart part)
{
    const int w = part.PictureWidth, h = part.PictureHeight;
    // The upright rectangle's two corners in the stored frame.
    int x0 = upright.Left, y0 = upright.Top, x1 = upright.Left + upright.Width,
        y1 = upright.Top + upright.Height;
    if (SwapsSides(orientation))
        std::swap(x0, y0), std::swap(x1, y1);
    const bool flipX = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    const bool flipY = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
    if (flipX)
        std::tie(x0, x1) = std::pair(w - x1, w - x0);
    if (flipY)
        std::tie(y0, y1) = std::pair(h - y1, h - y0);
    part.Left = std::clamp(x0, 0, w) / part.McuWidth * part.McuWidth;
    part.Top = std::clamp(y0, 0, h) / part.McuHeight * part.McuHeight;
    part.Width
        = std::min(w, (std::clamp(x1, 0, w) + part.McuWidth - 1) / part.McuWidth * part.McuWidth) - part.Left;
    part.Height = std::min(h, (std::clamp(y1, 0, h) + part.McuHeight - 1) / part.McuHeight * part.McuHeight)
        - part.Top;
    return part;
}

// The upright rectangle over a stored one.
TPictureRect UprightOver(const TPart& part, int orientation)
{
    const int w = part.PictureWidth, h = part.PictureHeight;
    int x0 = part.Left, y0 = part.Top, x1 = part.Left + part.Width, y1 = part.Top + part.Height;
    const bool flipX = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    const bool flipY = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
    if (flipX)
        std::tie(x0, x1) = std::pair(w - x1, w - x0);
    if (flipY)
        std::tie(y0, y1) = std::pair(h - y1, h - y0);
    if (SwapsSides(orientation))
        std::swap(x0, y0), std::swap(x1, y1);
    return { x0, y0, x1 - x0, y1 - y0 };
}

// Whether a single-scan file codes with the tables the JPEG standard
// suggests, which hold a code for every symbol, as libjpeg sets them up
// for the output: then the blocks encoded again need nothing new and one
// coding pass is enough. Tables made for one picture may lack codes that
// the changed blocks (and, as DC values are coded as differences, the
// blocks after them) need, and libjpeg-turbo would write such a code
// without a word; those files get tables made for them.
bool StandardTables(const jpeg_decompress_struct& d, const jpeg_compress_struct& c)
{
    const auto same = [](const JHUFF_TBL* a, const JHUFF_TBL* b) {
        return a != nullptr && b != nullptr && std::memcmp(a->bits, b->bits, sizeof a->bits) == 0
            && std::memcmp(a->huffval, b->huffval, sizeof a->huffval) == 0;
    };
    for (int ci = 0; ci < d.num_components; ++ci) {
        const int dc = d.comp_info[ci].dc_tbl_no, ac = d.comp_info[ci].ac_tbl_no;
        // libjpeg codes the first component with tables 0 and the others with tables 1.
        const int ours = ci == 0 ? 0 : 1;
        if (dc != ours || ac != ours || !same(d.dc_huff_tbl_ptrs[dc], c.dc_huff_tbl_ptrs[ours])
            || !same(d.ac_huff_tbl_ptrs[ac], c.ac_huff_tbl_ptrs[ours]))
            return false;
    }
    return true;
}

bool WriteCoefficients(TJpegJob& job, bool keepDensity)
{
    jpeg_compress_struct& c = job.Out;
    c.err = job.OutError.Install();
    if (setjmp(job.OutError.Jump))
        return false;
    jpeg_create_compress(&c);
    job.OutMade = true;
    jpeg_mem_dest(&c, &job.Buffer, &job.Size);
    jpeg_copy_critical_parameters(&job.Blocks.Info, &c);
    // The input's density comes along with its tables; it is metadata, and stripped on request.
    if (!keepDensity) {
        c.density_unit = 0;
        c.X_density = c.Y_density = 1;
    }
    const bool singleScan = !job.Blocks.Info.progressive_mode && !jpeg_has_multiple_scans(&job.Blocks.Info);
    c.optimize_coding = singleScan && StandardTables(job.Blocks.Info, c) ? FALSE : TRUE;
    if (job.Blocks.Info.progressive_mode)
        jpeg_simple_progression(&c);
    jpeg_write_coefficients(&c, job.Coefficients);
    jpeg_finish_compress(&c);
    return true;
}

[[noreturn]] void FailWriting(const TJpegError& error)
{
    throw EInvalidGraphic(std::string("JPEG: ") + error.Message);
}

bool SameRect(const TBitmap& a, const TBitmap& b, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y < y1; ++y)
        if (std::memcmp(a.ScanLine(y) + 3 * x0, b.ScanLine(y) + 3 * x0, 3 * static_cast<size_t>(x1 - x0))
            != 0)
            return false;
    return true;
}

// The components as libjpeg's coefficient arrays hold them, in the frame's order.
std::vector<TMcuBlocks::TComponent> FrameComponents(const jpeg_decompress_struct& d)
{
    if (d.num_components == 1)
        return { TMcuBlocks::TComponent {} };
    std::vector<TMcuBlocks::TComponent> components;
    int offset = 0;
    for (int c = 0; c < d.num_components; ++c) {
        components.push_back({ d.comp_info[c].h_samp_factor, d.comp_info[c].v_samp_factor, offset });
        offset += d.comp_info[c].h_samp_factor * d.comp_info[c].v_samp_factor;
    }
    return components;
}

// Copies the part's blocks out of libjpeg's coefficient arrays, or the
// touched MCUs' blocks back into them.
bool TransferBlocks(TJpegJob& job, TMcuBlocks& mcus, bool back)
{
    jpeg_decompress_struct& d = job.Blocks.Info;
    if (setjmp(job.Blocks.Error.Jump))
        return false;
    const bool grey = d.num_components == 1;
    for (int c = 0; c < d.num_components; ++c) {
        const jpeg_component_info& comp = d.comp_info[c];
        const int h = grey ? 1 : comp.h_samp_factor, v = grey ? 1 : comp.v_samp_factor;
        const int rows = std::min((mcus.Top + mcus.Height) * v, static_cast<int>(comp.height_in_blocks));
        const int columns = std::min((mcus.Left + mcus.Width) * h, static_cast<int>(comp.width_in_blocks));
        for (int row = mcus.Top * v; row < rows; ++row) {
            JBLOCKARRAY array = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d),
                job.Coefficients[c], static_cast<JDIMENSION>(row), 1, back ? TRUE : FALSE);
            for (int column = mcus.Left * h; column < columns; ++column) {
                JCOEF* theirs = array[0][column];
                int16_t* ours = mcus.Block(c, row, column);
                if (!back)
                    std::memcpy(ours, theirs, sizeof(JBLOCK));
                else if (mcus.IsTouched(column / h, row / v))
                    std::memcpy(theirs, ours, sizeof(JBLOCK));
            }
        }
    }
    return true;
}

// The JFIF segment libjpeg writes for the file: its version and density,
// or version 1.01 and no density.
void AppendJfif(const jpeg_decompress_struct& d, bool keepDensity, std::vector<uint8_t>& out)
{
    uint8_t minor = 1, unit = 0;
    uint16_t x = 1, y = 1;
    if (d.saw_JFIF_marker) {
        if (d.JFIF_major_version == 1)
            minor = d.JFIF_minor_version;
        if (keepDensity) {
            unit = d.density_unit;
            x = d.X_density;
            y = d.Y_density;
        }
    }
    const uint8_t segment[]
        = { 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, minor, unit, static_cast<uint8_t>(x >> 8),
              static_cast<uint8_t>(x), static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(y), 0, 0 };
    out.insert(out.end(), std::begin(segment), std::end(segment));
}

// The file with its untouched MCUs' bits copied; false when that cannot be.
bool WriteCopied(const jpeg_decompress_struct& d, const TJpegEntropy& entropy, const TMcuBlocks& mcus,
    bool keepDensity, std::vector<uint8_t>& out)
{
    out = { 0xFF, 0xD8 };
    AppendJfif(d, keepDensity, out);
    return entropy.Write(mcus, out);
}

// Decodes the part, lets the stamp draw on it upright, and codes again
// every MCU whose pixels it changed.
void StampPart(TPartBlocks& blocks, const TPart& part, int orientation, const TPartStamp& stamp,
    int uprightWidth, int uprightHeight)
{
    TBitmap decoded;
    DecodePart(blocks, part, decoded);
    const TPictureRect over = UprightOver(part, orientation);
    TBitmap stamped = Upright(decoded, orientation);
    stamp.Draw(stamped, over.Left, over.Top, uprightWidth, uprightHeight);
    stamped = Stored(std::move(stamped), orientation);
    for (int y0 = 0; y0 < part.Height; y0 += part.McuHeight) {
        const int y1 = std::min(part.Height, y0 + part.McuHeight);
        for (int x0 = 0; x0 < part.Width; x0 += part.McuWidth) {
            const int x1 = std::min(part.Width, x0 + part.McuWidth);
            if (!SameRect(decoded, stamped, x0, y0, x1, y1))
                EncodeMcu(blocks, stamped, part, (part.Left + x0) / part.McuWidth,
                    (part.Top + y0) / part.McuHeight);
        }
    }
}

} // namespace

std::optional<TChromaSampling> JpegSampling(std::span<const uint8_t> jpeg)
{
    TJpegSession s;
    if (!OpenJpeg(s, jpeg))
        return std::nullopt;
    if (s.Info.num_components == 1)
        return TChromaSampling { 1, 1 };
    return TChromaSampling { s.Info.comp_info[0].h_samp_factor, s.Info.comp_info[0].v_samp_factor };
}

std::optional<std::vector<uint8_t>> StampJpegBlocks(
    std::span<const uint8_t> jpeg, int orientation, bool keepDensity, const TPartStamp& stamp)
{
    TJpegJob job;
    if (!OpenJpeg(job.Blocks, jpeg))
        FailJpeg(job.Blocks);
    const jpeg_decompress_struct& d = job.Blocks.Info;
    const J_COLOR_SPACE space = d.jpeg_color_space;
    if ((space != JCS_YCbCr && space != JCS_GRAYSCALE) || (space == JCS_YCbCr && d.num_components != 3))
        return std::nullopt;
    // The coefficients of the whole picture may be held at once: a size no
    // bitmap may have, or one the file is too short for, is refused before
    // anything is allocated.
    CheckJpegSize(job.Blocks, jpeg.size());
    const bool grey = d.num_components == 1;
    for (int c = 0; !grey && c < 3; ++c)
        if (d.max_h_samp_factor % d.comp_info[c].h_samp_factor != 0
            || d.max_v_samp_factor % d.comp_info[c].v_samp_factor != 0)
            return std::nullopt;
    TPart whole;
    whole.McuWidth = 8 * (grey ? 1 : d.max_h_samp_factor);
    whole.McuHeight = 8 * (grey ? 1 : d.max_v_samp_factor);
    whole.PictureWidth = static_cast<int>(d.image_width);
    whole.PictureHeight = static_cast<int>(d.image_height);
    const bool turned = SwapsSides(orientation);
    const int uprightWidth = turned ? whole.PictureHeight : whole.PictureWidth;
    const int uprightHeight = turned ? whole.PictureWidth : whole.PictureHeight;
    const TPart part = PartUnder(stamp.Reach(uprightWidth, uprightHeight), orientation, whole);

    TPartBlocks blocks;
    blocks.Info = &d;
    const int mcuLeft = part.Left / part.McuWidth, mcuTop = part.Top / part.McuHeight;
    const int mcusAcross = (part.Width + part.McuWidth - 1) / part.McuWidth;
    const int mcusDown = (part.Height + part.McuHeight - 1) / part.McuHeight;
    // The entropy-coded bits of the MCUs the stamp leaves alone are copied
    // when the file allows it; libjpeg reads and writes every other file.
    auto entropy = std::make_unique<TJpegEntropy>();
    bool copying = entropy->Open(d, jpeg);
    for (int c = 0; copying && c < d.num_components; ++c) {
        const int table = d.comp_info[c].quant_tbl_no;
        blocks.Quant[c] = table >= 0 && table < NUM_QUANT_TBLS ? d.quant_tbl_ptrs[table] : nullptr;
        copying = blocks.Quant[c] != nullptr;
    }
    if (copying) {
        blocks.Mcus.Reset(entropy->Components(), mcuLeft, mcuTop, mcusAcross, mcusDown);
        copying = entropy->Read(blocks.Mcus);
    }
    if (!copying) {
        entropy.reset(); // libjpeg holds the whole picture now
        if (!ReadCoefficients(job))
            FailJpeg(job.Blocks);
        for (int c = 0; c < d.num_components; ++c)
            blocks.Quant[c] = d.comp_info[c].quant_table;
        blocks.Mcus.Reset(FrameComponents(d), mcuLeft, mcuTop, mcusAcross, mcusDown);
        if (!TransferBlocks(job, blocks.Mcus, false))
            FailJpeg(job.Blocks);
    }

    if (part.Width > 0 && part.Height > 0)
        StampPart(blocks, part, orientation, stamp, uprightWidth, uprightHeight);
    if (copying) {
        std::vector<uint8_t> out;
        if (WriteCopied(d, *entropy, blocks.Mcus, keepDensity, out))
            return out;
        // The file's tables lack a code the new blocks need and have no
        // room for it: libjpeg codes the whole picture again, with tables
        // made for it.
        entropy.reset();
        if (!ReadCoefficients(job))
            FailJpeg(job.Blocks);
    }
    if (!TransferBlocks(job, blocks.Mcus, true))
        FailJpeg(job.Blocks);
    if (!WriteCoefficients(job, keepDensity))
        FailWriting(job.OutError);
    return std::vector<uint8_t>(job.Buffer, job.Buffer + job.Size);
}
