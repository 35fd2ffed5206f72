// Resampling filter kernels and the contribution lists built from them:
// which source pixels make each target pixel, and with what weight. The
// arithmetic is fixed to the bit: kernels, scales and positions in 80-bit
// extended precision with the stated roundings to single (see Resample.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// A kernel maps a single to a single and is zero beyond its support width.
using TFilterKernel = float (*)(float x);

struct TResampleFilter {
    const char* Name;
    TFilterKernel Kernel; // null for "None"
    float Support;
    const char* ListName; // in the options window's filter list and on the command line
};

// The filter table: 0 "None" (no kernel), 1 "Box", 2 "Triangle", 3 "Hermite",
// 4 "Bell", 5 "B-Spline", 6 "Lanczos3", 7 "Mitchell". Rows 1 to 7 are the
// filter list's items in order; the list writes "BSpline".
inline constexpr int kResampleFilterCount = 8;
extern const std::array<TResampleFilter, kResampleFilterCount> ResampleFilters;

// Index of the filter with a kernel whose name or list name matches (case
// ignored), or -1.
int FindResampleFilter(std::string_view name);

// One source sample of a target pixel.
struct Contributor {
    int32_t pixel; // source column (horizontal pass) or row (vertical pass)
    float weight;
};

// One contribution list per target column (or row), entries in the order
// they were found. Stored back to back.
class TContributions
{
public:
    int Count() const { return static_cast<int>(starts_.size()) - 1; }
    std::span<const Contributor> operator[](int i) const
    {
        return { entries_.data() + starts_[static_cast<size_t>(i)],
            starts_[static_cast<size_t>(i) + 1] - starts_[static_cast<size_t>(i)] };
    }
    size_t EntryCount() const { return entries_.size(); }

    void Append(int32_t pixel, float weight) { entries_.push_back({ pixel, weight }); }
    void EndList() { starts_.push_back(entries_.size()); }
    void Reserve(size_t entries, size_t lists);

private:
    std::vector<Contributor> entries_;
    std::vector<size_t> starts_ { 0 };
};

// The scale of one direction: target/source for a one-pixel source, else
// (target - 1)/(source - 1), rounded to single.
float ResampleScale(int sourceSize, int targetSize);

// Where a position outside 0..n-1 reads: reflected about pixel 0 on the low
// side and about the border on the high side, again and again until inside.
int32_t MirrorPosition(int64_t position, int n);

// The lists of one direction for a source of sourceSize pixels (at least 1)
// and a target of targetSize pixels (none when targetSize is 0).
TContributions BuildContributions(int sourceSize, int targetSize, const TResampleFilter& filter);

namespace resample_kernels
{
// Lanczos3 worked out wholly in extended precision, as the rules read; the
// table's kernel gives the same singles faster.
float Lanczos3Extended(float x);
} // namespace resample_kernels
