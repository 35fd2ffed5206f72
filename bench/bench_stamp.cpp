// The keyed alpha blend beside a plain copy of the same rows.
// Run: build/bench/bench_stamp
#include "stamp/Merge.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace
{

// The fixed seed gives the same pixels on every run, so timings compare between runs. Rows are
// filled through ScanLine, 3 bytes per pixel, so nothing here depends on how far apart rows lie in
// memory.
TBitmap RandomBitmap(int width, int height)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(width, height);
    std::mt19937 random(42);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp.ScanLine(y);
        for (int x = 0; x < 3 * width; ++x)
            row[x] = static_cast<uint8_t>(random());
    }
    return bmp;
}

// Built once, on the first call; the benchmarks that write take their own TBitmap from it.
const TBitmap& Picture()
{
    static const TBitmap picture = RandomBitmap(4000, 3000);
    return picture;
}

const TBitmap& Watermark()
{
    static const TBitmap watermark = [] {
        TBitmap w = RandomBitmap(1000, 300);
        // Half the pixels carry the key colour in blocks, as a white
        // background around lettering would.
        for (int y = 0; y < w.Height(); ++y) {
            uint8_t* row = w.ScanLine(y);
            // Blocks are 40 x 30 pixels: at y = 0, x = 0..39 gives 0 and turns white, x = 40..79
            // gives 1 and stays random. White must match the clWhite key in BM_MergeKeyed.
            for (int x = 0; x < w.Width(); ++x)
                if ((x / 40 + y / 30) % 2 == 0)
                    row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 0xFF;
        }
        return w;
    }();
    return watermark;
}

// The 1000 x 300 watermark at (1500, 1400) ends at (2500, 1700), inside the 4000 x 3000 picture.
// Each pass blends over the previous result.
void BM_MergeNoKey(benchmark::State& state)
{
    TBitmap picture = Picture();
    for (auto _ : state)
        MergeWatermark(&picture, &Watermark(), clNoColor, 1500, 1400, 3);
    state.SetBytesProcessed(state.iterations() * 1000 * 300 * 3);
}
BENCHMARK(BM_MergeNoKey);

void BM_MergeKeyed(benchmark::State& state)
{
    TBitmap picture = Picture();
    for (auto _ : state)
        MergeWatermark(&picture, &Watermark(), clWhite, 1500, 1400, 3);
    // Counts the whole rectangle, 900,000 bytes per pass, key-coloured pixels included, so the
    // three rates share one basis.
    state.SetBytesProcessed(state.iterations() * 1000 * 300 * 3);
}
BENCHMARK(BM_MergeKeyed);

void BM_CopyRows(benchmark::State& state)
{
    TBitmap picture = Picture();
    const TBitmap& watermark = Watermark();
    for (auto _ : state) {
        // Same rectangle as the merges: 4500 bytes into the row, 3000 bytes for 1000 pixels.
        for (int y = 0; y < 300; ++y)
            std::memcpy(picture.ScanLine(1400 + y) + 3 * 1500, watermark.ScanLine(y), 3000);
        // Makes the compiler treat the copied bytes as read, so it can't drop the copies.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 1000 * 300 * 3);
}
BENCHMARK(BM_CopyRows);

} // namespace

BENCHMARK_MAIN();
