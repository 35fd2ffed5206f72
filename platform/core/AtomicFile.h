// Replacing a file's contents in one step, so that nobody ever sees half a
// file under its name, not after a crash and not after a failed write.
//
// The new contents go to a file without a name (O_TMPFILE) in the target's
// folder, are flushed to the disk, and the file is then given the name. A
// file system without nameless files gets a hidden temporary name instead,
// removed on every way out. The file that is replaced passes on its
// permissions and, where the system allows it, its owner and group.
//
// Nothing is ever written through a symbolic link unless the caller asks
// for it: the new file is made and renamed in the folder given, so a link
// at the name is a name like any other (it exists; replacing it replaces
// the link, never the file it points to). Following a link someone else
// planted would let them choose where our file lands.
#pragma once

#include "platform/core/Exception.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// Raised instead of replacing a file that exists.
class EFileExists : public EFCreateError
{
public:
    explicit EFileExists(const std::string& fileName);
    std::string FileName;
};

// Raised by TReplace::IfWritable for a file the caller could not write.
VS_DECLARE_EXCEPTION(EFileReadOnly, EFCreateError);

enum class TReplace {
    Never, // an existing file is an error (EFileExists)
    IfWritable, // an existing file is replaced only when it could be written in place
    Always, // an existing file is replaced, even one without write permission
};

// What becomes of a symbolic link at the name.
enum class TLinks {
    AreNames, // never followed; under IfWritable a link is refused, as it is not the file to change
    FollowOwn, // links of the user's own to an existing file are followed (a dotfiles manager's
               // links); other links are names, as above
};

struct TReplaced {
    std::string Path; // the file that got the contents
    unsigned OtherNames = 0; // hard links the replaced file had besides this name; they keep the old contents
};

class TNewFile;

// A file's new contents written in pieces, so that a large file need never
// be whole in memory. The checks of the replace rule are made when it is
// opened; nothing has the name until Commit, and a file never committed
// leaves nothing behind.
class TAtomicFile
{
public:
    // Raises as WriteFileAtomically does.
    TAtomicFile(const std::string& fileName, TReplace replace, TLinks links = TLinks::AreNames);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Appends bytes at the file's current offset; EWriteError when they cannot be written.
    void Write(std::span<const uint8_t> bytes);
    // The open file, for a library that writes and seeks in it itself.
    int Descriptor() const;
    // Flushes the contents to the disk and gives them the name.
    TReplaced Commit();

private:
    TReplace replace_;
    TReplaced replaced_;
    std::unique_ptr<TNewFile> file_;
};

// Writes `bytes` as fileName. Raises EFCreateError ("Cannot create file
// "name". reason") when no file can be made or placed, and EWriteError
// ("Cannot write file ...") when its contents cannot be written; any
// existing file is then left as it was.
TReplaced WriteFileAtomically(const std::string& fileName, std::span<const uint8_t> bytes, TReplace replace,
    TLinks links = TLinks::AreNames);

// Reads the process's file-creation mask once. Safe to call at any time;
// calling it before threads start merely does the work early.
void CaptureUmask();
