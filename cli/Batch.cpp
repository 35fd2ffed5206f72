/*
 * Hands out numbered jobs to a pool of threads while the calling thread redraws the progress. Each
 * worker takes the next number from a shared counter, waits until the job's memory fits the
 * budget, runs it, and turns an exception into one message and one more failure. A signal only
 * sets a flag, which workers look at before starting a job. The memory held is guarded by one
 * mutex, and the waits have time limits because a signal handler cannot wake them.
 */
#include "cli/Batch.h"

#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

namespace
{

// Written by the signal handler and polled by the workers; cleared at the start of each batch.
volatile std::sig_atomic_t g_interrupted = 0;

// Does nothing but set the flag: locking, printing or waking a condition variable is not allowed
// in a signal handler.
extern "C" void OnInterrupt(int)
{
    g_interrupted = 1;
}

// While a batch runs, the first Ctrl+C lets the files in hand finish, so each
// output is either whole or not there, and starts no new one; a second one
// ends the program at once (a nameless file being written then vanishes).
class InterruptGuard
{
public:
    InterruptGuard()
    {
        g_interrupted = 0;
        struct sigaction action {
        };
        action.sa_handler = OnInterrupt;
        // The system puts the default action back as soon as the handler is entered, and does so
        // for each signal separately. A second signal of the same kind therefore ends the process.
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &oldInt_);
        ::sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~InterruptGuard()
    {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    struct sigaction oldInt_ {
    };
    struct sigaction oldTerm_ {
    };
};

} // namespace

std::string ErrorLine(const std::string& subject, const std::string& reason)
{
    // Names and texts may come from files: shown, never obeyed by the terminal.
    return "vellumstamp: " + EscapeControls(subject) + ": " + EscapeControls(reason);
}

std::string CaughtMessage()
{
    // Rethrows the exception in hand to sort it by type; with none in hand this would end the
    // program.
    try {
        throw;
    } catch (const Exception& e) {
        return e.Message;
    } catch (const std::bad_alloc&) {
        return msg::OutOfMemory;
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Starts from "no limit" and lowers it by what can be read, so a system without these files gets a
// huge budget. Dividing before multiplying keeps that start value from overflowing. With 8 GiB
// available the result is 6 GiB.
int64_t MemoryBudget()
{
    int64_t available = std::numeric_limits<int64_t>::max();
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;) {
        int64_t kib = 0;
        if (key == "MemAvailable:" && meminfo >> kib) {
            available = kib * 1024;
            break;
        }
        // Skips the rest of the line, so that the next word read is a key again.
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    // A control group's limit (cgroup v2) binds before the machine's memory.
    std::ifstream cgroup("/proc/self/cgroup");
    std::string line;
    // In version 2 the line is "0::" and a path: "0::/work" leads to /sys/fs/cgroup/work.
    if (std::getline(cgroup, line) && line.rfind("0::", 0) == 0) {
        const std::string dir = "/sys/fs/cgroup" + line.substr(3);
        int64_t max = 0, current = 0;
        std::ifstream maxFile(dir + "/memory.max"), currentFile(dir + "/memory.current");
        // An unlimited group has the word "max" in its file, which fails to read as a number and
        // leaves the result alone. Use above the limit counts as zero left, not as a negative
        // amount.
        if ((maxFile >> max) && (currentFile >> current))
            available = std::min(available, std::max<int64_t>(max - current, 0));
    }
    // A quarter is left for the rest of the system and for estimates that fall short.
    return available / 4 * 3;
}

int DefaultJobCount(int64_t largestJob)
{
    int processors = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Respects an affinity mask that allows fewer processors than the machine has; the fallback
    // gives at least one.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        processors = CPU_COUNT(&set);
    else
        processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // With no estimate, only the processors count. Otherwise a budget of 6 GiB and jobs of 1 GiB
    // give six jobs on eight processors.
    if (largestJob <= 0)
        return processors;
    return static_cast<int>(std::clamp<int64_t>(MemoryBudget() / largestJob, 1, processors));
}

TBatchResult RunBatch(int count, int jobs, TReporter& reporter, const std::function<void(int)>& work,
    const std::function<std::string(int)>& label, const std::function<int64_t(int)>& memory)
{
    InterruptGuard guard;
    const int64_t budget = memory ? MemoryBudget() : 0;
    int64_t held = 0; // by running jobs, under mutex
    std::condition_variable freed;
    std::atomic<int> next { 0 };
    std::atomic<int> failed { 0 };
    std::atomic<int> running { 0 };
    std::mutex mutex;
    std::condition_variable changed;

    auto worker = [&] {
        for (;;) {
            if (g_interrupted)
                break;
            // The atomic step gives each number to one worker only.
            const int i = next.fetch_add(1);
            if (i >= count)
                break;
            const int64_t need = memory ? memory(i) : 0;
            if (need > 0) {
                std::unique_lock lock(mutex);
                // With a budget of 6 GiB and 4 held, a job of 3 waits. When nothing is held it
                // starts whatever its size; otherwise one too large would wait for ever.
                while (held > 0 && held + need > budget && !g_interrupted)
                    freed.wait_for(lock, std::chrono::milliseconds(100));
                if (g_interrupted)
                    break;
                held += need;
            }
            std::string error;
            try {
                work(i);
            } catch (...) {
                error = CaughtMessage();
            }
            if (!error.empty()) {
                reporter.Message(ErrorLine(label(i), error));
                failed.fetch_add(1);
            }
            if (need > 0) {
                std::lock_guard lock(mutex);
                held -= need;
            }
            freed.notify_all();
            reporter.FileDone();
            changed.notify_one();
        }
        {
            std::lock_guard lock(mutex);
            running.fetch_sub(1);
        }
        changed.notify_one();
    };

    // Three files and eight jobs start three threads; no files still start one, which finds
    // nothing to do.
    const int threads = std::clamp(jobs, 1, std::max(count, 1));
    // Set before the first thread starts, or the loop below could see zero and stop early.
    running = threads;
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(worker);

    reporter.Refresh(true);
    {
        std::unique_lock lock(mutex);
        while (running.load() > 0) {
            changed.wait_for(lock, std::chrono::milliseconds(100));
            // Released while drawing, so that a slow terminal does not hold up the workers.
            lock.unlock();
            reporter.Refresh();
            lock.lock();
        }
    }
    for (std::thread& t : pool)
        t.join();
    reporter.Finish();
    return { failed.load(), g_interrupted != 0 };
}
