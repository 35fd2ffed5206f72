// How the batch tool writes its files: never half a file under a name, and
// an existing file replaced only as the command line allows.
#pragma once

#include "platform/core/AtomicFile.h"

// The rule for an output that may exist: a new name (-o DIR) is never
// replaced without --force; a file stamped in place is replaced when it
// could be written, or whatever its permissions with --force.
inline TReplace ReplaceRule(bool inPlace, bool force)
{
    if (force)
        return TReplace::Always;
    return inPlace ? TReplace::IfWritable : TReplace::Never;
}
