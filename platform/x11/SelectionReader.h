// Reads the CLIPBOARD selection over a connection of its own, on a thread of
// its own, while the caller's event loop goes on painting.
//
// Qt's own reads block the program's event loop and give up 5 seconds after
// they started, even while a large picture is still arriving. Here the owner
// has 5 seconds to answer each step, and a transfer goes on for as long as
// its pieces keep coming (INCR), up to a size limit.
#pragma once

#include <cstddef>
#include <cstdint>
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
    };
    Status status = Failed;
    std::vector<uint8_t> data;
};

// The targets the owner offers (by name), through `status` and `names`.
struct SelectionTargets {
    SelectionResult::Status status = SelectionResult::Failed;
    std::vector<std::string> names;
};

// The selection's targets; the event loop of the calling thread runs meanwhile,
// user input held back.
SelectionTargets ReadSelectionTargets();

// The selection converted to `target` (a MIME type such as "image/bmp"),
// refused as TooLarge beyond `maxBytes`.
SelectionResult ReadSelection(const std::string& target, size_t maxBytes);

} // namespace x11
