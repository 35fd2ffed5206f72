/*
 * Converts cursor numbers to identifier texts and back through one table, searched from the top.
 * Both directions return nullopt for what the table does not hold, so a number without a name is
 * not an error here. Identifiers match without regard to case.
 */
#include "platform/core/Cursors.h"

#include "platform/core/SysUtils.h"

#include <array>
#include <utility>

namespace
{
// crSize and crSizeAll share -22; the name written for -22 is "crSizeAll".
const std::array<std::pair<int, const char*>, 22> kCursorNames { {
    { crDefault, "crDefault" },
    { crNone, "crNone" },
    { crArrow, "crArrow" },
    { crCross, "crCross" },
    { crIBeam, "crIBeam" },
    { crSizeNESW, "crSizeNESW" },
    { crSizeNS, "crSizeNS" },
    { crSizeNWSE, "crSizeNWSE" },
    { crSizeWE, "crSizeWE" },
    { crUpArrow, "crUpArrow" },
    { crHourGlass, "crHourGlass" },
    { crDrag, "crDrag" },
    { crNoDrop, "crNoDrop" },
    { crHSplit, "crHSplit" },
    { crVSplit, "crVSplit" },
    { crMultiDrag, "crMultiDrag" },
    { crSQLWait, "crSQLWait" },
    { crNo, "crNo" },
    { crAppStart, "crAppStart" },
    { crHelp, "crHelp" },
    { crHandPoint, "crHandPoint" },
    { crSizeAll, "crSizeAll" },
} };
} // namespace

std::optional<std::string> CursorToIdent(int value)
{
    for (const auto& [v, name] : kCursorNames)
        if (v == value)
            return std::string(name);
    return std::nullopt;
}

std::optional<int> IdentToCursor(const std::string& ident)
{
    // crSize has no row of its own, so it is tested first; its value -22 goes back through
    // CursorToIdent as "crSizeAll".
    if (SameText(ident, "crSize"))
        return crSize;
    for (const auto& [v, name] : kCursorNames)
        if (SameText(ident, name))
            return v;
    return std::nullopt;
}
