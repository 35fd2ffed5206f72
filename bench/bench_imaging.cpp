// Resampling and quarter turns on the sizes the program meets: a photo
// shrunk to a watermark, the built-in watermark enlarged, a banner enlarged,
// and turns of a photo and a banner. A plain copy of the same bitmap is the
// yardstick for the turns.
//
//   bench_imaging --benchmark_filter=Resample   (bench/compare.py runs Pillow on the same cases)
#include "imaging/Resample.h"
#include "imaging/ResamplePasses.h"
#include "imaging/Turn.h"
#include "platform/graphics/Bitmap.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{

TBitmap NoiseBitmap(int width, int height)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetWidth(width);
    bmp.SetHeight(height);
    std::mt19937 random(1);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp.ScanLine(y);
        for (int x = 0; x < 3 * width; ++x)
            row[x] = static_cast<uint8_t>(random());
    }
    return bmp;
}

// Arguments: source width, height, target width, height, filter index, sum mode.
void BM_Resample(benchmark::State& state)
{
    TBitmap source = NoiseBitmap(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetWidth(static_cast<int>(state.range(2)));
    target.SetHeight(static_cast<int>(state.range(3)));
    const auto filter = static_cast<uint8_t>(state.range(4));
    const auto mode = static_cast<TSumMode>(state.range(5));
    for (auto _ : state) {
        ResampleBitmapWith(source, target, filter, mode);
        benchmark::DoNotOptimize(target.ScanLine(0));
    }
    state.SetLabel(ResampleFilters[filter].Name);
    state.SetItemsProcessed(state.iterations() * state.range(2) * state.range(3));
}

void ResampleCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({ "sw", "sh", "tw", "th", "filter", "mode" });
    for (auto mode : { TSumMode::Auto, TSumMode::Checked }) {
        const auto m = static_cast<int64_t>(mode);
        b->Args({ 4000, 3000, 1000, 750, FindResampleFilter("Lanczos3"), m });
        b->Args({ 4000, 3000, 1000, 750, FindResampleFilter("Mitchell"), m });
        b->Args({ 254, 58, 1016, 232, FindResampleFilter("Bell"), m });
        b->Args({ 1000, 300, 1920, 576, FindResampleFilter("B-Spline"), m });
        b->Args({ 1000, 300, 1920, 576, FindResampleFilter("Lanczos3"), m });
    }
}
BENCHMARK(BM_Resample)->Apply(ResampleCases)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain extended arithmetic, as the rules are written: what the fast routes save.
void ReferenceCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({ "sw", "sh", "tw", "th", "filter", "mode" });
    const auto m = static_cast<int64_t>(TSumMode::Reference);
    b->Args({ 254, 58, 1016, 232, FindResampleFilter("Bell"), m });
    b->Args({ 1000, 300, 1920, 576, FindResampleFilter("B-Spline"), m });
}
BENCHMARK(BM_Resample)
    ->Name("BM_ResampleReference")
    ->Apply(ReferenceCases)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

template <std::unique_ptr<TBitmap> (*Turn)(const TBitmap&)> void BM_Turn(benchmark::State& state)
{
    const TBitmap source = NoiseBitmap(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        auto turned = Turn(source);
        benchmark::DoNotOptimize(turned->ScanLine(0));
    }
    state.SetBytesProcessed(state.iterations() * int64_t { source.BytesPerRow() } * source.Height());
}
BENCHMARK(BM_Turn<TurnBitmapLeft>)
    ->Name("BM_TurnLeft")
    ->Args({ 4000, 3000 })
    ->Args({ 1000, 300 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Turn<TurnBitmapRight>)
    ->Name("BM_TurnRight")
    ->Args({ 4000, 3000 })
    ->Args({ 1000, 300 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A new bitmap holding the same bytes: what a turn costs at the least.
void BM_Copy(benchmark::State& state)
{
    const TBitmap source = NoiseBitmap(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        auto copy = std::make_unique<TBitmap>(source);
        benchmark::DoNotOptimize(copy->ScanLine(0));
    }
    state.SetBytesProcessed(state.iterations() * int64_t { source.BytesPerRow() } * source.Height());
}
BENCHMARK(BM_Copy)->Args({ 4000, 3000 })->Args({ 1000, 300 })->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
