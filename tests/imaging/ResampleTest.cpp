#include "imaging/Resample.h"
#include "imaging/ResamplePasses.h"
#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace testing_support;

namespace
{

enum { kBox = 1, kTriangle, kHermite, kBell, kBSpline, kLanczos3, kMitchell };

TBitmap Blank(int width, int height)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetWidth(width);
    bmp.SetHeight(height);
    return bmp;
}

// A bitmap of width x 1 whose pixel x has all three bytes equal to values[x].
TBitmap GreyRow(const std::vector<uint8_t>& values)
{
    TBitmap bmp = Blank(static_cast<int>(values.size()), 1);
    for (size_t x = 0; x < values.size(); ++x)
        std::fill_n(bmp.ScanLine(0) + 3 * x, 3, values[x]);
    return bmp;
}

std::vector<uint8_t> RowBytes(TBitmap& bmp, int y)
{
    const uint8_t* row = bmp.ScanLine(y);
    return std::vector<uint8_t>(row, row + 3 * bmp.Width());
}

TBitmap Resampled(TBitmap source, int width, int height, int filter, TSumMode mode = TSumMode::Auto)
{
    TBitmap target = Blank(width, height);
    ResampleBitmapWith(source, target, static_cast<uint8_t>(filter), mode);
    return target;
}

using EntryList = std::vector<std::pair<int, float>>;

EntryList Entries(std::span<const Contributor> list)
{
    EntryList out;
    for (const Contributor& c : list)
        out.emplace_back(c.pixel, c.weight);
    return out;
}

std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.Message;
    }
    return "(no error)";
}

} // namespace

TEST(ResampleFilters, TableAndNames)
{
    const char* names[]
        = { "None", "Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell" };
    const char* listNames[] = { "", "Box", "Triangle", "Hermite", "Bell", "BSpline", "Lanczos3", "Mitchell" };
    const float supports[] = { 0.0f, 0.5f, 1.0f, 1.0f, 1.5f, 2.0f, 3.0f, 2.0f };
    for (int i = 0; i < kResampleFilterCount; ++i) {
        EXPECT_STREQ(ResampleFilters[i].Name, names[i]);
        EXPECT_STREQ(ResampleFilters[i].ListName, listNames[i]);
        EXPECT_EQ(ResampleFilters[i].Support, supports[i]);
        EXPECT_EQ(ResampleFilters[i].Kernel == nullptr, i == 0);
    }
    EXPECT_EQ(FindResampleFilter("lanczos3"), kLanczos3);
    EXPECT_EQ(FindResampleFilter("B-SPLINE"), kBSpline);
    EXPECT_EQ(FindResampleFilter("bspline"), kBSpline);
    EXPECT_EQ(FindResampleFilter(""), -1);
    EXPECT_EQ(FindResampleFilter("None"), -1);
    EXPECT_EQ(FindResampleFilter("Gauss"), -1);
}

TEST(ResampleFilters, KernelsVanishBeyondTheirSupportAndKeepTheirEdges)
{
    for (int i = 1; i < kResampleFilterCount; ++i) {
        const TResampleFilter& f = ResampleFilters[i];
        const float beyond = std::nextafter(f.Support, 10.0f);
        EXPECT_EQ(f.Kernel(beyond), 0.0f) << f.Name;
        EXPECT_EQ(f.Kernel(-beyond), 0.0f) << f.Name;
        EXPECT_GT(f.Kernel(0.0f), 0.0f) << f.Name;
    }
    // The box keeps its sign: 0.5 weighs 1, -0.5 weighs 0.
    EXPECT_EQ(ResampleFilters[kBox].Kernel(0.5f), 1.0f);
    EXPECT_EQ(ResampleFilters[kBox].Kernel(-0.5f), 0.0f);
    EXPECT_EQ(ResampleFilters[kBell].Kernel(1.0f), 0.125f);
    EXPECT_EQ(ResampleFilters[kBell].Kernel(0.0f), 0.75f);
    // pi * 1 and pi * 2 rounded to single are not multiples of pi: tiny, not zero.
    for (float x : { 1.0f, 2.0f, -1.0f }) {
        const float w = ResampleFilters[kLanczos3].Kernel(x);
        EXPECT_NE(w, 0.0f) << x;
        EXPECT_LT(std::fabs(w), 1e-6f) << x;
    }
}

TEST(Resample, SameSizeWithNarrowKernelsCopies)
{
    const TBitmap source = PatternBitmap(40, 30);
    for (int filter : { kBox, kTriangle, kHermite })
        EXPECT_TRUE(SamePixels(Resampled(source, 40, 30, filter), source)) << ResampleFilters[filter].Name;
}

TEST(Resample, BellAtSameSizeMixesNeighboursWithMirroredEdge)
{
    const TContributions lists = BuildContributions(40, 40, ResampleFilters[kBell]);
    EXPECT_EQ(Entries(lists[0]), (EntryList { { 1, 0.125f }, { 0, 0.75f }, { 1, 0.125f } }));
    EXPECT_EQ(Entries(lists[5]), (EntryList { { 4, 0.125f }, { 5, 0.75f }, { 6, 0.125f } }));
    EXPECT_EQ(Entries(lists[39]), (EntryList { { 38, 0.125f }, { 39, 0.75f }, { 39, 0.125f } }));

    TBitmap out = Resampled(GreyRow({ 100, 20, 60 }), 3, 1, kBell);
    // 0.125*20 + 0.75*100 + 0.125*20 = 80; 0.125*100 + 0.75*20 + 0.125*60 = 35;
    // 0.125*20 + 0.75*60 + 0.125*60 = 55.
    EXPECT_EQ(RowBytes(out, 0), (std::vector<uint8_t> { 80, 80, 80, 35, 35, 35, 55, 55, 55 }));
}

TEST(Resample, OnePixelSourcesKeepTheirColumnOrRow)
{
    // 1 x 5 to 10 x 5: column i takes pixel 0 with 1 - centre and, mirrored, with centre.
    const TContributions lists = BuildContributions(1, 10, ResampleFilters[kTriangle]);
    EXPECT_EQ(Entries(lists[3]), (EntryList { { 0, 0.7f }, { 0, 0.3f } }));
    const TBitmap column = PatternBitmap(1, 5);
    TBitmap wide = Resampled(column, 10, 5, kTriangle);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(wide.GetPixel(x, y), column.GetPixel(0, y)) << x << "," << y;

    const TBitmap row = PatternBitmap(5, 1);
    TBitmap tall = Resampled(row, 5, 4, kTriangle);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(tall.GetPixel(x, y), row.GetPixel(x, 0)) << x << "," << y;
}

TEST(Resample, TwoPixelsToThreeWithTriangleRoundHalfToEven)
{
    const TContributions lists = BuildContributions(2, 3, ResampleFilters[kTriangle]);
    EXPECT_EQ(Entries(lists[0]), (EntryList { { 0, 1.0f } }));
    EXPECT_EQ(Entries(lists[1]), (EntryList { { 0, 0.5f }, { 1, 0.5f } }));
    EXPECT_EQ(Entries(lists[2]), (EntryList { { 1, 1.0f } }));

    struct Case {
        uint8_t left, right, middle;
    };
    // 127.5 -> 128, 2.5 -> 2, 3.5 -> 4.
    for (const Case& c : { Case { 0, 255, 128 }, Case { 2, 3, 2 }, Case { 3, 4, 4 } }) {
        TBitmap out = Resampled(GreyRow({ c.left, c.right }), 3, 1, kTriangle);
        EXPECT_EQ(out.GetPixel(0, 0), RGB(c.left, c.left, c.left));
        EXPECT_EQ(out.GetPixel(1, 0), RGB(c.middle, c.middle, c.middle))
            << int(c.left) << "," << int(c.right);
        EXPECT_EQ(out.GetPixel(2, 0), RGB(c.right, c.right, c.right));
    }
}

TEST(Resample, BoxAtAnExactHalfTakesTheLeftPixel)
{
    TBitmap out = Resampled(GreyRow({ 10, 200 }), 3, 1, kBox);
    EXPECT_EQ(RowBytes(out, 0), (std::vector<uint8_t> { 10, 10, 10, 10, 10, 10, 200, 200, 200 }));
}

TEST(Resample, BoxShrinkOfHundredToTenListsElevenMirroredEntries)
{
    EXPECT_EQ(ResampleScale(100, 10), static_cast<float>(9.0L / 99.0L));
    const TContributions lists = BuildContributions(100, 10, ResampleFilters[kBox]);
    ASSERT_EQ(lists.Count(), 10);
    const float eleventh = static_cast<float>(1.0L / 11.0L);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(lists[i].size(), 11u) << i;
        for (const Contributor& c : lists[i])
            EXPECT_EQ(c.weight, eleventh) << i;
    }
    std::vector<int> first;
    for (const Contributor& c : lists[0])
        first.push_back(c.pixel);
    EXPECT_EQ(first, (std::vector<int> { 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5 }));
}

TEST(Resample, NegativeLobesClampInsteadOfWrapping)
{
    // A hard step, enlarged: the lobes overshoot on both sides of it.
    std::vector<uint8_t> step(12, 0);
    std::fill(step.begin() + 6, step.end(), 255);
    for (int filter : { kLanczos3, kMitchell }) {
        const TContributions lists = BuildContributions(12, 45, ResampleFilters[filter]);
        TBitmap out = Resampled(GreyRow(step), 45, 1, filter);
        int over = 0, under = 0;
        for (int i = 0; i < 45; ++i) {
            long double sum = 0;
            for (const Contributor& c : lists[i])
                sum += step[static_cast<size_t>(c.pixel)] * static_cast<long double>(c.weight);
            const uint8_t byte = out.ScanLine(0)[3 * i];
            if (sum > 255.5L) {
                ++over;
                EXPECT_EQ(byte, 255) << ResampleFilters[filter].Name << " column " << i;
            } else if (sum < -0.5L) {
                ++under;
                EXPECT_EQ(byte, 0) << ResampleFilters[filter].Name << " column " << i;
            }
        }
        EXPECT_GT(over, 0) << ResampleFilters[filter].Name;
        EXPECT_GT(under, 0) << ResampleFilters[filter].Name;
    }
}

TEST(Resample, EmptySourceFailsBeforeAnythingChanges)
{
    TBitmap target = PatternBitmap(4, 3, pf8bit);
    const TBitmap before = target;
    for (auto size : { std::pair { 0, 5 }, std::pair { 5, 0 }, std::pair { 0, 0 } }) {
        TBitmap source;
        source.SetPixelFormat(pf8bit);
        source.SetWidth(size.first);
        source.SetHeight(size.second);
        EXPECT_EQ(MessageOf([&] { ResampleBitmap(source, target, kBell); }), "Source bitmap too small");
        EXPECT_EQ(source.PixelFormat(), pf8bit);
        EXPECT_TRUE(SamePixels(target, before));
    }
}

TEST(Resample, FilterWithoutKernelFailsBeforeAnythingChanges)
{
    // Index 0 comes from an options list without a selection.
    struct Case {
        int index;
        const char* message;
    };
    for (const Case& c : { Case { 0, "No resampling filter chosen" },
             Case { 8, "Unknown resampling filter (8)" }, Case { 255, "Unknown resampling filter (255)" } }) {
        TBitmap source = PatternBitmap(6, 5, pf8bit);
        TBitmap target = PatternBitmap(4, 3, pf16bit);
        const TBitmap sourceBefore = source, targetBefore = target;
        EXPECT_EQ(
            MessageOf([&] { ResampleBitmap(source, target, static_cast<uint8_t>(c.index)); }), c.message);
        EXPECT_TRUE(SamePixels(source, sourceBefore));
        EXPECT_TRUE(SamePixels(target, targetBefore));
    }
}

TEST(Resample, TargetWithoutPixelsIsLeftEmpty)
{
    for (auto size : { std::pair { 0, 5 }, std::pair { 7, 0 }, std::pair { 0, 0 } }) {
        TBitmap source = PatternBitmap(6, 5, pf8bit);
        TBitmap converted = source;
        converted.SetPixelFormat(pf24bit);
        TBitmap target;
        target.SetWidth(size.first);
        target.SetHeight(size.second);
        ResampleBitmap(source, target, kLanczos3);
        EXPECT_EQ(target.Width(), size.first);
        EXPECT_EQ(target.Height(), size.second);
        EXPECT_EQ(target.PixelFormat(), pf24bit);
        EXPECT_TRUE(SamePixels(source, converted));
    }
}

TEST(Resample, SourceIsConvertedTo24BitAndOtherwiseKept)
{
    TBitmap source = PatternBitmap(9, 7, pf16bit);
    TBitmap converted = source;
    converted.SetPixelFormat(pf24bit);
    TBitmap target = PatternBitmap(5, 4, pf8bit);
    ResampleBitmap(source, target, kMitchell);
    EXPECT_TRUE(SamePixels(source, converted));
    EXPECT_EQ(target.PixelFormat(), pf24bit);
    EXPECT_TRUE(SamePixels(target, Resampled(converted, 5, 4, kMitchell, TSumMode::Reference)));
}

TEST(Resample, OneTargetPixelFromALongerSourceStandsForTheWholeSource)
{
    // Centred on the source at one pixel per source length: the box gives the mean.
    const TContributions lists = BuildContributions(10, 1, ResampleFilters[kBox]);
    ASSERT_EQ(lists.Count(), 1);
    std::vector<int> pixels;
    for (const Contributor& c : lists[0])
        pixels.push_back(c.pixel);
    EXPECT_EQ(pixels, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));

    TBitmap out = Resampled(GreyRow({ 0, 10, 20, 30, 40, 50, 60, 70, 80, 90 }), 1, 1, kBox);
    EXPECT_EQ(out.GetPixel(0, 0), RGB(45, 45, 45));

    // Both directions at once, every filter: a flat picture gives its colour
    // (within the 1% by which unnormalised Lanczos weights miss a sum of one).
    const TBitmap flat = SolidBitmap(37, 23, RGB(200, 90, 10));
    for (int filter = 1; filter < kResampleFilterCount; ++filter) {
        TBitmap dot = Resampled(flat, 1, 1, filter);
        const TColor c = dot.GetPixel(0, 0);
        const int tolerance = filter == kLanczos3 ? 2 : 1;
        EXPECT_NEAR(GetRValue(c), 200, tolerance) << ResampleFilters[filter].Name;
        EXPECT_NEAR(GetGValue(c), 90, tolerance) << ResampleFilters[filter].Name;
        EXPECT_NEAR(GetBValue(c), 10, tolerance) << ResampleFilters[filter].Name;
    }
}

TEST(Resample, MirroringRepeatsUntilThePositionIsInside)
{
    struct Case {
        int64_t position;
        int n;
        int expected;
    };
    for (const Case& c :
        { Case { -1, 5, 1 }, Case { -2, 5, 2 }, Case { 5, 5, 4 }, Case { 6, 5, 3 }, Case { 3, 5, 3 },
            // beyond one reflection: 7 -> -2 -> 2; -7 -> 7 -> -2 -> 2; 12 -> -7 -> ... -> 2
            Case { 7, 3, 2 }, Case { -7, 3, 2 }, Case { 12, 3, 2 }, Case { -3, 1, 0 }, Case { 4, 1, 0 },
            Case { -300000, 2, 0 } }) {
        EXPECT_EQ(MirrorPosition(c.position, c.n), c.expected) << c.position << " in " << c.n;
    }
    // Kernels far wider than the source: every entry reads inside it.
    for (auto sizes : { std::pair { 100, 3 }, std::pair { 1, 7 }, std::pair { 2, 9 }, std::pair { 3, 1 },
             std::pair { 1000, 2 } }) {
        for (int filter = 1; filter < kResampleFilterCount; ++filter) {
            const TContributions lists
                = BuildContributions(sizes.first, sizes.second, ResampleFilters[filter]);
            for (int i = 0; i < lists.Count(); ++i)
                for (const Contributor& c : lists[i]) {
                    ASSERT_GE(c.pixel, 0);
                    ASSERT_LT(c.pixel, sizes.first);
                }
        }
    }
    // A one-pixel source through the widest kernel keeps its colour (within the
    // 1% of unnormalised Lanczos weights); dropping the positions that one
    // reflection leaves outside would lose up to 40% of it.
    TBitmap dot = Resampled(SolidBitmap(1, 1, RGB(250, 128, 3)), 7, 7, kLanczos3);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const TColor c = dot.GetPixel(x, y);
            EXPECT_NEAR(GetRValue(c), 250, 3) << x << "," << y;
            EXPECT_NEAR(GetGValue(c), 128, 2) << x << "," << y;
            EXPECT_NEAR(GetBValue(c), 3, 1) << x << "," << y;
        }
}

// The faster routes against the plain one: random pictures, random sizes in
// both directions (enlarging, shrinking, one-pixel sources and targets), all
// seven filters. Some pictures hold few distinct bytes, which makes exact
// ties of the byte rounding common.
TEST(Resample, FastRoutesGiveTheBytesOfThePlainArithmetic)
{
    std::mt19937 random(20240611);
    auto size = [&](int largest) {
        switch (random() % 5) {
        case 0:
            return 1;
        case 1:
            return 2 + static_cast<int>(random() % 3);
        default:
            return 1 + static_cast<int>(random() % largest);
        }
    };
    const TSumMode modes[] = { TSumMode::Auto, TSumMode::Checked, TSumMode::Portable };
    for (int round = 0; round < 30; ++round) {
        for (int filter = 1; filter < kResampleFilterCount; ++filter) {
            const int largest = round < 4 ? 130 : 45;
            const int sw = size(largest), sh = size(largest), tw = size(largest), th = size(largest);
            TBitmap source = Blank(sw, sh);
            const bool fewValues = random() % 2 == 0;
            for (int y = 0; y < sh; ++y) {
                uint8_t* row = source.ScanLine(y);
                for (int x = 0; x < 3 * sw; ++x)
                    row[x] = fewValues ? static_cast<uint8_t>((random() % 3) * 127 + (random() % 2))
                                       : static_cast<uint8_t>(random());
            }
            const TBitmap expected = Resampled(source, tw, th, filter, TSumMode::Reference);
            for (TSumMode mode : modes) {
                EXPECT_TRUE(SamePixels(Resampled(source, tw, th, filter, mode), expected))
                    << ResampleFilters[filter].Name << " " << sw << "x" << sh << " -> " << tw << "x" << th
                    << " mode " << static_cast<int>(mode);
            }
        }
    }
}

// Sizes whose lists hold weights tiny against their sum in both directions
// (300 -> 41 across, 58 -> 232 down), so the passes must leave the
// single-precision shortcut for the checked route there.
TEST(Resample, ListsWithTinyWeightsTakeTheCheckedRouteAndStayExact)
{
    std::mt19937 random(7);
    TBitmap source = Blank(300, 58);
    for (int y = 0; y < 58; ++y)
        for (int x = 0; x < 3 * 300; ++x)
            source.ScanLine(y)[x] = static_cast<uint8_t>(random());
    for (int filter : { kHermite, kBSpline, kLanczos3, kMitchell }) {
        for (auto sizes : { std::pair { 300, 41 }, std::pair { 58, 232 } }) {
            const TContributions lists
                = BuildContributions(sizes.first, sizes.second, ResampleFilters[filter]);
            int checked = 0;
            for (int i = 0; i < lists.Count(); ++i)
                checked += resample_detail::ClassifyList(lists[i]) == resample_detail::TListSum::Checked;
            EXPECT_GT(checked, 0) << ResampleFilters[filter].Name << " " << sizes.first << " -> "
                                  << sizes.second;
        }
        const TBitmap expected = Resampled(source, 41, 232, filter, TSumMode::Reference);
        EXPECT_TRUE(SamePixels(Resampled(source, 41, 232, filter), expected)) << ResampleFilters[filter].Name;
        EXPECT_TRUE(SamePixels(Resampled(source, 41, 232, filter, TSumMode::Portable), expected))
            << ResampleFilters[filter].Name;
    }
}

// A sum that the single-precision shortcut gets wrong: a term of -2^-70 before
// 3 * (1 + 2^-23), which lies exactly between two singles. In extended the
// tiny term is lost and the tie goes to the even single 3 + 2^-21; rounded
// once, the sum lies just below the tie and gives 3 + 2^-22. The last term
// brings the sum to 2.5 + 2^-22 (byte 3) or exactly 2.5 (byte 2).
TEST(Resample, TieAfterATinyTermFollowsTheExtendedRounding)
{
    TContributions lists;
    lists.Append(0, -0x1p-70f);
    lists.Append(1, 1.0f + 0x1p-23f);
    lists.Append(2, -(0.5f + 0x1p-22f));
    lists.EndList();
    // And a list whose tiny weight could make a partial sum subnormal.
    lists.Append(0, 0x1p-110f);
    lists.Append(1, 0.75f);
    lists.Append(2, 0.25f);
    lists.EndList();
    EXPECT_EQ(resample_detail::ClassifyList(lists[0]), resample_detail::TListSum::Checked);
    EXPECT_EQ(resample_detail::ClassifyList(lists[1]), resample_detail::TListSum::Extended);

    // 101 lanes: whole vector blocks and a remainder.
    const int lanes = 101;
    std::vector<uint8_t> in(3 * lanes);
    std::fill_n(in.begin(), lanes, 1);
    std::fill_n(in.begin() + lanes, lanes, 3);
    std::fill_n(in.begin() + 2 * lanes, lanes, 1);
    auto run = [&](TSumMode mode) {
        std::vector<uint8_t> out(2 * lanes);
        ResampleLanes(lists, in.data(), lanes, lanes, out.data(), lanes, mode);
        return out;
    };
    const std::vector<uint8_t> expected = run(TSumMode::Reference);
    EXPECT_EQ(expected[0], 3);
    EXPECT_EQ(expected[lanes - 1], 3);
    EXPECT_EQ(expected[lanes], 2); // the tiny term is lost at once: 2.25 + 0.25 = 2.5
    for (TSumMode mode : { TSumMode::Auto, TSumMode::Checked, TSumMode::Portable })
        EXPECT_EQ(run(mode), expected) << static_cast<int>(mode);
    EXPECT_EQ(run(TSumMode::Single)[0], 2);
}

// A sum whose double lands exactly on a tie of the single grid while the
// exact value lies just above it: 2.5 + 65 * 16519105 * 2^-53 is
// 2.5 + 2^-23 + 2^-53. Rounded to double that is the tie 2.5 + 2^-23, which
// goes to the even single 2.5 (byte 2); extended keeps the 2^-53 and rounds
// up to 2.5 + 2^-22 (byte 3). Only the re-check of such ties gets it right.
TEST(Resample, DoubleSumOnASingleTieIsSummedAgainInExtended)
{
    TContributions lists;
    lists.Append(0, 2.5f);
    lists.Append(1, std::ldexp(16519105.0f, -53));
    lists.EndList();
    ASSERT_EQ(resample_detail::ClassifyList(lists[0]), resample_detail::TListSum::Checked);
    const int lanes = 101; // whole vector blocks and a remainder
    std::vector<uint8_t> in(2 * lanes);
    std::fill_n(in.begin(), lanes, 1);
    std::fill_n(in.begin() + lanes, lanes, 65);
    for (TSumMode mode : { TSumMode::Reference, TSumMode::Auto, TSumMode::Checked, TSumMode::Portable }) {
        std::vector<uint8_t> out(lanes);
        ResampleLanes(lists, in.data(), lanes, lanes, out.data(), lanes, mode);
        EXPECT_EQ(out, std::vector<uint8_t>(lanes, 3)) << static_cast<int>(mode);
    }
}

// The Lanczos3 kernel is worked out in double and only near a rounding tie in
// extended: it must give the extended kernel's single everywhere, checked on
// every multiple of 2^-15 in its support and on random singles.
TEST(ResampleFilters, Lanczos3GivesTheSinglesOfExtendedPrecision)
{
    const TFilterKernel kernel = ResampleFilters[kLanczos3].Kernel;
    for (int k = -3 * 32768; k <= 3 * 32768; ++k) {
        const float x = std::ldexp(static_cast<float>(k), -15);
        ASSERT_EQ(std::bit_cast<uint32_t>(kernel(x)),
            std::bit_cast<uint32_t>(resample_kernels::Lanczos3Extended(x)))
            << x;
    }
    std::mt19937 random(3);
    std::uniform_real_distribution<float> anywhere(-3.5f, 3.5f);
    for (int i = 0; i < 200000; ++i) {
        const float x = anywhere(random);
        ASSERT_EQ(std::bit_cast<uint32_t>(kernel(x)),
            std::bit_cast<uint32_t>(resample_kernels::Lanczos3Extended(x)))
            << x;
    }
}
