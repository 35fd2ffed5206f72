// Helpers of the persistence tests: hand-built component streams, whole
// files, the bzip2 program, and running a piece of a test in a child process.
#pragma once

#include "platform/core/Streams.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace persist_testing
{

using Bytes = std::vector<uint8_t>;

// Builds a component stream byte by byte.
class StreamBytes
{
public:
    StreamBytes& Raw(std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            data.push_back(static_cast<uint8_t>(b));
        return *this;
    }
    StreamBytes& Raw(const Bytes& bytes)
    {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    StreamBytes& Str(const std::string& text)
    {
        data.push_back(static_cast<uint8_t>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
        return *this;
    }
    StreamBytes& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // "TPF0", class and component name.
    StreamBytes& Header(const std::string& name = "PicPanel1")
    {
        Raw({ 'T', 'P', 'F', '0' });
        Str("TPicPanel");
        return Str(name);
    }
    StreamBytes& Int8Prop(const std::string& name, int8_t v)
    {
        Str(name);
        return Raw({ 2, static_cast<uint8_t>(v) });
    }
    StreamBytes& IdentProp(const std::string& name, const std::string& ident)
    {
        Str(name);
        Raw({ 7 });
        return Str(ident);
    }
    StreamBytes& End() { return Raw({ 0, 0 }); }

    Bytes data;
};

inline TMemoryStream MemoryOf(const Bytes& bytes)
{
    TMemoryStream s;
    s.Bytes() = bytes;
    return s;
}

inline Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs the bzip2 program on a file, returning what it writes (and its exit status).
inline Bytes RunBzip2(const std::string& arguments, const std::string& input, int* status = nullptr)
{
    const std::string command = "bzip2 " + arguments + " < '" + input + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    Bytes out;
    if (pipe == nullptr)
        return out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    const int rc = ::pclose(pipe);
    if (status != nullptr)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Runs fn in a child process and returns the text it gave back (or what
// went wrong in the child). The child shares nothing with the test's state
// afterwards, so it may change its limits or identity.
inline std::string InChild(const std::function<std::string()>& fn)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string result;
        try {
            result = fn();
        } catch (const std::exception& e) {
            result = std::string("unexpected exception: ") + e.what();
        }
        const ssize_t written = ::write(fds[1], result.data(), result.size());
        ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed: " + text;
    return text;
}

// In a child: lets the address space grow by at most `bytes` from here on,
// so that an allocation past that fails instead of taking the memory.
inline void LimitAddressSpaceGrowth(int64_t bytes)
{
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const auto limit = static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE) + bytes);
    const rlimit value { limit, limit };
    ::setrlimit(RLIMIT_AS, &value);
}

// In a child: give up root, so that permissions apply to the test as to a user.
inline void DropRoot()
{
    if (::geteuid() == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
    }
}

} // namespace persist_testing
