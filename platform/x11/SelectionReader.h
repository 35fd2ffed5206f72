// Reads the CLIPBOARD selection over a connection of its own, on a thread of
// its own, while the caller's event loop goes on painting (see BusyLoop.h:
// input is held off, a close request abandons the read).
//
// Qt's own reads block the program's event loop and give up 5 seconds after
// they started, even while a large picture is still arriving. Here every
// wait is bounded, and so is everything an owner can make us hold:
// - each piece of a transfer (INCR) must come within 5 seconds of the last;
// - answers that do not come cost 5 seconds in all, over every type asked
//   of one reader: once they are spent, nothing more is asked;
// - one reader (one paste) ends after 20 seconds and a second more for each
//   MB received, however steadily its owner drips (one that keeps up 1 MB a
//   second is never cut short);
// - the size limit holds for the total of a transfer, and once the data's
//   start tells how much it can justify (a picture's header), for that;
// - of the offered types, the first 4096 are looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace x11
{

struct SelectionResult {
    enum Status {
        Done, // `data` holds the answer (empty: the owner sent nothing)
        NoOwner, // nobody owns the selection
        Refused, // the owner refused the target or did not answer in time
        TooLarge, // the data would pass the size limit; `data` holds its start
        Failed, // no connection to the X server
        Abandoned, // a window of the program was asked to close meanwhile
    };
    Status status = Failed;
    std::vector<uint8_t> data;
};

// The targets the owner offers (by name), through `status` and `names`.
struct SelectionTargets {
    SelectionResult::Status status = SelectionResult::Failed;
    std::vector<std::string> names;
};

// The bytes a transfer's start can justify, 0 while it cannot tell yet.
using JustifiedBytes = std::function<size_t(std::span<const uint8_t> start)>;

// One reading of the clipboard (the types asked, then one or more of them),
// under one set of bounds.
class SelectionReader
{
public:
    SelectionReader();
    ~SelectionReader();
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    // Which of `wanted` the owner offers, in the owner's order.
    SelectionTargets Targets(const std::vector<std::string>& wanted);

    // The selection converted to `target` (a MIME type such as "image/bmp"),
    // refused as TooLarge beyond `maxBytes` or beyond what `justified` allows.
    SelectionResult Read(const std::string& target, size_t maxBytes, const JustifiedBytes& justified = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The read under way, for a caller with a time limit of its own that should
// wait while a transfer is still arriving: `bytes` grows with every piece.
struct ReadProgress {
    bool reading = false;
    uint64_t bytes = 0;
};
ReadProgress CurrentRead();

} // namespace x11
