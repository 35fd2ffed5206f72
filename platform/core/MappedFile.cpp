#include "platform/core/MappedFile.h"

#include "platform/core/Streams.h"

#include <array>
#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The mappings being read, for the SIGBUS handler: a fixed table of atomics,
// since the handler may neither lock nor allocate.
struct GuardSlot {
    std::atomic<uintptr_t> begin { 0 };
    std::atomic<uintptr_t> end { 0 };
    std::atomic<bool> hit { false };
    std::atomic<bool> used { false };
};
std::array<GuardSlot, 32> slots;
struct sigaction previousAction;
uintptr_t pageSize = 4096; // set when the handler is installed

void onBusError(int signal, siginfo_t* info, void* context)
{
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (GuardSlot& slot : slots) {
        if (address < slot.begin.load() || address >= slot.end.load())
            continue;
        // Put a page of zeros where the file's page was; the faulting read
        // then runs again and sees it.
        void* at = reinterpret_cast<void*>(address & ~(pageSize - 1));
        if (::mmap(at, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            slot.hit = true;
            return;
        }
        break;
    }
    // Not ours: what would have happened without us.
    if (previousAction.sa_flags & SA_SIGINFO) {
        previousAction.sa_sigaction(signal, info, context);
    } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
    } else {
        ::signal(SIGBUS, SIG_DFL); // the faulting access runs again and ends the process
    }
}

void installHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {
        };
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousAction);
    });
}

int claimSlot(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < slots.size(); ++i) {
        bool expected = false;
        if (!slots[i].used.compare_exchange_strong(expected, true))
            continue;
        slots[i].hit = false;
        slots[i].end = reinterpret_cast<uintptr_t>(data) + size;
        slots[i].begin = reinterpret_cast<uintptr_t>(data);
        return static_cast<int>(i);
    }
    return -1;
}

} // namespace

TMappedFile::TMappedFile(const std::string& fileName, int64_t maxBytes)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    struct stat info {
    };
    const bool regular = ::fstat(file.Handle(), &info) == 0 && S_ISREG(info.st_mode);
    const int64_t size = regular ? static_cast<int64_t>(info.st_size) : file.Size();
    CheckFileSize(fileName, size, maxBytes);
    if (regular && size > 0) {
        installHandler();
        // Populated at once: one call brings in every page instead of one
        // fault per page while decoding.
        void* map = ::mmap(
            nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.Handle(), 0);
        if (map != MAP_FAILED) {
            slot_ = claimSlot(static_cast<const uint8_t*>(map), static_cast<size_t>(size));
            if (slot_ >= 0) {
                data_ = static_cast<const uint8_t*>(map);
                size_ = static_cast<size_t>(size);
                return;
            }
            ::munmap(map, static_cast<size_t>(size)); // every guard is busy: read instead
        }
    }
    copy_.resize(static_cast<size_t>(size));
    file.ReadBuffer(copy_.data(), size);
    data_ = copy_.data();
    size_ = copy_.size();
}

TMappedFile::~TMappedFile()
{
    if (slot_ < 0)
        return;
    GuardSlot& slot = slots[static_cast<size_t>(slot_)];
    slot.begin = 0;
    slot.end = 0;
    ::munmap(const_cast<uint8_t*>(data_), size_);
    slot.used = false;
}

bool TMappedFile::Shrunk() const
{
    return slot_ >= 0 && slots[static_cast<size_t>(slot_)].hit.load();
}
