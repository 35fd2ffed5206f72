#include "imaging/ResampleKernels.h"

#include "platform/core/SysUtils.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace
{

// Constants of the kernels: each the nearest extended value to the exact number.
constexpr long double kTwoThirds = 2.0L / 3.0L;
constexpr long double kOneSixth = 1.0L / 6.0L;
constexpr long double kSixteenThirds = 16.0L / 3.0L;
constexpr long double kMinusSevenThirds = -7.0L / 3.0L;
constexpr long double kThirtyTwoThirds = 32.0L / 3.0L;
constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Rounds an extended value to single (to nearest, ties to even).
inline float Single(long double value)
{
    return static_cast<float>(value);
}

// The sign is kept: 0.5 weighs 1, -0.5 weighs 0.
float BoxKernel(float x)
{
    return x > -0.5f && x <= 0.5f ? 1.0f : 0.0f;
}

float TriangleKernel(float x)
{
    const long double a = std::fabs(static_cast<long double>(x));
    return a < 1.0L ? Single(1.0L - a) : 0.0f;
}

float HermiteKernel(float x)
{
    const long double a = std::fabs(static_cast<long double>(x));
    return a < 1.0L ? Single(a * a * (2.0L * a - 3.0L) + 1.0L) : 0.0f;
}

float BellKernel(float x)
{
    const long double a = std::fabs(static_cast<long double>(x));
    if (a < 0.5L)
        return Single(0.75L - a * a);
    if (a < 1.5L) {
        const long double t = Single(a - 1.5L);
        return Single(t * t * 0.5L);
    }
    return 0.0f;
}

float BSplineKernel(float x)
{
    const long double a = std::fabs(static_cast<long double>(x));
    if (a < 1.0L) {
        const long double t = Single(a * a);
        return Single(0.5L * t * a - t + kTwoThirds);
    }
    if (a < 2.0L) {
        const long double u = Single(2.0L - a);
        return Single(u * u * kOneSixth * u);
    }
    return 0.0f;
}

// sin(p)/p with p = pi*y rounded to single, so sinc of a non-zero integer is
// a tiny non-zero value rather than 0.
float Sinc(float y)
{
    if (y == 0.0f)
        return 1.0f;
    const long double p = Single(kPi * y);
    return Single(std::sin(p) / p);
}

// A double that stands for an extended result rounds to the same single
// unless it lies near a tie between two singles: within 256 units of its
// last place, far more than the few units by which the two can differ. Very
// small values, where singles lose precision, count as near.
bool nearSingleTie(double value)
{
    const uint64_t low = std::bit_cast<uint64_t>(value) & 0x1FFFFFFFu;
    return low + 256u - 0x10000000u < 512u || std::fabs(value) < 0x1p-100;
}

// The same kernel in double precision, as long as no rounding to single
// comes near a tie; there it is worked out again in extended precision.
float Lanczos3Double(float x)
{
    const float a = std::fabs(x);
    if (a >= 3.0f)
        return 0.0f;
    bool sure = true;
    auto single = [&](double value) {
        sure = sure && !nearSingleTie(value);
        return static_cast<float>(value);
    };
    auto sinc = [&](float y) -> double {
        if (y == 0.0f)
            return 1.0;
        const double p = single(std::numbers::pi * y);
        return single(std::sin(p) / p);
    };
    const double s1 = sinc(a);
    const double s3 = sinc(single(a / 3.0));
    // Two singles multiply exactly in double as in extended.
    return sure ? static_cast<float>(s3 * s1) : resample_kernels::Lanczos3Extended(x);
}

float MitchellKernel(float x)
{
    const long double a = std::fabs(static_cast<long double>(x));
    const long double t = Single(a * a);
    if (a < 1.0L) {
        const long double s = Single(7.0L * a * t - 12.0L * t + kSixteenThirds);
        return Single(s / 6.0L);
    }
    if (a < 2.0L) {
        const long double s = Single(a * t * kMinusSevenThirds + 12.0L * t - 20.0L * a + kThirtyTwoThirds);
        return Single(s / 6.0L);
    }
    return 0.0f;
}

} // namespace

float resample_kernels::Lanczos3Extended(float x)
{
    const float a = std::fabs(x);
    if (a < 3.0f) {
        const long double s1 = Sinc(a);
        const long double s3 = Sinc(Single(a / 3.0L));
        return Single(s3 * s1);
    }
    return 0.0f;
}

const std::array<TResampleFilter, kResampleFilterCount> ResampleFilters = { {
    { "None", nullptr, 0.0f, "" },
    { "Box", BoxKernel, 0.5f, "Box" },
    { "Triangle", TriangleKernel, 1.0f, "Triangle" },
    { "Hermite", HermiteKernel, 1.0f, "Hermite" },
    { "Bell", BellKernel, 1.5f, "Bell" },
    { "B-Spline", BSplineKernel, 2.0f, "BSpline" },
    { "Lanczos3", Lanczos3Double, 3.0f, "Lanczos3" },
    { "Mitchell", MitchellKernel, 2.0f, "Mitchell" },
} };

int FindResampleFilter(std::string_view name)
{
    for (int i = 1; i < kResampleFilterCount; ++i) {
        const TResampleFilter& filter = ResampleFilters[static_cast<size_t>(i)];
        if (SameText(name, filter.Name) || SameText(name, filter.ListName))
            return i;
    }
    return -1;
}

void TContributions::Reserve(size_t entries, size_t lists)
{
    entries_.reserve(entries);
    starts_.reserve(lists + 1);
}

float ResampleScale(int sourceSize, int targetSize)
{
    if (sourceSize == 1)
        return Single(static_cast<long double>(targetSize) / sourceSize);
    return Single(static_cast<long double>(targetSize - 1) / (sourceSize - 1));
}

int32_t MirrorPosition(int64_t position, int n)
{
    if (position < 0)
        position = -position;
    if (position < n)
        return static_cast<int32_t>(position);
    // Reflecting once more each time a reflection still lands outside repeats
    // with period 2n - 1: up n - 1 pixels and back down n.
    const int64_t period = 2 * int64_t { n } - 1;
    position %= period;
    return static_cast<int32_t>(position < n ? position : period - position);
}

TContributions BuildContributions(int sourceSize, int targetSize, const TResampleFilter& filter)
{
    TContributions lists;
    if (targetSize <= 0 || sourceSize <= 0 || filter.Kernel == nullptr)
        return lists;

    // End to end: the first target pixel lies on the first source pixel and the
    // last on the last. A single target pixel from a longer source has no second
    // pixel to align: it stands for the whole source, centred on it, at the
    // scale of one pixel per source length.
    const bool single = targetSize == 1 && sourceSize > 1;
    const float scale = single ? Single(1.0L / sourceSize) : ResampleScale(sourceSize, targetSize);
    auto centreOf = [&](int i) {
        return single ? Single((sourceSize - 1) / 2.0L) : Single(i / static_cast<long double>(scale));
    };

    // Enlarging uses the kernel as it is; shrinking widens it by 1/scale and
    // divides its weights by the same (fscale 1 leaves both as they are).
    const TFilterKernel kernel = filter.Kernel;
    const long double fscale = scale >= 1.0f ? 1.0L : Single(1.0L / scale);
    const long double width
        = scale >= 1.0f ? filter.Support : Single(filter.Support / static_cast<long double>(scale));
    lists.Reserve(static_cast<size_t>(targetSize) * static_cast<size_t>(2 * width + 2),
        static_cast<size_t>(targetSize));
    for (int i = 0; i < targetSize; ++i) {
        const long double centre = centreOf(i);
        const auto left = static_cast<int64_t>(std::floor(centre - width));
        const auto right = static_cast<int64_t>(std::ceil(centre + width));
        for (int64_t j = left; j <= right; ++j) {
            const float weight = Single(kernel(Single((centre - j) / fscale)) / fscale);
            if (weight != 0.0f)
                lists.Append(MirrorPosition(j, sourceSize), weight);
        }
        lists.EndList();
    }
    return lists;
}
