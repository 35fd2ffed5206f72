// Component streams in the platform's binary form, for one root component and
// its published properties:
//
//   "TPF0", class name, component name (short strings: a length byte, then
//   the characters), property entries (name, type tag, value), 0 ending the
//   properties, 0 ending the (always empty) list of child components.
//
// Values: 2, 3, 4 integers of 1, 2, 4 bytes (the smallest that holds the
// value), 7 an identifier (enumeration value, named colour or cursor), 8 false,
// 9 true, 10 a byte block with a 4-byte length. Numbers are little-endian.
// The platform's other tags, flag bytes and child components are refused.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TComponent;
class TStream;
struct TPropInfo;

// The class and component names at the head of a stream.
struct TStreamHeader {
    std::string ClassName;
    std::string Name;
};

enum TValueType : unsigned char {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
};

// Writes every published property that is stored (its stored rule holds and
// its value differs from its default), in the order of the table.
void WriteComponent(TStream& stream, const TComponent& root);

// Reads a stream into an existing component: the component name becomes its
// name and each entry goes through the property's setter while the component
// is in its loading state; absent properties keep their values. Errors:
// "Invalid stream format" (no "TPF0", flag bytes, child components), "Stream
// read error" when the data ends outside a value, and "Error reading
// <name>.<property>: <reason>" for an entry that cannot be applied (unknown
// property, wrong kind of value, the data ending inside the value, a setter's
// error). The entries before the failing one stay applied. The component
// leaves its loading state (with its loaded notification) also on failure.
// The stream must know its size: a byte block longer than what is left fails
// before any memory is taken for it.
// onHeader, when given, is told the stream's header once it is read, before
// any property is applied.
void ReadComponent(
    TStream& stream, TComponent& instance, const std::function<void(const TStreamHeader&)>& onHeader = {});

// What applies one entry read from a stream to the component.
using TApplyEntry = std::function<void(TComponent&)>;

// ReadComponent in two steps: the whole stream is read first (each value
// made ready, a picture decoded; the first error kept), then Apply does to
// the component what ReadComponent does and raises that error where the
// entries stop. Between the two the component is untouched, so a reader of
// a compressed stream can first learn whether the whole stream is sound.
// Streams that do not hold their bytes in memory hand the picture's block
// to the property's readBlock, without a copy of the block; of repeated
// entries of such a property only the last is kept, which is all that
// applying them all would leave.
class TComponentReading
{
public:
    TComponentReading(TStream& stream, const TComponent& instance);
    void Apply(TComponent& instance, const std::function<void(const TStreamHeader&)>& onHeader = {});

private:
    struct Entry {
        std::string name;
        const TPropInfo* info;
        TApplyEntry apply;
    };
    std::optional<TStreamHeader> header_;
    std::vector<Entry> entries_;
    std::exception_ptr error_;
};
