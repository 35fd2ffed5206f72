// Painting the picture panel into its off-screen buffer, which happens on
// every step of a drag: the program's own panel (254 x 58 watermark in a
// 265 x 65 panel, proportional), a screen-sized panel in the stretching and
// tiling styles, and the costliest tiling (one-pixel tiles).
//
//   QT_QPA_PLATFORM=offscreen bench_picpanel
#include "components/PicPanel.h"
#include "platform/graphics/Bitmap.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace
{

TBitmap Gradient(int width, int height)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp.ScanLine(y);
        for (int x = 0; x < 3 * width; ++x)
            row[x] = static_cast<uint8_t>(x + y);
    }
    return bmp;
}

void PaintPanel(benchmark::State& state, TPictureStyle style, int pw, int ph, int cw, int ch)
{
    TPicPanel panel(nullptr);
    panel.SetBounds(0, 0, cw, ch);
    const TBitmap picture = Gradient(pw, ph);
    panel.Picture().SetGraphic(&picture);
    panel.SetPicture_Style(style);
    for (auto _ : state) {
        TBitmap& out = panel.PaintToBuffer();
        benchmark::DoNotOptimize(out.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * int64_t { cw } * ch);
}

} // namespace

BENCHMARK_CAPTURE(PaintPanel, Proportional_254x58_in_265x65, ppProportional, 254, 58, 265, 65);
BENCHMARK_CAPTURE(PaintPanel, Proportional_1920x1080_in_265x65, ppProportional, 1920, 1080, 265, 65);
BENCHMARK_CAPTURE(PaintPanel, Stretch_254x58_to_1920x1080, ppStretch, 254, 58, 1920, 1080);
BENCHMARK_CAPTURE(PaintPanel, Tile_64x64_in_1920x1080, ppTile, 64, 64, 1920, 1080);
BENCHMARK_CAPTURE(PaintPanel, Tile_1x1_in_512x512, ppTile, 1, 1, 512, 512);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
