// The published-property table of a component class: what component
// streaming walks to write and read a component. Each entry names a
// property, says what kind of value it holds and how it is stored, and
// reaches the component through a getter and a setter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class TComponent;
class TStream;

enum class TPropKind {
    Integer, // 32-bit signed
    Boolean,
    Enumeration, // stored by its identifier, from enumNames
    Color, // stored by identifier when the colour has a name, else as an integer
    Cursor, // likewise for cursor values
    Binary, // a byte block (e.g. "Picture.Data")
};

// A value as it travels between a component and a stream: an integer (also
// booleans, enumeration ordinals, colours and cursors) or a byte block.
using TPropValue = std::variant<int64_t, std::vector<uint8_t>>;

struct TPropInfo {
    std::string name;
    TPropKind kind = TPropKind::Integer;
    std::vector<std::string> enumNames; // Enumeration: the identifiers, by ordinal
    std::optional<int64_t> defaultValue; // stored only when different; none: always stored
    // Extra stored rule (e.g. "when the picture holds a graphic"); none: stored.
    std::function<bool(const TComponent&)> stored;
    std::function<TPropValue(const TComponent&)> get;
    // Applies a value as an assignment of the property would; raises on a bad value.
    std::function<void(TComponent&, const TPropValue&)> set;

    // Binary properties whose block is too large to copy on its way (a
    // picture) may also move it straight between a stream and the component:
    // writeBlock writes what get would give; readBlock reads a block from a
    // stream that holds exactly it and returns what applies it as set would.
    // Component streams use them with streams that do not hold their bytes
    // in memory (compressing and decompressing ones).
    std::function<void(const TComponent&, TStream&)> writeBlock;
    std::function<std::function<void(TComponent&)>(TStream& block)> readBlock;
};

using TPropertyTable = std::vector<TPropInfo>;

// The entry of a table with the given name (compared without case), or null.
const TPropInfo* FindProperty(const TPropertyTable& table, const std::string& name);
