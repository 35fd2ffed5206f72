// libjpeg for every JPEG the program reads or writes: one error manager,
// and one decompressor set up with the guards a file from anywhere needs.
//
// libjpeg reports fatal errors through error_exit, which must not return:
// it longjmps back into the small function that called the library. Those
// functions keep only trivially destructible locals, so no C++ destructor
// is skipped; they return false and the caller raises.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

// An error, or a warning that means the picture's data is damaged, jumps
// back to Jump with the reason in Message.
struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];

    // Installs this manager on a libjpeg object (before its create call).
    jpeg_error_mgr* Install();
};

// A decompressor over a JPEG file held in memory. Reading stops at the
// first sign of damage (a file cut short, a data segment that ends early
// or cannot be decoded) rather than going on with made-up data, and a
// progressive file stops after more scans than any real file has.
struct TJpegSession {
    jpeg_decompress_struct Info {};
    TJpegError Error {};
    jpeg_progress_mgr Progress {};
    bool Made = false;

    TJpegSession() = default;
    TJpegSession(const TJpegSession&) = delete;
    TJpegSession& operator=(const TJpegSession&) = delete;
    ~TJpegSession();
};

// Reads the header of `file`; false, with the reason in the session's
// message, when it is not a JPEG header libjpeg reads.
bool OpenJpeg(TJpegSession& session, std::span<const uint8_t> file);
// Raises the reader's error unless the size the header declares is one a
// bitmap may have and a file of fileSize bytes can hold its data.
void CheckJpegSize(const TJpegSession& session, size_t fileSize);
// Raises the reader's error ("JPEG image is not valid: ...") with the
// session's message.
[[noreturn]] void FailJpeg(const TJpegSession& session);

// Lets JPEGs whose data ends early or is corrupt be read (the library makes
// up what is missing) instead of refused; off unless a command asks for it.
void AcceptDamagedJpegs(bool on);
// The damage let through on this thread since the last call, "" for none.
std::string TakeJpegDamage();
