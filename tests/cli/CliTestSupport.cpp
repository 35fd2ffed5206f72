/*
 * Starts the program under test, or a helper tool, as a child process and hands back its exit code
 * and both output streams; also reads and writes the tests' files. The public runners differ only
 * in what they pass to one shared function: program, user, standard input and memory limit. Each
 * call blocks until the child ends or two minutes pass.
 */
#include "CliTestSupport.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <sys/resource.h>
#include <unistd.h>

namespace cli_testing
{

namespace
{

TRun Run(const std::string& program, const std::vector<std::string>& args,
    const std::filesystem::path& folder, TUser user, const std::vector<uint8_t>* input,
    rlim_t addressSpace = RLIM_INFINITY)
{
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    // Arguments reach the child as a list with no shell between, so spaces and wildcards need no
    // quoting.
    QStringList list;
    for (const std::string& a : args)
        list << QString::fromStdString(a);
    process.setArguments(list);
    process.setWorkingDirectory(QString::fromStdString(folder.string()));
    // The modifier runs in the child before it executes the program, so the limit never touches
    // the test process. A limit takes precedence over the user switch: given both, only the limit
    // applies.
    if (addressSpace != RLIM_INFINITY) {
        process.setChildProcessModifier([addressSpace] {
            const rlimit limit { addressSpace, addressSpace };
            ::setrlimit(RLIMIT_AS, &limit);
        });
    } else if (user == TUser::Unprivileged && ::geteuid() == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        process.setChildProcessModifier([] {
            // nobody:nogroup; if dropping fails the child must not run as root.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        });
    }
    process.start();
    if (input != nullptr) {
        // The write is only buffered; the bytes go out during the wait below, which also drains
        // the child's output, so neither side blocks on a full pipe. Closing the channel gives the
        // child its end of input, even after zero bytes.
        process.write(reinterpret_cast<const char*>(input->data()), static_cast<qint64>(input->size()));
        process.closeWriteChannel();
    }
    process.waitForFinished(120000);
    TRun run;
    // A child killed by a signal yields -1, which no normal exit gives.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput().toStdString();
    run.Err = process.readAllStandardError().toStdString();
    return run;
}

const std::string kProgram = std::string(VS_BINARY_DIR) + "/cli/vellumstamp";

} // namespace

std::string CliProgram()
{
    return kProgram;
}

TRun RunCli(const std::vector<std::string>& args, const std::filesystem::path& folder, TUser user)
{
    return Run(kProgram, args, folder, user, nullptr);
}

TRun RunCliWithin(const std::vector<std::string>& args, const std::filesystem::path& folder,
    int64_t addressSpaceBytes, int64_t* peakKiB)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitiser's shadow memory takes address space of its own: no limit, the outcome is still checked.
    addressSpaceBytes = 0;
#endif
    // Zero or a negative size means no limit.
    const rlim_t limit = addressSpaceBytes > 0 ? static_cast<rlim_t>(addressSpaceBytes) : RLIM_INFINITY;
    if (peakKiB == nullptr)
        return Run(kProgram, args, folder, TUser::Same, nullptr, limit);
    // GNU time reports the kernel's count of the child's peak resident size.
    const std::filesystem::path report = folder / ".peak";
    // The figure goes to a file, so Err holds just the program's own words for exact comparison.
    // The limit covers the timing tool too and is inherited by the program it starts.
    std::vector<std::string> timed = { "-f", "%M", "-o", report.string(), kProgram };
    timed.insert(timed.end(), args.begin(), args.end());
    TRun run = Run("/usr/bin/time", timed, folder, TUser::Same, nullptr, limit);
    std::ifstream in(report);
    in >> *peakKiB;
    return run;
}

TRun RunTool(
    const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& folder)
{
    return Run(program, args, folder, TUser::Same, nullptr);
}

TRun RunCliWithInput(const std::vector<std::string>& args, const std::filesystem::path& folder,
    const std::vector<uint8_t>& input)
{
    return Run(kProgram, args, folder, TUser::Same, &input);
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    // A file that can't be opened reads as empty, just like one of zero bytes.
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> EncodeTga(const TBitmap& bitmap)
{
    const int w = bitmap.Width(), h = bitmap.Height();
    // Sizes are stored low byte first: a width of 300 becomes 44, 1. Two bytes hold at most 65535.
    std::vector<uint8_t> out { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(w),
        static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), 24, 0x20 };
    // Rows are packed without padding, 3 bytes a pixel.
    for (int y = 0; y < h; ++y)
        out.insert(out.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + 3 * w);
    return out;
}

} // namespace cli_testing
