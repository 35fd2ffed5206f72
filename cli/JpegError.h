// libjpeg's error manager for code that calls it between setjmp and the end
// of a plain function: an error jumps back with libjpeg's own message.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];

    // Installs this manager on a libjpeg object (before its create call).
    jpeg_error_mgr* Install()
    {
        jpeg_std_error(&Manager);
        Manager.error_exit = [](j_common_ptr cinfo) {
            auto* self = reinterpret_cast<TJpegError*>(cinfo->err);
            (*cinfo->err->format_message)(cinfo, self->Message);
            std::longjmp(self->Jump, 1);
        };
        Manager.output_message = [](j_common_ptr) {};
        Message[0] = '\0';
        return &Manager;
    }
};
