/*
 * Stamps a JPEG by reading it twice through libjpeg, once into pixels and once into quantised
 * coefficients. The stamp is drawn on an upright copy of the pixels, which is turned back to the
 * stored frame and compared with the untouched decode, one MCU at a time. MCUs that differ have
 * their coefficients computed afresh in place, and the whole coefficient set is then written to a
 * new file in memory. One job object carries the libjpeg state through these steps, and each step
 * that calls libjpeg sets its own jump target first and reports failure by returning false.
 */
#include "cli/JpegBlocks.h"

#include "cli/JpegError.h"
#include "cli/Orientation.h"
#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Everything libjpeg holds for one file, in a plain object: the functions
// below jump out of libjpeg with longjmp, which must skip no destructor.
struct TJpegJob {
    jpeg_decompress_struct Pixels {};
    jpeg_decompress_struct Blocks {};
    jpeg_compress_struct Out {};
    TJpegError PixelsError {}, BlocksError {}, OutError {};
    // Points into memory owned by Blocks, so it is not freed here and is valid only until Blocks
    // is finished or destroyed.
    jvirt_barray_ptr* Coefficients = nullptr;
    // jpeg_mem_dest allocates this with malloc because it starts null, hence the std::free in the
    // destructor.
    unsigned char* Buffer = nullptr;
    unsigned long Size = 0;
    // Each flag is set once its create call has returned, so the destructor destroys only objects
    // that exist.
    bool PixelsMade = false, BlocksMade = false, OutMade = false;

    ~TJpegJob()
    {
        if (PixelsMade)
            jpeg_destroy_decompress(&Pixels);
        if (BlocksMade)
            jpeg_destroy_decompress(&Blocks);
        if (OutMade)
            jpeg_destroy_compress(&Out);
        std::free(Buffer);
    }
};

bool OpenDecoder(jpeg_decompress_struct& d, TJpegError& error, bool& made, std::span<const uint8_t> jpeg)
{
    // The error manager goes in before the create call, which can itself raise an error.
    d.err = error.Install();
    // setjmp gives 0 here and 1 when an error jumps back. The target dies when this function
    // returns, so the later steps each set their own.
    if (setjmp(error.Jump))
        return false;
    jpeg_create_decompress(&d);
    made = true;
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    return true;
}

bool DecodeRows(TJpegJob& job, uint8_t* const* rows)
{
    jpeg_decompress_struct& d = job.Pixels;
    if (setjmp(job.PixelsError.Jump))
        return false;
    // Gives three bytes a pixel in the bitmap's order, for grey files too, which is also the order
    // Sample reads.
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    // jpeg_read_scanlines advances output_scanline, which both picks the next row and ends the
    // loop.
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = rows[d.output_scanline];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    return true;
}

bool ReadCoefficients(TJpegJob& job)
{
    if (setjmp(job.BlocksError.Jump))
        return false;
    job.Coefficients = jpeg_read_coefficients(&job.Blocks);
    return true;
}

// The forward DCT of one 8 x 8 block of samples, quantised with the
// file's table, as libjpeg's coefficient blocks hold it (natural order).
void QuantisedDct(const double samples[64], const JQUANT_TBL& table, JCOEF* block)
{
    // Orthonormal DCT basis, built on the first call: entry u * 8 + x is frequency u at sample x,
    // scaled by sqrt(1/8) for u = 0 and by 1/2 otherwise.
    static const auto cosines = [] {
        std::array<double, 64> c {};
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                c[u * 8 + x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
        return c;
    }();
    // The transform is separable: along each row first, then down the columns, which takes 1024
    // products instead of 4096. A flat block of 200 becomes 72 after the shift by 128, its first
    // coefficient is 72 * 8 = 576, and a table entry of 16 stores it as 36.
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
    // The weights of each chroma component add up to zero, so any grey pixel gives 128, the
    // neutral value.
    if (component == 1)
        return -0.168735892 * r - 0.331264108 * g + 0.5 * b + 128.0;
    return 0.5 * r - 0.418687589 * g - 0.081312411 * b + 128.0;
}

// Transforms again every block of one MCU from the stamped pixels. A
// sample of a sub-sampled component is the mean of the pixels it covers;
// pixels past the picture's edge repeat the last row and column.
bool EncodeMcu(TJpegJob& job, const TBitmap& picture, int mcuX, int mcuY)
{
    jpeg_decompress_struct& d = job.Blocks;
    if (setjmp(job.BlocksError.Jump))
        return false;
    // A file with one component is not interleaved: its MCU is a single 8 x 8 block, whatever
    // sampling factors it declares.
    const bool grey = d.num_components == 1;
    const int maxH = grey ? 1 : d.max_h_samp_factor;
    const int maxV = grey ? 1 : d.max_v_samp_factor;
    for (int c = 0; c < d.num_components; ++c) {
        const jpeg_component_info& comp = d.comp_info[c];
        const int h = grey ? 1 : comp.h_samp_factor;
        const int v = grey ? 1 : comp.v_samp_factor;
        // Picture pixels per sample in each direction. With factors 2 x 2 for luma and 1 x 1 for
        // chroma, a chroma sample averages 2 x 2 pixels and a luma sample takes one.
        const int stepX = maxH / h, stepY = maxV / v;
        for (int by = 0; by < v; ++by) {
            const JDIMENSION blockRow = static_cast<JDIMENSION>(mcuY * v + by);
            if (blockRow >= comp.height_in_blocks)
                continue;
            // TRUE asks for the row for writing, so changes are kept even if libjpeg swaps the
            // array out. rows[0] is then block row blockRow.
            JBLOCKARRAY rows = (*d.mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(&d), job.Coefficients[c], blockRow, 1, TRUE);
            for (int bx = 0; bx < h; ++bx) {
                const JDIMENSION blockColumn = static_cast<JDIMENSION>(mcuX * h + bx);
                // An MCU at the edge can reach past the component's real blocks. A picture 20
                // pixels wide has 3 luma block columns, so with 16-pixel MCUs the second one
                // covers columns 2 and 3, and 3 is skipped.
                if (blockColumn >= comp.width_in_blocks)
                    continue;
                double samples[64];
                for (int sy = 0; sy < 8; ++sy)
                    for (int sx = 0; sx < 8; ++sx) {
                        double sum = 0;
                        for (int py = 0; py < stepY; ++py)
                            for (int px = 0; px < stepX; ++px) {
                                // In that 20-pixel picture, the last sample of block column 2 asks
                                // for x = 23 and gets pixel 19.
                                const int x = std::min(picture.Width() - 1,
                                    static_cast<int>((blockColumn * 8 + sx) * stepX + px));
                                const int y = std::min(
                                    picture.Height() - 1, static_cast<int>((blockRow * 8 + sy) * stepY + py));
                                sum += Sample(picture.ScanLine(y) + 3 * x, c, grey);
                            }
                        samples[sy * 8 + sx] = sum / (stepX * stepY);
                    }
                QuantisedDct(samples, *comp.quant_table, rows[0][blockColumn]);
            }
        }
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
    // This also resets the compressor to its defaults, so the settings below must come after it.
    jpeg_copy_critical_parameters(&job.Blocks, &c);
    // The input's density comes along with its tables; it is metadata, and stripped on request.
    if (!keepDensity) {
        c.density_unit = 0;
        c.X_density = c.Y_density = 1;
    }
    // Huffman tables are fitted to the coefficients actually written; this changes the coding, not
    // the coefficients.
    c.optimize_coding = TRUE;
    if (job.Blocks.progressive_mode)
        jpeg_simple_progression(&c);
    // This only hands the arrays over; they are read and coded in jpeg_finish_compress. Blocks
    // must therefore be finished last, as that releases them.
    jpeg_write_coefficients(&c, job.Coefficients);
    jpeg_finish_compress(&c);
    jpeg_finish_decompress(&job.Blocks);
    return true;
}

// Called outside the functions that set jump targets, so the exception unwinds normally and the
// job's destructor runs.
[[noreturn]] void Fail(const TJpegError& error)
{
    throw EInvalidGraphic(std::string("JPEG: ") + error.Message);
}

// Compares columns x0 to x1 - 1 and rows y0 to y1 - 1; both bitmaps must be 24-bit and hold that
// area.
bool SameRect(const TBitmap& a, const TBitmap& b, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y < y1; ++y)
        if (std::memcmp(a.ScanLine(y) + 3 * x0, b.ScanLine(y) + 3 * x0, 3 * static_cast<size_t>(x1 - x0))
            != 0)
            return false;
    return true;
}

} // namespace

std::optional<TChromaSampling> JpegSampling(std::span<const uint8_t> jpeg)
{
    TJpegJob job;
    if (!OpenDecoder(job.Pixels, job.PixelsError, job.PixelsMade, jpeg))
        return std::nullopt;
    if (job.Pixels.num_components == 1)
        return TChromaSampling { 1, 1 };
    return TChromaSampling { job.Pixels.comp_info[0].h_samp_factor, job.Pixels.comp_info[0].v_samp_factor };
}

std::optional<std::vector<uint8_t>> StampJpegBlocks(std::span<const uint8_t> jpeg, int orientation,
    bool keepDensity, const std::function<void(TBitmap&)>& stamp)
{
    TJpegJob job;
    if (!OpenDecoder(job.Pixels, job.PixelsError, job.PixelsMade, jpeg))
        Fail(job.PixelsError);
    // Sample computes only YCbCr and grey, so other colour spaces are turned down before any pixel
    // is decoded.
    const J_COLOR_SPACE space = job.Pixels.jpeg_color_space;
    if (space != JCS_YCbCr && space != JCS_GRAYSCALE)
        return std::nullopt;
    TBitmap decoded;
    decoded.SetPixelFormat(pf24bit);
    decoded.SetSize(static_cast<int>(job.Pixels.image_width), static_cast<int>(job.Pixels.image_height));
    // The row table is built here and not in DecodeRows, where a jump out of libjpeg would skip
    // the vector's destructor.
    std::vector<uint8_t*> rows(static_cast<size_t>(decoded.Height()));
    for (int y = 0; y < decoded.Height(); ++y)
        rows[static_cast<size_t>(y)] = decoded.ScanLine(y);
    if (!DecodeRows(job, rows.data()))
        Fail(job.PixelsError);

    TBitmap stamped = Upright(decoded, orientation);
    stamp(stamped);
    // Back in the stored frame, pixel positions line up with the file's MCU grid again.
    stamped = Stored(std::move(stamped), orientation);

    if (!OpenDecoder(job.Blocks, job.BlocksError, job.BlocksMade, jpeg) || !ReadCoefficients(job))
        Fail(job.BlocksError);
    const bool grey = job.Blocks.num_components == 1;
    const int mcuWidth = 8 * (grey ? 1 : job.Blocks.max_h_samp_factor);
    const int mcuHeight = 8 * (grey ? 1 : job.Blocks.max_v_samp_factor);
    for (int y0 = 0; y0 < decoded.Height(); y0 += mcuHeight) {
        const int y1 = std::min(decoded.Height(), y0 + mcuHeight);
        for (int x0 = 0; x0 < decoded.Width(); x0 += mcuWidth) {
            const int x1 = std::min(decoded.Width(), x0 + mcuWidth);
            if (!SameRect(decoded, stamped, x0, y0, x1, y1)
                && !EncodeMcu(job, stamped, x0 / mcuWidth, y0 / mcuHeight))
                Fail(job.BlocksError);
        }
    }
    if (!WriteCoefficients(job, keepDensity))
        Fail(job.OutError);
    // Copied out because the job's destructor frees Buffer.
    return std::vector<uint8_t>(job.Buffer, job.Buffer + job.Size);
}
