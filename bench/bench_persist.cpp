// Saving and loading the watermark file, beside the bzip2 program on the
// same bytes: `bzip2 -5` on the plain component stream (what SavePanel
// compresses) and `bzip2 -d` on the saved file (what LoadPanel decompresses).
// Two panels: the one the main window is designed with (254 x 58) and one
// holding a 4000 x 3000 photo-like watermark.
//
//   ninja -C <build> bench_persist && <build>/bench/bench_persist
//
// Times are CPU seconds (user + system: ours for our code, the child's for
// the bzip2 program), so a busy machine distorts them little; wall time is
// shown beside them. The ratios ours / bzip2 are printed at the end. SavePanel
// also writes the component stream, flushes the file to the disk and renames
// it; LoadPanel also decodes the BMP into the panel's picture.
#include "persist/BZip2Streams.h"
#include "persist/ComponentStream.h"
#include "persist/persistit.h"
#include "tests/persist/PanelStandIn.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <sys/resource.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using persist_testing::TPanelStandIn;
namespace fs = std::filesystem;

namespace
{

struct Case {
    std::unique_ptr<TPanelStandIn> panel;
    std::string saved; // the panel's watermark file
    std::string plain; // its component stream, uncompressed
    int64_t streamBytes = 0;
};

const fs::path& folder()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vs-bench-persist-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Smooth colour ramps with a little noise, like a photograph.
TBitmap photoLike(int width, int height)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    uint32_t seed = 1;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525 + 1013904223;
            const int noise = static_cast<int>(seed >> 29);
            row[3 * x] = static_cast<uint8_t>(x * 255 / width + noise);
            row[3 * x + 1] = static_cast<uint8_t>(y * 255 / height + noise);
            row[3 * x + 2] = static_cast<uint8_t>((x + y) * 127 / (width + height) + noise);
        }
    }
    return bitmap;
}

Case& get(const std::string& name)
{
    static std::map<std::string, Case> cases;
    auto it = cases.find(name);
    if (it != cases.end())
        return it->second;
    Case c;
    c.panel = std::make_unique<TPanelStandIn>();
    c.panel->SetName("PicPanel1");
    c.panel->Design(name == "designed" ? photoLike(254, 58) : photoLike(4000, 3000));
    c.saved = (folder() / (name + ".wmk")).string();
    c.plain = (folder() / (name + ".stream")).string();
    Tpersistit(c.saved, *c.panel).SavePanel();
    TMemoryStream stream;
    WriteComponent(stream, *c.panel);
    stream.SaveToFile(c.plain);
    c.streamBytes = stream.Size();
    return cases.emplace(name, std::move(c)).first->second;
}

// Runs the bzip2 program with stdin from a file and stdout to /dev/null.
void runBzip2(const char* option, const std::string& input)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char program[] = "bzip2";
    char* argv[] = { program, const_cast<char*>(option), nullptr };
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, program, &actions, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) < 0
        || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&actions);
}

double cpuSeconds(int who)
{
    rusage r {};
    ::getrusage(who, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec)
        + static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Runs work once per iteration, timing the CPU of this process or of its children.
template <class Work> void measure(benchmark::State& state, const Case& c, int who, Work work)
{
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = cpuSeconds(who);
        work();
        state.SetIterationTime(cpuSeconds(who) - cpu);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.streamBytes);
    state.counters["wall_ms"] = wall * 1e3 / static_cast<double>(state.iterations());
    state.counters["stream_MB"] = static_cast<double>(c.streamBytes) / 1e6;
    state.counters["file_MB"] = static_cast<double>(fs::file_size(c.saved)) / 1e6;
}

void BM_SavePanel(benchmark::State& state, const std::string& name)
{
    Case& c = get(name);
    const std::string target = (folder() / (name + "-save.wmk")).string();
    measure(state, c, RUSAGE_SELF, [&] { Tpersistit(target, *c.panel).SavePanel(); });
}

void BM_Bzip2Compress(benchmark::State& state, const std::string& name)
{
    Case& c = get(name);
    measure(state, c, RUSAGE_CHILDREN, [&] { runBzip2("-5", c.plain); });
}

void BM_LoadPanel(benchmark::State& state, const std::string& name)
{
    Case& c = get(name);
    TPanelStandIn panel;
    measure(state, c, RUSAGE_SELF, [&] { Tpersistit(c.saved, panel).LoadPanel(); });
}

void BM_Bzip2Decompress(benchmark::State& state, const std::string& name)
{
    Case& c = get(name);
    measure(state, c, RUSAGE_CHILDREN, [&] { runBzip2("-d", c.saved); });
}

// Remembers each benchmark's wall time per iteration to print ours / bzip2.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const
    {
        std::printf("\nours / bzip2 program (CPU time):\n");
        for (const char* name : { "designed", "4000x3000" }) {
            for (const auto& [ours, theirs] : { std::pair { "BM_SavePanel", "BM_Bzip2Compress" },
                     std::pair { "BM_LoadPanel", "BM_Bzip2Decompress" } }) {
                const auto a = times.find(std::string(ours) + "/" + name);
                const auto b = times.find(std::string(theirs) + "/" + name);
                if (a != times.end() && b != times.end())
                    std::printf("  %-10s %-13s %.2f\n", name, ours + 3, a->second / b->second);
            }
        }
    }
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK_CAPTURE(BM_SavePanel, designed, std::string("designed"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bzip2Compress, designed, std::string("designed"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPanel, designed, std::string("designed"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bzip2Decompress, designed, std::string("designed"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SavePanel, 4000x3000, std::string("4000x3000"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Bzip2Compress, 4000x3000, std::string("4000x3000"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_LoadPanel, 4000x3000, std::string("4000x3000"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Bzip2Decompress, 4000x3000, std::string("4000x3000"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    std::error_code ec;
    fs::remove_all(folder(), ec);
    return 0;
}
