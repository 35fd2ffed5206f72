// Decodes every image file of a folder (and its sub-folders) with the
// registered readers and compares the result with the reference decode that
// lies beside it as NAME.ref.png (or, failing that, a preview decode
// NAME.own-decode.png, marked as such): exact, or within a tolerance given
// per extension for lossy or approximate formats. Prints one row per file
// and a summary per extension; the exit status is 1 when any file failed or
// differed.
//
//   conformance FOLDER [--tol EXT=N ...] [--ext EXT,EXT,...]
//
// JPEG files are compared with a default tolerance (lossy decoders differ in
// their rounding); alpha is dropped on both sides, never composited.
#include "platform/core/Exception.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/OtherGraphics.h"
#include "platform/graphics/Picture.h"
#include "platform/imageformats/Registry.h"

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Gives the pixel format as text for the graphic column that toRgb fills. A format without a case
// here prints as "other", so a new one still yields a row.
const char* formatName(TPixelFormat f)
{
    switch (f) {
    case pf1bit:
        return "pf1bit";
    case pf4bit:
        return "pf4bit";
    case pf8bit:
        return "pf8bit";
    case pf15bit:
        return "pf15bit";
    case pf16bit:
        return "pf16bit";
    case pf24bit:
        return "pf24bit";
    case pf32bit:
        return "pf32bit";
    default:
        return "other";
    }
}

// Reads the bitmap through ReadRowBGR one row at a time, so whatever its pixel format, the result
// has the RGB888 layout that main also gives the reference.
QImage bitmapToRgb(const TBitmap& bitmap)
{
    const int w = bitmap.Width();
    QImage out(w, bitmap.Height(), QImage::Format_RGB888);
    // One row without padding. QImage pads its rows to a multiple of four bytes (5 pixels take 15
    // bytes but a step of 16), which is why the target address comes from scanLine for every row.
    std::vector<uint8_t> bgr(static_cast<size_t>(w) * 3);
    for (int y = 0; y < bitmap.Height(); ++y) {
        bitmap.ReadRowBGR(y, bgr.data());
        uint8_t* row = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // The row arrives as blue, green, red; swapping bytes 0 and 2 gives the order of
            // Format_RGB888.
            row[3 * x] = bgr[3 * x + 2];
            row[3 * x + 1] = bgr[3 * x + 1];
            row[3 * x + 2] = bgr[3 * x];
        }
    }
    return out;
}

// The graphic as RGB, 3 bytes a pixel, and a word on its kind.
QImage toRgb(const TGraphic& graphic, std::string& kind)
{
    const int w = graphic.Width();
    const int h = graphic.Height();
    // The pointer form of dynamic_cast yields null for another class, so the tests can fall
    // through in turn. A JPEG graphic is sent to the bitmap it holds, but its own class name still
    // goes into the kind.
    const TBitmap* bitmap = dynamic_cast<const TBitmap*>(&graphic);
    if (auto* jpeg = dynamic_cast<const TJPEGImage*>(&graphic))
        bitmap = &jpeg->bitmap;
    if (bitmap) {
        kind = std::string(graphic.ClassName()) + " " + formatName(bitmap->PixelFormat());
        return bitmapToRgb(*bitmap);
    }
    if (auto* icon = dynamic_cast<const TIcon*>(&graphic)) {
        kind = "TIcon";
        // Colour channels as stored, alpha dropped (not composited).
        const QImage argb = icon->image.convertToFormat(QImage::Format_ARGB32);
        // The loop bounds come from the graphic's Width and Height, so the icon's image must be at
        // least that large.
        QImage out(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            uint8_t* row = out.scanLine(y);
            for (int x = 0; x < w; ++x) {
                row[3 * x] = static_cast<uint8_t>(qRed(in[x]));
                row[3 * x + 1] = static_cast<uint8_t>(qGreen(in[x]));
                row[3 * x + 2] = static_cast<uint8_t>(qBlue(in[x]));
            }
        }
        return out;
    }
    // Anything else is drawn on white at its natural size.
    kind = graphic.ClassName();
    // The temporary bitmap goes through bitmapToRgb too, so drawn graphics end in the same byte
    // layout as stored ones.
    TBitmap canvas;
    canvas.SetPixelFormat(pf24bit);
    canvas.SetSize(w, h);
    graphic.Draw(canvas.Canvas(), TRect { 0, 0, w, h });
    return bitmapToRgb(canvas);
}

// Counts for one extension. A file adds one to files and one to a single other field, so files
// equals the sum of the other five; a new outcome in main must keep that.
struct Tally {
    int files = 0, exact = 0, within = 0, differ = 0, failed = 0, noRef = 0;
};

// Keeps references and notes out of the file list; otherwise a .ref.png would be tested as a
// picture itself. The match is case-sensitive.
bool isReferenceOrNote(const std::string& name)
{
    auto ends = [&](const char* tail) {
        const std::string t(tail);
        // The length test comes first because the subtraction is unsigned and would wrap for a
        // name shorter than the tail.
        return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
    };
    return ends(".ref.png") || ends(".own-decode.png") || ends(".md") || ends(".tsv") || ends(".txt");
}

std::set<std::string> splitList(const std::string& text)
{
    // Empty items and duplicates vanish: "png,,bmp,png" gives bmp and png. Nothing is trimmed or
    // lower-cased, so items must be written as main compares them, in lower case and without the
    // dot.
    std::set<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            out.insert(item);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // Must run before QGuiApplication is built, as its constructor picks the platform plugin. A
    // value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [--tol EXT=N ...] [--ext EXT,EXT,...]\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    // Largest difference allowed in a colour channel, keyed by lower-case extension without the
    // dot.
    std::map<std::string, int> tolerance { { "jpg", 8 }, { "jpeg", 8 }, { "jpe", 8 }, { "jfif", 8 } };
    std::set<std::string> only;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tol" && i + 1 < argc) {
            const std::string spec = argv[++i];
            const auto eq = spec.find('=');
            if (eq == std::string::npos)
                return 2;
            // "jpg=12" splits at position 3 into "jpg" and 12, and replaces the default of 8.
            tolerance[spec.substr(0, eq)] = std::stoi(spec.substr(eq + 1));
        } else if (arg == "--ext" && i + 1 < argc) {
            // A second --ext replaces the first list. While the set is empty, no extension is
            // filtered out.
            only = splitList(argv[++i]);
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }

    RegisterImageFormats();
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && !isReferenceOrNote(entry.path().filename().string()))
            files.push_back(entry.path());
    // Directory iteration has no defined order; sorting keeps the rows comparable between runs.
    std::sort(files.begin(), files.end());

    std::map<std::string, Tally> tallies;
    std::printf("%-5s %-48s %-9s %-18s %-9s %8s %8s %7s  %s\n", "ext", "file", "result", "graphic", "size",
        "maxdiff", "px>0 %", "ms", "note");
    for (const fs::path& file : files) {
        std::string ext = file.extension().string();
        // extension() includes the dot, which is cut off here. A name without an extension gives
        // an empty string, on which substr(1) would throw.
        if (!ext.empty())
            ext = ext.substr(1);
        // The parameter is unsigned char because tolower is undefined for negative values. "JPG"
        // and "jpg" then share one tally and one tolerance.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!TPicture::FindFileFormat(ext) || (!only.empty() && !only.count(ext)))
            continue;
        Tally& t = tallies[ext];
        ++t.files;
        const std::string name = file.filename().string();
        TPicture picture;
        // The time covers LoadFromFile, not the conversion or the comparison.
        const auto start = std::chrono::steady_clock::now();
        try {
            picture.LoadFromFile(file.string());
        } catch (const Exception& e) {
            ++t.failed;
            std::printf("%-5s %-48s %-9s %-18s %-9s %8s %8s %7s  %s\n", ext.c_str(), name.c_str(), "FAILED",
                "-", "-", "-", "-", "-", e.Message.c_str());
            continue;
        }
        const double ms
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::string kind;
        const QImage ours = toRgb(*picture.Graphic(), kind);
        const std::string size = std::to_string(ours.width()) + "x" + std::to_string(ours.height());
        // A preview decode stands in where no independent reference exists; the note says so.
        fs::path refPath = file.string() + ".ref.png";
        const char* note = "";
        // The suffix follows the full file name: a.jpg looks for a.jpg.ref.png, then for
        // a.jpg.own-decode.png.
        if (!fs::exists(refPath) && fs::exists(file.string() + ".own-decode.png")) {
            refPath = file.string() + ".own-decode.png";
            note = "against a preview decode, not a reference";
        }
        QImage ref;
        // Counted apart from failures: the file did decode, so this does not affect the exit
        // status.
        if (!fs::exists(refPath) || !ref.load(QString::fromStdString(refPath.string()))) {
            ++t.noRef;
            std::printf("%-5s %-48s %-9s %-18s %-9s %8s %8s %7.1f  %s\n", ext.c_str(), name.c_str(),
                "decoded", kind.c_str(), size.c_str(), "-", "-", ms, "no reference");
            continue;
        }
        ref = ref.convertToFormat(QImage::Format_RGB888);
        // Equal sizes are required below, where the loops use the bounds of ours for both images.
        if (ref.size() != ours.size()) {
            ++t.differ;
            std::printf("%-5s %-48s %-9s %-18s %-9s %8s %8s %7.1f  reference is %dx%d %s\n", ext.c_str(),
                name.c_str(), "SIZE", kind.c_str(), size.c_str(), "-", "-", ms, ref.width(), ref.height(),
                note);
            continue;
        }
        int maxDiff = 0;
        int64_t differing = 0;
        for (int y = 0; y < ours.height(); ++y) {
            const uint8_t* a = ours.constScanLine(y);
            const uint8_t* b = ref.constScanLine(y);
            for (int x = 0; x < ours.width(); ++x) {
                // The pixel's difference is its largest channel difference: (10,20,30) against
                // (12,20,25) gives 2, 0 and 5, so 5.
                int d = 0;
                for (int c = 0; c < 3; ++c)
                    d = std::max(d, std::abs(a[3 * x + c] - b[3 * x + c]));
                maxDiff = std::max(maxDiff, d);
                differing += d > 0;
            }
        }
        // Testing with count first avoids adding an entry through operator[]. An extension without
        // a tolerance must match exactly.
        const int tol = tolerance.count(ext) ? tolerance[ext] : 0;
        // With a tolerance of 8, a maximum of 0 is exact, 8 is within and 9 differs.
        const char* result = maxDiff == 0 ? "exact" : maxDiff <= tol ? "within" : "DIFFERS";
        if (maxDiff == 0)
            ++t.exact;
        else if (maxDiff <= tol)
            ++t.within;
        else
            ++t.differ;
        // Share of pixels with any difference, even one within tolerance: 50 of 200x100 give 0.25.
        // The product is formed in 64 bits, and the lower bound of 1 prevents division by zero for
        // an empty image.
        const double share = 100.0 * static_cast<double>(differing)
            / std::max<int64_t>(1, int64_t { ours.width() } * ours.height());
        std::printf("%-5s %-48s %-9s %-18s %-9s %8d %8.2f %7.1f  %s\n", ext.c_str(), name.c_str(), result,
            kind.c_str(), size.c_str(), maxDiff, share, ms, note);
    }

    std::printf(
        "\n%-5s %6s %6s %7s %8s %7s %7s\n", "ext", "files", "exact", "within", "differs", "failed", "no ref");
    Tally all;
    for (const auto& [ext, t] : tallies) {
        std::printf("%-5s %6d %6d %7d %8d %7d %7d\n", ext.c_str(), t.files, t.exact, t.within, t.differ,
            t.failed, t.noRef);
        all.files += t.files;
        all.exact += t.exact;
        all.within += t.within;
        all.differ += t.differ;
        all.failed += t.failed;
        all.noRef += t.noRef;
    }
    std::printf("%-5s %6d %6d %7d %8d %7d %7d\n", "all", all.files, all.exact, all.within, all.differ,
        all.failed, all.noRef);
    // Files without a reference leave the status at 0; usage errors have already returned 2.
    return all.failed + all.differ > 0 ? 1 : 0;
}
