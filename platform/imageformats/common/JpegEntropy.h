// A sequential Huffman-coded JPEG with one scan, at the level of its
// coded bits: the scan is decoded once to find where every MCU starts and
// what its DC predictions are, the blocks of one rectangle of MCUs are
// kept as coefficients, and the scan is written again with only the MCUs
// marked as changed (and the ones whose DC prediction they change) coded
// anew with the file's own tables; every other MCU's bits are copied as
// they stand. Anything a well-formed file does not hold makes these
// functions answer false, and the caller takes libjpeg's path, which
// reports the damage as it does for every JPEG.
#pragma once

#include "platform/imageformats/common/JpegSession.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// The coefficients (natural order) of the blocks of a rectangle of MCUs,
// each MCU's blocks together, component by component, row by row.
class TMcuBlocks
{
public:
    struct TComponent {
        int H = 1, V = 1; // blocks across and down an MCU
        int Offset = 0; // the component's first block in an MCU
    };

    // An all-zero rectangle of width x height MCUs from (left, top).
    void Reset(std::vector<TComponent> components, int left, int top, int width, int height);

    bool Holds(int mcuX, int mcuY) const
    {
        return mcuX >= Left && mcuX < Left + Width && mcuY >= Top && mcuY < Top + Height;
    }
    // The MCU's blocks, 64 coefficients each.
    int16_t* Mcu(int mcuX, int mcuY) { return &Blocks[Index(mcuX, mcuY) * 64 * PerMcu]; }
    const int16_t* Mcu(int mcuX, int mcuY) const { return &Blocks[Index(mcuX, mcuY) * 64 * PerMcu]; }
    // A component's block by its row and column in the component.
    int16_t* Block(int c, int row, int column)
    {
        const TComponent& k = Components[c];
        return Mcu(column / k.H, row / k.V) + 64 * (k.Offset + row % k.V * k.H + column % k.H);
    }
    void Touch(int mcuX, int mcuY) { Touched[Index(mcuX, mcuY)] = true; }
    bool IsTouched(int mcuX, int mcuY) const { return Holds(mcuX, mcuY) && Touched[Index(mcuX, mcuY)]; }

    std::vector<TComponent> Components;
    int PerMcu = 0; // blocks in an MCU
    int Left = 0, Top = 0, Width = 0, Height = 0;

private:
    size_t Index(int mcuX, int mcuY) const
    {
        return static_cast<size_t>(mcuY - Top) * Width + static_cast<size_t>(mcuX - Left);
    }
    std::vector<int16_t> Blocks;
    std::vector<bool> Touched;
};

// One Huffman table, for decoding and for coding.
struct THuffmanTable {
    std::array<uint16_t, 1 << 9> Fast {}; // by the next 9 bits: (length << 8) | value, 0 for longer codes
    std::array<uint16_t, 1 << 9> Skip {}; // the same: (length and value bits << 8) | coefficients covered
    std::array<int32_t, 18> MaxCode {}; // the largest code of each length, -1 for none
    std::array<int32_t, 18> ValueAt {}; // a code's value index less the code, by length
    std::array<uint8_t, 256> Values {};
    std::array<uint16_t, 256> Code {}; // by value
    std::array<uint8_t, 256> Length {}; // by value, 0 for a value the table has no code for
    std::array<uint8_t, 17> Bits {}; // codes of each length, as a DHT segment gives them
    int Count = 0; // values
    std::array<bool, 256> Wanted {}; // values to be given a code

    // False for a table libjpeg would refuse too.
    bool Build(const JHUFF_TBL& table);
    // Gives the wanted values 16-bit codes after every other. Where there
    // is no room, the codes from some length on become 16-bit codes too:
    // `changedFrom` is lowered to that length. False when nothing fits.
    bool AddWanted(int& changedFrom);
};

class TJpegEntropy
{
public:
    // The scan of a file whose header `info` has read up to its scan data,
    // or false for a file this does not read (progressive, arithmetic
    // coding, several scans, other than 8 bits, odd sampling).
    bool Open(const jpeg_decompress_struct& info, std::span<const uint8_t> file);

    int McusX() const { return McusX_; }
    int McusY() const { return McusY_; }
    // The components in the frame's order, with their blocks in an MCU.
    const std::vector<TMcuBlocks::TComponent>& Components() const { return Components_; }
    int PerMcu() const { return PerMcu_; }

    // Decodes the whole scan, keeping the coefficients of `kept`'s MCUs.
    bool Read(TMcuBlocks& kept);
    // The file's segments that describe the picture (quantisation tables,
    // frame, restart interval, Huffman tables, scan header) and its
    // entropy-coded data again with its restart markers, up to the EOI,
    // the touched MCUs of `kept` coded anew. A value the Huffman tables
    // have no code for is given one after their other codes; false when
    // there is no room for it.
    bool Write(const TMcuBlocks& kept, std::vector<uint8_t>& out) const;

private:
    struct TMcuStart {
        uint64_t Bit = 0; // in Data
        std::array<int32_t, 4> Pred {}; // each scan component's DC prediction before it
        uint8_t Longest = 0; // its longest Huffman code, when longer than 9 bits
    };
    struct TInterval {
        uint64_t Start = 0, End = 0; // bits in Data: the first, and past the last MCU's
        size_t Bytes = 0; // past its last byte
    };

    bool Unstuff();
    const TMcuStart* StartOf(int64_t mcu) const;
    // Codes the data again with `dc` and `ac` into `out`, or, without
    // `out`, only notes the values each table must code.
    // MCUs with a code of changedFrom bits or more are coded again too.
    bool Recode(const TMcuBlocks& kept, std::array<THuffmanTable, 4>& dc, std::array<THuffmanTable, 4>& ac,
        int changedFrom, std::vector<uint8_t>* out) const;
    bool CopyHeader(const std::array<THuffmanTable, 4>& dc, const std::array<THuffmanTable, 4>& ac,
        std::vector<uint8_t>& out) const;
    template <bool Keep>
    bool DecodeMcu(
        uint64_t& bit, std::array<int32_t, 4>& pred, int16_t* blocks, uint64_t end, uint8_t& longest) const;

    std::span<const uint8_t> File;
    size_t ScanStart = 0;
    int McusX_ = 0, McusY_ = 0, PerMcu_ = 0;
    int64_t RestartInterval = 0; // MCUs, the whole scan for none
    std::vector<TMcuBlocks::TComponent> Components_;
    std::array<int, 10> BlockScanComponent {}; // each block of an MCU's scan component
    int ScanComponents = 0;
    std::array<THuffmanTable, 4> Dc, Ac; // by the file's table number
    std::array<size_t, 4> DcOf {}, AcOf {}; // each scan component's tables
    std::array<bool, 4> DcUsed {}, AcUsed {};

    std::vector<uint8_t> Data; // the scan's bytes unstuffed, intervals one after the other
    std::vector<TInterval> Intervals;
    std::vector<TMcuStart> Index; // by MCU
};
