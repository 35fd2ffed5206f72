// Decoding speed of the common readers on 4000 x 3000 images: PNG, JPEG
// (quality 90) and LZW TIFF, each loaded as "Load new graphic" does
// (TPicture::LoadFromFile: reading the file and decoding it).
//
// The files are written once into the folder vs-bench-readers under the
// system's temporary folder (or $VS_BENCH_READERS_DIR), so that
// bench/compare.py times Pillow on the very same files.
//
//   build/bench/bench_readers [--cold]
//   /usr/bin/python3 bench/compare.py build
#include "platform/graphics/Picture.h"
#include "platform/imageformats/Registry.h"
#include "platform/imageformats/common/PngWrite.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

fs::path benchFolder()
{
    const char* env = std::getenv("VS_BENCH_READERS_DIR");
    fs::path dir = env && *env ? fs::path(env) : fs::temp_directory_path() / "vs-bench-readers";
    fs::create_directories(dir);
    return dir;
}

// A photo-like RGB image: smooth gradients and shapes with a little noise,
// so the compressors meet neither flat colour nor pure noise.
std::vector<uint8_t> photo()
{
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 29) - 4;
            const int dx = x - 2000, dy = y - 1500;
            const int ring = ((dx * dx + dy * dy) >> 12) & 63;
            uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            p[0] = static_cast<uint8_t>(std::clamp(x * 255 / kWidth + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(y * 255 / kHeight + ring + noise, 0, 255));
            p[2]
                = static_cast<uint8_t>(std::clamp(128 + ((x / 40 + y / 40) % 2) * 60 - ring + noise, 0, 255));
        }
    return rgb;
}

void writePng(const fs::path& path, const std::vector<uint8_t>& rgb)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr))
        std::abort();
}

void writeJpeg(const fs::path& path, const std::vector<uint8_t>& rgb)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        std::abort();
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr err {};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(cinfo.next_scanline) * kWidth * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(out);
}

void writeTiff(const fs::path& path, std::vector<uint8_t> rgb)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        std::abort();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    for (int y = 0; y < kHeight; ++y)
        if (TIFFWriteScanline(tif, &rgb[static_cast<size_t>(y) * kWidth * 3], static_cast<uint32_t>(y), 0)
            != 1)
            std::abort();
    TIFFClose(tif);
}

// The three files, written when missing.
fs::path file(const char* name)
{
    static const fs::path dir = [] {
        const fs::path d = benchFolder();
        const char* names[] = { "photo.png", "photo.jpg", "photo.tif" };
        bool missing = false;
        for (const char* n : names)
            missing = missing || !fs::exists(d / n);
        if (missing) {
            const std::vector<uint8_t> rgb = photo();
            writePng(d / "photo.png", rgb);
            writeJpeg(d / "photo.jpg", rgb);
            writeTiff(d / "photo.tif", rgb);
        }
        return d;
    }();
    return dir / name;
}

void load(benchmark::State& state, const char* name)
{
    RegisterImageFormats();
    const std::string path = file(name).string();
    for (auto _ : state) {
        TPicture picture;
        picture.LoadFromFile(path);
        benchmark::DoNotOptimize(picture.Graphic());
    }
    state.SetLabel(path);
}

// Our PNG writer on the photo's pixels (red, green, blue), `width` x
// `height` from its top left, at a libdeflate level. The label gives the file's size.
void encodePng(benchmark::State& state, int width, int height, int level)
{
    static const std::vector<uint8_t> rgb = photo();
    size_t size = 0;
    for (auto _ : state) {
        size = 0;
        imageformats::WritePng(
            { static_cast<uint32_t>(width), static_cast<uint32_t>(height), 8, 2 }, {},
            [&](uint32_t y, uint8_t* row) {
                std::copy_n(&rgb[static_cast<size_t>(y) * kWidth * 3], static_cast<size_t>(width) * 3, row);
            },
            [&](std::span<const uint8_t> bytes) { size += bytes.size(); }, level);
    }
    state.SetLabel(std::to_string(size) + " bytes");
}

} // namespace

// --cold: one load each, as in a fresh program (the compare script starts a
// new process per run). Repeated loads in one process reuse memory the
// allocator kept; a first load pays for fresh pages.
int main(int argc, char** argv)
{
    bool cold = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--cold")
            cold = true;
        else
            args.push_back(argv[i]);
    }
    const std::pair<const char*, const char*> files[]
        = { { "png", "photo.png" }, { "jpeg", "photo.jpg" }, { "tiff_lzw", "photo.tif" } };
    for (const auto& [label, name] : files) {
        auto* b = benchmark::RegisterBenchmark((std::string("load/") + label).c_str(), load, name);
        b->Unit(benchmark::kMillisecond);
        if (cold)
            b->Iterations(1);
        else
            b->MinTime(2.0);
    }
    for (const auto& [width, height, level] :
        { std::tuple { 1920, 1080, 1 }, std::tuple { 1920, 1080, 6 }, std::tuple { kWidth, kHeight, 6 } }) {
        const std::string name = "encode/png/" + std::to_string(width) + "x" + std::to_string(height)
            + "/level:" + std::to_string(level);
        auto* b = benchmark::RegisterBenchmark(name.c_str(), encodePng, width, height, level);
        b->Unit(benchmark::kMillisecond);
        if (cold)
            b->Iterations(1);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
