#include "imaging/ResamplePasses.h"

#include "imaging/Resample.h"

#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/graphics/Bitmap.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace resample_detail
{

TListSum ClassifyList(std::span<const Contributor> list)
{
    double total = 0.0;
    double smallest = std::numeric_limits<double>::infinity();
    for (const Contributor& c : list) {
        const double a = std::fabs(static_cast<double>(c.weight));
        total += a;
        // A zero weight adds exactly nothing in every way of summing.
        if (a != 0.0)
            smallest = std::min(smallest, a);
    }
    if (smallest * 0x1p30 >= total)
        return TListSum::Single;
    // Non-zero partial sums are at least smallest * 2^-24: above this bound
    // none of them is a subnormal single.
    if (smallest >= 0x1p-102)
        return TListSum::Checked;
    return TListSum::Extended;
}

float ExtendedLaneSum(std::span<const Contributor> list, const uint8_t* lane, ptrdiff_t stride)
{
    float sum = 0.0f;
    for (const Contributor& c : list)
        sum = static_cast<float>(sum + static_cast<long double>(lane[c.pixel * stride]) * c.weight);
    return sum;
}

namespace
{

// A double that lies exactly halfway between two neighbouring normal singles.
inline bool IsSingleTie(double value)
{
    return (std::bit_cast<uint64_t>(value) & 0x1FFFFFFFu) == 0x10000000u;
}

} // namespace

void SumLanesPortable(TListSum how, std::span<const Contributor> list, const uint8_t* in, ptrdiff_t stride,
    int lanes, uint8_t* out)
{
    if (how == TListSum::Extended) {
        for (int l = 0; l < lanes; ++l)
            out[l] = SumToByte(ExtendedLaneSum(list, in + l, stride));
        return;
    }
    constexpr int kChunk = 256;
    float acc[kChunk];
    bool tie[kChunk];
    for (int l0 = 0; l0 < lanes; l0 += kChunk) {
        const int n = std::min(kChunk, lanes - l0);
        std::fill_n(acc, n, 0.0f);
        std::fill_n(tie, n, false);
        for (const Contributor& c : list) {
            const uint8_t* row = in + c.pixel * stride + l0;
            if (how == TListSum::Single) {
                for (int l = 0; l < n; ++l)
                    acc[l] = std::fma(static_cast<float>(row[l]), c.weight, acc[l]);
            } else {
                const double w = c.weight;
                for (int l = 0; l < n; ++l) {
                    // The product is exact in double; only the sum rounds.
                    const double v = static_cast<double>(acc[l]) + static_cast<double>(row[l]) * w;
                    tie[l] |= IsSingleTie(v);
                    acc[l] = static_cast<float>(v);
                }
            }
        }
        for (int l = 0; l < n; ++l)
            out[l0 + l] = SumToByte(tie[l] ? ExtendedLaneSum(list, in + l0 + l, stride) : acc[l]);
    }
}

} // namespace resample_detail

using namespace resample_detail;

namespace
{

struct TSummer {
    TSumMode mode;
    bool vector;

    explicit TSummer(TSumMode m)
        : mode(m)
        , vector(m != TSumMode::Portable && HaveVectorSums())
    {
    }

    TListSum HowFor(std::span<const Contributor> list) const
    {
        if (mode == TSumMode::Single)
            return TListSum::Single;
        const TListSum how = ClassifyList(list);
        if (how == TListSum::Single && (mode == TSumMode::Checked || mode == TSumMode::Portable))
            return TListSum::Checked;
        return how;
    }

    void Sum(
        std::span<const Contributor> list, const uint8_t* in, ptrdiff_t stride, int lanes, uint8_t* out) const
    {
        Sum(HowFor(list), list, in, stride, lanes, out);
    }

    void Sum(TListSum how, std::span<const Contributor> list, const uint8_t* in, ptrdiff_t stride, int lanes,
        uint8_t* out) const
    {
        if (vector)
            SumLanesVector(how, list, in, stride, lanes, out);
        else
            SumLanesPortable(how, list, in, stride, lanes, out);
    }

    void RowsToLanes(const uint8_t* const* rows, int bytes, uint8_t* lanes, int laneStride) const
    {
        if (vector) {
            RowsToLanesVector(rows, bytes, lanes, laneStride);
            return;
        }
        for (int b = 0; b < bytes; ++b)
            for (int r = 0; r < 16; ++r)
                lanes[static_cast<size_t>(b) * laneStride + r] = rows[r] ? rows[r][b] : 0;
    }

    void LanesToRows(const uint8_t* lanes, int laneStride, uint8_t* const* rows, int bytes) const
    {
        if (vector) {
            LanesToRowsVector(lanes, laneStride, rows, bytes);
            return;
        }
        for (int r = 0; r < 16; ++r)
            if (rows[r])
                for (int b = 0; b < bytes; ++b)
                    rows[r][b] = lanes[static_cast<size_t>(b) * laneStride + r];
    }
};

// The work bitmap of the fast passes: rows of 3-byte pixels, the target's
// width by the source's height. The horizontal pass writes every byte of it
// before the vertical pass reads any, so it starts unfilled.
struct TWorkRows {
    int width;
    ptrdiff_t step;
    std::unique_ptr<uint8_t[]> bits;

    TWorkRows(int w, int h)
        : width(w)
        , step(ptrdiff_t { 3 } * w)
    {
        bits.reset(new (std::nothrow) uint8_t[static_cast<size_t>(step) * static_cast<size_t>(h)]);
        if (!bits)
            throw EOutOfMemory(msg::OutOfMemory);
    }
};

// A block of R source rows (16 or 32) is turned into lanes: lane c * R + r of
// source pixel x holds byte c of pixel x in row r of the block, so the 3R
// lanes of one pixel lie side by side and one list sums the whole block.
void HorizontalPass(
    const TBitmap& source, TWorkRows& work, const TContributions& lists, const TSummer& summer)
{
    const int sourceWidth = source.Width();
    const int height = source.Height();
    const int targetWidth = work.width;
    const int blockRows = height > 16 ? 32 : 16;
    const int lanes = 3 * blockRows;

    std::vector<TListSum> how(static_cast<size_t>(targetWidth));
    for (int i = 0; i < targetWidth; ++i)
        how[static_cast<size_t>(i)] = summer.HowFor(lists[i]);

    std::vector<uint8_t> in(static_cast<size_t>(sourceWidth) * static_cast<size_t>(lanes));
    std::vector<uint8_t> out(static_cast<size_t>(targetWidth) * static_cast<size_t>(lanes));
    const uint8_t* sourceRow0 = source.ScanLine(0);
    const ptrdiff_t sourceStep = source.ScanLineDistance();

    for (int r0 = 0; r0 < height; r0 += blockRows) {
        for (int g = 0; g < blockRows; g += 16) {
            const uint8_t* rows[16];
            for (int t = 0; t < 16; ++t) {
                const int y = r0 + g + t;
                rows[t] = y < height ? sourceRow0 + y * sourceStep : nullptr;
            }
            summer.RowsToLanes(rows, 3 * sourceWidth, in.data() + g, blockRows);
        }
        for (int i = 0; i < targetWidth; ++i)
            summer.Sum(how[static_cast<size_t>(i)], lists[i], in.data(), lanes, lanes,
                out.data() + static_cast<size_t>(i) * static_cast<size_t>(lanes));
        for (int g = 0; g < blockRows; g += 16) {
            uint8_t* rows[16];
            for (int t = 0; t < 16; ++t) {
                const int y = r0 + g + t;
                rows[t] = y < height ? work.bits.get() + y * work.step : nullptr;
            }
            summer.LanesToRows(out.data() + g, blockRows, rows, 3 * targetWidth);
        }
    }
}

// Every byte of a work row is a lane: one list serves a whole target row.
void VerticalPass(const TWorkRows& work, TBitmap& target, const TContributions& lists, const TSummer& summer)
{
    uint8_t* targetRow0 = target.ScanLine(0);
    const ptrdiff_t targetStep = target.ScanLineDistance();
    const int lanes = 3 * target.Width();
    for (int i = 0; i < target.Height(); ++i)
        summer.Sum(lists[i], work.bits.get(), work.step, lanes, targetRow0 + i * targetStep);
}

// The passes as the rules read: every row, every target column, every entry,
// three sums in extended rounded to single after each term.
void HorizontalPassReference(TBitmap& source, TBitmap& work, const TContributions& lists)
{
    for (int r = 0; r < source.Height(); ++r) {
        const uint8_t* sourceRow = source.ScanLine(r);
        uint8_t* workRow = work.ScanLine(r);
        for (int i = 0; i < work.Width(); ++i) {
            float sum[3] = { 0.0f, 0.0f, 0.0f };
            for (const Contributor& c : lists[i])
                for (int k = 0; k < 3; ++k)
                    sum[k] = static_cast<float>(
                        sum[k] + static_cast<long double>(sourceRow[3 * c.pixel + k]) * c.weight);
            for (int k = 0; k < 3; ++k)
                workRow[3 * i + k] = SumToByte(sum[k]);
        }
    }
}

// Columns outer, target rows inner, stepping down by the distance between rows.
void VerticalPassReference(TBitmap& work, TBitmap& target, const TContributions& lists)
{
    const uint8_t* workRow0 = work.ScanLine(0);
    uint8_t* targetRow0 = target.ScanLine(0);
    const ptrdiff_t workStep = work.ScanLineDistance();
    const ptrdiff_t targetStep = target.ScanLineDistance();
    for (int c = 0; c < target.Width(); ++c) {
        for (int i = 0; i < target.Height(); ++i) {
            float sum[3] = { 0.0f, 0.0f, 0.0f };
            for (const Contributor& e : lists[i]) {
                const uint8_t* pixel = workRow0 + e.pixel * workStep + 3 * c;
                for (int k = 0; k < 3; ++k)
                    sum[k] = static_cast<float>(sum[k] + static_cast<long double>(pixel[k]) * e.weight);
            }
            uint8_t* out = targetRow0 + i * targetStep + 3 * c;
            for (int k = 0; k < 3; ++k)
                out[k] = SumToByte(sum[k]);
        }
    }
}

// The operation as the rules read, from the work bitmap on.
void ResampleReference(TBitmap& source, TBitmap& target, const TResampleFilter& filter)
{
    TBitmap work;
    work.SetPixelFormat(pf24bit);
    work.SetHeight(source.Height());
    work.SetWidth(target.Width());
    source.SetPixelFormat(pf24bit);
    target.SetPixelFormat(pf24bit);
    {
        const TContributions lists = BuildContributions(source.Width(), target.Width(), filter);
        HorizontalPassReference(source, work, lists);
    }
    {
        const TContributions lists = BuildContributions(source.Height(), target.Height(), filter);
        VerticalPassReference(work, target, lists);
    }
}

} // namespace

bool HaveVectorSums()
{
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return have;
}

void ResampleLanes(const TContributions& lists, const uint8_t* in, ptrdiff_t inStride, int lanes,
    uint8_t* out, ptrdiff_t outStride, TSumMode mode)
{
    if (mode == TSumMode::Reference) {
        for (int i = 0; i < lists.Count(); ++i)
            for (int l = 0; l < lanes; ++l)
                out[i * outStride + l] = SumToByte(ExtendedLaneSum(lists[i], in + l, inStride));
        return;
    }
    const TSummer summer(mode);
    for (int i = 0; i < lists.Count(); ++i)
        summer.Sum(lists[i], in, inStride, lanes, out + i * outStride);
}

void ResampleBitmapWith(TBitmap& source, TBitmap& target, uint8_t filterIndex, TSumMode mode)
{
    const int targetWidth = target.Width();
    const int targetHeight = target.Height();
    const int sourceWidth = source.Width();
    const int sourceHeight = source.Height();
    if (sourceWidth < 1 || sourceHeight < 1)
        throw Exception("Source bitmap too small");
    // Row 0 ("None") has no kernel; an options list without a selection asks for it.
    if (filterIndex == 0)
        throw Exception("No resampling filter chosen");
    if (filterIndex >= kResampleFilterCount)
        throw Exception(Format("Unknown resampling filter (%d)", filterIndex));
    const TResampleFilter& filter = ResampleFilters[filterIndex];

    // A target without pixels has none to write.
    if (targetWidth == 0 || targetHeight == 0) {
        source.SetPixelFormat(pf24bit);
        target.SetPixelFormat(pf24bit);
        return;
    }

    // The work bitmap must be within the size limits before anything changes.
    CheckBitmapSize(targetWidth, sourceHeight);
    if (mode == TSumMode::Reference) {
        ResampleReference(source, target, filter);
        return;
    }
    TWorkRows work(targetWidth, sourceHeight);
    source.SetPixelFormat(pf24bit);
    target.SetPixelFormat(pf24bit);
    const TSummer summer(mode);
    HorizontalPass(source, work, BuildContributions(sourceWidth, targetWidth, filter), summer);
    VerticalPass(work, target, BuildContributions(sourceHeight, targetHeight, filter), summer);
}

void ResampleBitmap(TBitmap& source, TBitmap& target, uint8_t filterIndex)
{
    ResampleBitmapWith(source, target, filterIndex, TSumMode::Auto);
}
