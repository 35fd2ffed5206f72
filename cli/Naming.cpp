/*
 * Checks and expands output name templates with one shared parser. Walk splits the template into
 * plain text and {name} fields and hands each to a callback: the check ignores the text and
 * accepts or refuses the names, while the expansion appends both to the result. Because the
 * expansion ignores Walk's message, a template has to be checked first.
 */
#include "cli/Naming.h"

#include <functional>

namespace
{

// Calls `field` for each {name} and `text` for the text between them;
// returns what is wrong, or "".
std::string Walk(std::string_view t, const std::function<void(std::string_view)>& text,
    const std::function<bool(std::string_view)>& field)
{
    size_t at = 0;
    while (at < t.size()) {
        const size_t open = t.find('{', at);
        const size_t close = t.find('}', at);
        // npos is the largest value, so this catches a '}' with no '{' at all, as in "a}b", as
        // well as one that comes too early.
        if (close < open)
            return "a '}' without its '{'";
        if (open == std::string_view::npos) {
            text(t.substr(at));
            break;
        }
        text(t.substr(at, open - at));
        const size_t end = t.find('}', open);
        if (end == std::string_view::npos)
            return "a '{' without its '}'";
        const std::string_view name = t.substr(open + 1, end - open - 1);
        if (!field(name))
            return "unknown field {" + std::string(name) + "}; the fields are {stem}, {ext} and {n}";
        at = end + 1;
    }
    return "";
}

} // namespace

std::string CheckNameTemplate(std::string_view nameTemplate)
{
    if (nameTemplate.find('/') != std::string_view::npos)
        return "the template makes a file name, and may not hold '/'";
    return Walk(
        nameTemplate, [](std::string_view) {},
        [](std::string_view name) { return name == "stem" || name == "ext" || name == "n"; });
}

std::string ExpandName(std::string_view nameTemplate, const std::string& stem, const std::string& ext, int n)
{
    std::string out;
    Walk(
        nameTemplate, [&](std::string_view text) { out += text; },
        [&](std::string_view name) {
            // Any name other than the first two gives the number, which relies on the earlier
            // check.
            out += name == "stem" ? stem : name == "ext" ? ext : std::to_string(n);
            return true;
        });
    return out;
}
