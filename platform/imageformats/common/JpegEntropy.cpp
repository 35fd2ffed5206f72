/*
 * Reads and rewrites the entropy-coded scan of a JPEG without touching pixels. TJpegEntropy::Open
 * checks the headers, builds the Huffman tables and unstuffs the scan into Data, one interval per
 * restart marker; Read then walks it once, filling Index with each MCU's first bit and DC
 * predictions and the caller's TMcuBlocks with coefficients. The caller changes those blocks and
 * marks them with Touch, after which Write codes the touched MCUs anew and copies the remaining
 * bits where it can. The calls must come in the order Open, Read, Write, because Write relies on
 * the tables, Data, Intervals and Index the earlier two leave behind.
 */
#include "platform/imageformats/common/JpegEntropy.h"

#include "platform/imageformats/common/ReaderSupport.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace
{

// The natural position of each coefficient in the coded (zigzag) order.
constexpr std::array<uint8_t, 64> kNatural = { 0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19,
    26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30,
    37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63 };

// Past the scan's data, room for the bits a block may read beyond the end
// before the end is checked (64 codes of 16 bits and their 11-bit values).
constexpr size_t kSlack = 256;

// The 64 bits from `bit` on, the first in the highest place (at least 57 of them real).
inline uint64_t Peek(const uint8_t* data, uint64_t bit)
{
    // Loads eight bytes whatever `bit` is, so the buffer must go on for eight bytes from the byte
    // holding it. The swap makes the first byte the highest one, and the shift drops the up to 7
    // bits before `bit`.
    uint64_t word;
    std::memcpy(&word, data + (bit >> 3), 8);
    return __builtin_bswap64(word) << (bit & 7);
}

// A value of `size` bits as JPEG codes it (negative ones less one).
inline int32_t Extend(uint32_t bits, int size)
{
    // With size 3, the bits 101 are 5, while 010 is 2, below 4, and so gives 2 - 8 + 1 = -5.
    return size == 0 ? 0 : (bits < (1u << (size - 1)) ? static_cast<int32_t>(bits) - (1 << size) + 1 : bits);
}

// The number of bits in the magnitude, which is JPEG's size category: 0 gives 0, 1 and -1 give 1,
// 5 and -5 give 3.
inline int SizeOf(int32_t value)
{
    const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
    return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

// Looks the next 9 bits up in Fast and tries the lengths 10 to 16 one by one when that finds
// nothing. Moves `bit` past the code but not past the value bits that may follow it, and raises
// `longest` on the slow path alone, so it stays 0 for codes of 9 bits or fewer.
inline int DecodeSymbol(const THuffmanTable& t, const uint8_t* data, uint64_t& bit, uint8_t& longest)
{
    const uint64_t word = Peek(data, bit);
    const unsigned fast = t.Fast[word >> (64 - 9)];
    // An entry holds a length of at least 1 in its high byte, so even a code for the value 0 is
    // not taken for an empty entry.
    if (fast != 0) {
        bit += fast >> 8;
        return static_cast<int>(fast & 0xFF);
    }
    for (int length = 10; length <= 16; ++length) {
        const int32_t code = static_cast<int32_t>(word >> (64 - length));
        // Codes of one length are consecutive numbers, and longer ones begin above them; a prefix
        // larger than the last code of this length therefore belongs to a longer code. A length
        // without codes has -1 here and cannot match.
        if (code <= t.MaxCode[length]) {
            bit += length;
            longest = std::max(longest, static_cast<uint8_t>(length));
            return t.Values[static_cast<size_t>(t.ValueAt[length] + code) & 0xFF];
        }
    }
    // The bits start no code of the table; `bit` has not moved, and the callers give up on the
    // scan.
    return -1;
}

// Appends `bytes` with a zero after every 0xFF, as entropy-coded data holds them.
void Stuff(const uint8_t* at, size_t size, std::vector<uint8_t>& out)
{
    const uint8_t* const end = at + size;
    while (at < end) {
        const auto* ff = static_cast<const uint8_t*>(std::memchr(at, 0xFF, static_cast<size_t>(end - at)));
        // The 0xFF itself goes out with the bytes before it, so that the zero lands directly after
        // it.
        const uint8_t* stop = ff != nullptr ? ff + 1 : end;
        out.insert(out.end(), at, stop);
        if (ff != nullptr)
            out.push_back(0);
        at = stop;
    }
}

// Bits written one after the other into entropy-coded data (stuffed).
class TBitWriter
{
public:
    explicit TBitWriter(std::vector<uint8_t>& out)
        : Out(out)
    {
    }

    // Up to 32 bits, the last `count` of `value`.
    void Put(uint32_t value, int count)
    {
        // Up to 7 bits wait in Acc between calls, so 32 more make 39 at most. Bits already written
        // stay above them and fall away in the cast to a byte. The mask is built in 64 bits
        // because a 32-bit shift by 32 would be undefined.
        Acc = (Acc << count) | (value & ((uint64_t { 1 } << count) - 1));
        Count += count;
        while (Count >= 8) {
            Count -= 8;
            const auto byte = static_cast<uint8_t>(Acc >> Count);
            Out.push_back(byte);
            if (byte == 0xFF)
                Out.push_back(0);
        }
    }

    // The bits [from, to) of unstuffed `data`.
    void Copy(const uint8_t* data, uint64_t from, uint64_t to)
    {
        // With both sides at a byte boundary whole bytes can be moved at once; otherwise the bits
        // have to be shifted into place, 32 at a time. `from` must not lie past `to`, as the
        // difference is unsigned.
        if (Count == 0 && from % 8 == 0) {
            const size_t whole = static_cast<size_t>((to - from) / 8);
            Stuff(data + from / 8, whole, Out);
            from += uint64_t { whole } * 8;
        }
        for (; to - from >= 32; from += 32)
            Put(static_cast<uint32_t>(Peek(data, from) >> 32), 32);
        // Here 1 to 31 bits are left, which keeps the shift between 33 and 63.
        if (to > from)
            Put(static_cast<uint32_t>(Peek(data, from) >> (64 - (to - from))), static_cast<int>(to - from));
    }

    // Fills the last byte with ones, as the standard asks before a marker.
    void PadToByte()
    {
        // With 5 bits waiting, three ones complete the byte. Going through Put also stuffs a zero
        // if the padded byte comes out as 0xFF.
        if (Count > 0)
            Put(0xFF, 8 - Count);
    }

private:
    std::vector<uint8_t>& Out;
    uint64_t Acc = 0;
    int Count = 0;
};

// Codes `symbol` into `out`; without `out`, notes it if the table has no code for it.
bool Encode(THuffmanTable& t, int symbol, TBitWriter* out)
{
    const auto value = static_cast<uint8_t>(symbol);
    // Answers true even for a value without a code, so that one pass over the blocks collects all
    // the values to add; a later AddWanted turns these notes into codes.
    if (out == nullptr) {
        t.Wanted[value] = t.Wanted[value] || t.Length[value] == 0;
        return true;
    }
    if (t.Length[value] == 0)
        return false;
    out->Put(t.Code[value], t.Length[value]);
    return true;
}

// The counterpart of Extend: -5 becomes -6, whose last three bits are 010, and Extend reads those
// as -5 again.
void PutBits(TBitWriter* out, int32_t value, int size)
{
    if (out != nullptr && size > 0)
        out->Put(static_cast<uint32_t>(value < 0 ? value - 1 : value), size);
}

// Codes one block as a DC difference and then run and size symbols in zigzag order. `pred` moves
// on to this block's DC, ready for the component's next block. With a null `out` the same steps
// run but just note the symbols the tables lack, so both passes agree on what is needed.
bool EncodeBlock(const int16_t* block, int32_t& pred, THuffmanTable& dc, THuffmanTable& ac, TBitWriter* out)
{
    const int32_t diff = block[0] - pred;
    pred = block[0];
    const int dcSize = SizeOf(diff);
    // Baseline 8-bit data allows DC differences of up to 11 bits and AC values of up to 10; a
    // larger one cannot be written and fails the block.
    if (dcSize > 11 || !Encode(dc, dcSize, out))
        return false;
    PutBits(out, diff, dcSize);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int32_t value = block[kNatural[k]];
        if (value == 0) {
            ++run;
            continue;
        }
        // A symbol has four bits for the run, so longer runs are first cut by 16 with 0xF0: 35
        // zeros become two of these and a run of 3. This waits for a nonzero value, as zeros at
        // the end of a block need no such symbols.
        for (; run > 15; run -= 16)
            if (!Encode(ac, 0xF0, out))
                return false;
        const int size = SizeOf(value);
        if (size > 10 || !Encode(ac, (run << 4) | size, out))
            return false;
        PutBits(out, value, size);
        run = 0;
    }
    // An end-of-block symbol is due only if zeros remain; a block whose coefficient 63 is nonzero
    // ends without one.
    return run == 0 || Encode(ac, 0x00, out);
}

} // namespace

// Sets the layout and clears both the coefficients and the touched marks. For use with
// TJpegEntropy, `components` must be the ones its Components() gives, since decoding writes that
// many blocks at each MCU's place.
void TMcuBlocks::Reset(std::vector<TComponent> components, int left, int top, int width, int height)
{
    Components = std::move(components);
    PerMcu = 0;
    for (const TComponent& c : Components)
        PerMcu += c.H * c.V;
    Left = left;
    Top = top;
    // A negative size becomes an empty rectangle, for which Holds is false everywhere.
    Width = std::max(0, width);
    Height = std::max(0, height);
    const size_t mcus = static_cast<size_t>(Width) * static_cast<size_t>(Height);
    Blocks.assign(mcus * 64 * static_cast<size_t>(PerMcu), 0);
    Touched.assign(mcus, false);
}

// Assigns canonical codes: numbers count up within a length and double on the way to the next.
// Values keep their order from the table, and each code is entered both for coding (Code, Length)
// and for decoding (Fast, Skip, MaxCode, ValueAt).
bool THuffmanTable::Build(const JHUFF_TBL& table)
{
    Fast.fill(0);
    Skip.fill(0);
    MaxCode.fill(-1);
    Length.fill(0);
    int count = 0;
    for (int length = 1; length <= 16; ++length)
        count += table.bits[length];
    if (count > 256)
        return false;
    std::copy_n(table.huffval, 256, Values.begin());
    std::copy_n(table.bits, 17, Bits.begin());
    Count = count;
    int32_t code = 0;
    int at = 0;
    for (int length = 1; length <= 16; ++length) {
        // Turns a code into its place in Values by one addition. With two codes of 2 bits (00,
        // 01), the 3-bit codes start at 4 and the values at 2, so this is -2 and code 4 finds
        // value 2.
        ValueAt[static_cast<size_t>(length)] = at - code;
        for (int i = 0; i < table.bits[length]; ++i, ++at, ++code) {
            // Must come before the tables are filled: a code too large for its length would index
            // past the 512 entries of Fast and Skip.
            if (code >= (int32_t { 1 } << length))
                return false;
            const uint8_t value = Values[static_cast<size_t>(at)];
            if (Length[value] != 0)
                return false; // one value, two codes
            Code[value] = static_cast<uint16_t>(code);
            Length[value] = static_cast<uint8_t>(length);
            // As an AC code: the bits to pass over and the coefficients
            // it covers (all that are left after the end of block).
            const int size = value & 15, run = value >> 4;
            // The value 0x21 stands for two zeros and a coefficient, so it covers 3. An end of
            // block covers 64, which takes the decoder's counter past 63 from any position.
            const int covers = size != 0 ? run + 1 : (run == 15 ? 16 : 64);
            if (length <= 9)
                for (int i9 = 0; i9 < 1 << (9 - length); ++i9) {
                    // A code shorter than 9 bits fills an entry for each way the remaining bits
                    // can fall: one of 7 bits takes four neighbouring entries.
                    const auto at9 = static_cast<size_t>((code << (9 - length)) | i9);
                    Fast[at9] = static_cast<uint16_t>((length << 8) | value);
                    Skip[at9] = static_cast<uint16_t>(((length + size) << 8) | covers);
                }
        }
        if (table.bits[length] > 0)
            MaxCode[static_cast<size_t>(length)] = code - 1;
        // As libjpeg: a table whose codes run out of their length is refused.
        if (code >= (int32_t { 1 } << length))
            return false;
        code <<= 1;
    }
    return true;
}

// Rewrites Bits, Values, Count, Code and Length but leaves the decoding fields on the old codes. A
// table changed here can be used for coding only, which is why Write works on copies.
bool THuffmanTable::AddWanted(int& changedFrom)
{
    std::vector<uint8_t> added;
    for (int v = 0; v < 256; ++v)
        if (Wanted[static_cast<size_t>(v)])
            added.push_back(static_cast<uint8_t>(v));
    if (added.empty())
        return true;
    // From the longest codes down: the codes shorter than `from` stay; all
    // others, old and new, become 16-bit codes after them, short of the
    // all-ones code, which libjpeg leaves unused.
    for (int from = 16; from >= 1; --from) {
        int32_t used = 0; // by the codes that stay, in 16-bit codes
        int stay = 0;
        for (int length = 1; length < from; ++length) {
            // A code of n bits blocks 2^(16 - n) of the 16-bit codes: two 2-bit codes take up
            // 32768 of the 65536.
            used += Bits[static_cast<size_t>(length)] << (16 - length);
            stay += Bits[static_cast<size_t>(length)];
        }
        const int moved = Count - stay + static_cast<int>(added.size());
        if (moved > 0xFFFF - used)
            continue;
        for (int length = from; length < 16; ++length)
            Bits[static_cast<size_t>(length)] = 0;
        // A DHT segment holds this count in one byte. A lower `from` would move still more codes,
        // so there is no point in going on; Bits is already altered by now, and the table must be
        // dropped.
        if (moved > 255)
            return false;
        Bits[16] = static_cast<uint8_t>(moved);
        // The new values go to the end, which keeps the order of the old ones and thus leaves the
        // codes shorter than `from` as they were.
        for (const uint8_t value : added)
            Values[static_cast<size_t>(Count++)] = value;
        Wanted.fill(false);
        int32_t code = 0;
        int at = 0;
        for (int length = 1; length <= 16; ++length, code <<= 1)
            for (int i = 0; i < Bits[static_cast<size_t>(length)]; ++i, ++at, ++code) {
                Code[Values[static_cast<size_t>(at)]] = static_cast<uint16_t>(code);
                Length[Values[static_cast<size_t>(at)]] = static_cast<uint8_t>(length);
            }
        // The 16-bit codes that were there keep theirs when nothing shorter moved.
        changedFrom = std::min(changedFrom, from == 16 ? 17 : from);
        return true;
    }
    return false;
}

bool TJpegEntropy::Open(const jpeg_decompress_struct& d, std::span<const uint8_t> file)
{
    // The last two conditions make sure libjpeg is reading from `file` itself, since the scan's
    // start is found as a distance between the two pointers.
    if (d.progressive_mode || d.arith_code || d.data_precision != 8 || d.num_components < 1
        || d.num_components > 3 || d.comps_in_scan != d.num_components || d.Ss != 0 || d.Se != 63 || d.Ah != 0
        || d.Al != 0 || d.src == nullptr || d.src->next_input_byte < file.data()
        || d.src->next_input_byte > file.data() + file.size())
        return false;
    File = file;
    ScanStart = static_cast<size_t>(d.src->next_input_byte - file.data());
    ScanComponents = d.comps_in_scan;
    Components_.assign(static_cast<size_t>(d.num_components), {});
    PerMcu_ = 0;
    for (int i = 0; i < ScanComponents; ++i) {
        const jpeg_component_info* comp = d.cur_comp_info[i];
        if (comp == nullptr || comp->component_index < 0 || comp->component_index >= d.num_components)
            return false;
        TMcuBlocks::TComponent& k = Components_[static_cast<size_t>(comp->component_index)];
        // In a scan with one component an MCU is a single block, whatever the sampling factors
        // say; the MCU counts below follow the same rule by counting blocks.
        k.H = ScanComponents == 1 ? 1 : comp->h_samp_factor;
        k.V = ScanComponents == 1 ? 1 : comp->v_samp_factor;
        // Blocks are numbered in the scan's order, while Components_ is filled by the frame's
        // index, so the two may differ.
        k.Offset = PerMcu_;
        if (k.H < 1 || k.H > 4 || k.V < 1 || k.V > 4 || PerMcu_ + k.H * k.V > 10)
            return false;
        for (int b = 0; b < k.H * k.V; ++b)
            BlockScanComponent[static_cast<size_t>(PerMcu_ + b)] = i;
        PerMcu_ += k.H * k.V;
        const int dc = comp->dc_tbl_no, ac = comp->ac_tbl_no;
        if (dc < 0 || dc > 3 || ac < 0 || ac > 3 || d.dc_huff_tbl_ptrs[dc] == nullptr
            || d.ac_huff_tbl_ptrs[ac] == nullptr)
            return false;
        DcOf[static_cast<size_t>(i)] = static_cast<size_t>(dc);
        AcOf[static_cast<size_t>(i)] = static_cast<size_t>(ac);
        // Components often share a table; the flag spares building it twice and later tells
        // CopyHeader which tables to write.
        if (!DcUsed[static_cast<size_t>(dc)] && !Dc[static_cast<size_t>(dc)].Build(*d.dc_huff_tbl_ptrs[dc]))
            return false;
        if (!AcUsed[static_cast<size_t>(ac)] && !Ac[static_cast<size_t>(ac)].Build(*d.ac_huff_tbl_ptrs[ac]))
            return false;
        DcUsed[static_cast<size_t>(dc)] = AcUsed[static_cast<size_t>(ac)] = true;
    }
    if (ScanComponents == 1) {
        McusX_ = static_cast<int>(d.cur_comp_info[0]->width_in_blocks);
        McusY_ = static_cast<int>(d.cur_comp_info[0]->height_in_blocks);
    } else {
        const int w = 8 * d.max_h_samp_factor, h = 8 * d.max_v_samp_factor;
        // Rounds up, so that a partly filled MCU counts: 100 pixels with MCUs 16 wide give 115 /
        // 16 = 7.
        McusX_ = static_cast<int>((d.image_width + static_cast<unsigned>(w) - 1) / static_cast<unsigned>(w));
        McusY_ = static_cast<int>((d.image_height + static_cast<unsigned>(h) - 1) / static_cast<unsigned>(h));
    }
    const int64_t mcus = int64_t { McusX_ } * McusY_;
    RestartInterval = d.restart_interval > 0 ? int64_t { d.restart_interval } : std::max<int64_t>(mcus, 1);
    // Unstuff comes last because it derives the number of intervals from the MCU counts and the
    // restart interval.
    return McusX_ > 0 && McusY_ > 0 && Unstuff();
}

// Splits the scan's data at its restart markers and takes the stuffed
// zeros out; the scan must end at the file's EOI, after the intervals its
// size and restart interval give.
bool TJpegEntropy::Unstuff()
{
    const int64_t mcus = int64_t { McusX_ } * McusY_;
    // Rounds up as well: 25 MCUs with a restart interval of 10 make 3 intervals, parted by 2
    // markers.
    const int64_t expected = (mcus + RestartInterval - 1) / RestartInterval;
    Data.clear();
    // Unstuffing never adds bytes, so this capacity holds the whole scan and its slack.
    Data.reserve(File.size() - ScanStart + kSlack);
    imageformats::Prefault(Data.data(), Data.capacity());
    Intervals.assign(1, {});
    const uint8_t* at = File.data() + ScanStart;
    const uint8_t* const end = File.data() + File.size();
    for (;;) {
        const auto* ff = static_cast<const uint8_t*>(std::memchr(at, 0xFF, static_cast<size_t>(end - at)));
        if (ff == nullptr)
            return false; // cut short
        Data.insert(Data.end(), at, ff);
        const uint8_t* next = ff + 1;
        // A marker may be preceded by extra 0xFF bytes, which belong to no data.
        while (next < end && *next == 0xFF)
            ++next;
        if (next == end)
            return false;
        if (*next == 0x00) {
            Data.push_back(0xFF);
            at = next + 1;
            continue;
        }
        Intervals.back().Bytes = Data.size();
        if (*next >= 0xD0 && *next <= 0xD7) {
            const size_t number = Intervals.size() - 1;
            // Restart markers count from 0xD0 to 0xD7 and start over. One out of turn, or one
            // after the last expected interval, means that data was lost or added.
            if (static_cast<int64_t>(Intervals.size()) >= expected || *next != 0xD0 + number % 8)
                return false;
            Intervals.push_back({ uint64_t { Data.size() } * 8, 0, 0 });
            at = next + 1;
            continue;
        }
        if (*next != 0xD9 || static_cast<int64_t>(Intervals.size()) != expected)
            return false;
        break;
    }
    // In the worst case a block takes 64 codes of 16 bits with 11 bits each, 216 bytes, and Peek
    // loads 8 more, which stays within the slack. Intervals before the last run into the next
    // one's bytes instead.
    Data.resize(Data.size() + kSlack, 0);
    return true;
}

// Decodes one MCU from `bit` on, carrying `bit` and `pred` to the next. With Keep, just the
// nonzero AC coefficients are stored, so `blocks` must be zeroed beforehand; without it `blocks`
// is not used, and what counts is the position and the DC values.
template <bool Keep>
bool TJpegEntropy::DecodeMcu(
    uint64_t& bit, std::array<int32_t, 4>& pred, int16_t* blocks, uint64_t end, uint8_t& longest) const
{
    const uint8_t* data = Data.data();
    for (int b = 0; b < PerMcu_; ++b) {
        const int ci = BlockScanComponent[static_cast<size_t>(b)];
        const THuffmanTable& dc = Dc[DcOf[static_cast<size_t>(ci)]];
        const THuffmanTable& ac = Ac[AcOf[static_cast<size_t>(ci)]];
        int16_t* block = Keep ? blocks + 64 * b : nullptr;
        const int dcSize = DecodeSymbol(dc, data, bit, longest);
        if (dcSize < 0 || dcSize > 11)
            return false;
        // Size 0 is set apart because a shift by 64 would be undefined. With a prediction of 40,
        // size 3 and the bits 010, the difference is -5 and the DC becomes 35.
        const int32_t value = pred[static_cast<size_t>(ci)]
            + Extend(static_cast<uint32_t>(dcSize == 0 ? 0 : Peek(data, bit) >> (64 - dcSize)), dcSize);
        bit += static_cast<uint64_t>(dcSize);
        if (value < -32768 || value > 32767)
            return false;
        pred[static_cast<size_t>(ci)] = value;
        if constexpr (Keep)
            block[0] = static_cast<int16_t>(value);
        for (int k = 1; k < 64;) {
            if constexpr (!Keep) {
                // A short code and its value's bits, passed over in one step.
                const unsigned skip = ac.Skip[Peek(data, bit) >> (64 - 9)];
                if (skip != 0) {
                    bit += skip >> 8;
                    k += static_cast<int>(skip & 0xFF);
                    continue;
                }
            }
            const int symbol = DecodeSymbol(ac, data, bit, longest);
            if (symbol < 0)
                return false;
            const int run = symbol >> 4, size = symbol & 15;
            if (size == 0) {
                if (run != 15)
                    break; // the end of the block
                k += 16;
                continue;
            }
            k += run;
            if (k > 63 || size > 10)
                return false;
            if constexpr (Keep)
                block[kNatural[static_cast<size_t>(k)]] = static_cast<int16_t>(
                    Extend(static_cast<uint32_t>(Peek(data, bit) >> (64 - size)), size));
            bit += static_cast<uint64_t>(size);
            ++k;
        }
        // Checked once per block rather than per symbol, which the slack after the data makes
        // possible.
        if (bit > end)
            return false;
    }
    return true;
}

const TJpegEntropy::TMcuStart* TJpegEntropy::StartOf(int64_t mcu) const
{
    return mcu >= 0 && mcu < static_cast<int64_t>(Index.size()) ? &Index[static_cast<size_t>(mcu)] : nullptr;
}

// Needs a successful Open and a `kept` freshly Reset with this object's Components(). MCUs outside
// the rectangle are still decoded, because the place and predictions of each MCU follow from the
// ones before it.
bool TJpegEntropy::Read(TMcuBlocks& kept)
{
    const int64_t mcus = int64_t { McusX_ } * McusY_;
    Index.assign(static_cast<size_t>(mcus), {});
    std::array<int16_t, 64 * 10> scratch;
    for (size_t i = 0; i < Intervals.size(); ++i) {
        TInterval& interval = Intervals[i];
        const uint64_t end = uint64_t { interval.Bytes } * 8;
        uint64_t bit = interval.Start;
        // DC prediction starts from zero in each restart interval, so intervals can be decoded
        // independently of each other.
        std::array<int32_t, 4> pred {};
        const int64_t first = static_cast<int64_t>(i) * RestartInterval;
        const int64_t last = std::min(mcus, first + RestartInterval);
        for (int64_t m = first; m < last; ++m) {
            const int x = static_cast<int>(m % McusX_), y = static_cast<int>(m / McusX_);
            TMcuStart& start = Index[static_cast<size_t>(m)];
            // Position and predictions are noted before decoding, which then advances both.
            start.Bit = bit;
            start.Pred = pred;
            const bool ok = kept.Holds(x, y)
                ? DecodeMcu<true>(bit, pred, kept.Mcu(x, y), end, start.Longest)
                : DecodeMcu<false>(bit, pred, scratch.data(), end, start.Longest);
            if (!ok)
                return false;
        }
        // No whole byte may be left over before the marker: libjpeg takes such a file as damaged.
        if (end - bit >= 8)
            return false;
        // Leaves out the padding bits, so that Write can put more data here and pad anew.
        interval.End = bit;
    }
    return true;
}

// Runs Recode twice, first to find the values without codes and then to write. `out` is appended
// to: the SOI is not written here, and after a false answer `out` may hold part of the result.
bool TJpegEntropy::Write(const TMcuBlocks& kept, std::vector<uint8_t>& out) const
{
    // The tables first gain the codes the new blocks need, then code them.
    std::array<THuffmanTable, 4> dc = Dc, ac = Ac;
    // No code has 17 bits, so this pass visits just the touched MCUs and those whose prediction
    // they change.
    if (!Recode(kept, dc, ac, 17, nullptr))
        return false;
    int changedFrom = 17;
    for (size_t t = 0; t < 4; ++t)
        if ((DcUsed[t] && !dc[t].AddWanted(changedFrom)) || (AcUsed[t] && !ac[t].AddWanted(changedFrom)))
            return false;
    // Only codes the slow path of decoding meets are noted for each MCU.
    if (changedFrom <= 9 || !CopyHeader(dc, ac, out))
        return false;
    // An estimate: a 64th more for stuffed zeros and two bytes for each interval's marker. The
    // vector still grows if it falls short.
    out.reserve(out.size() + Data.size() + Data.size() / 64 + 2 * Intervals.size() + 2);
    imageformats::Prefault(out.data() + out.size(), out.capacity() - out.size());
    return Recode(kept, dc, ac, changedFrom, &out);
}

// Goes through each interval, gathering unchanged MCUs into one run of bits that starts at
// `copyFrom`. When an MCU has to be coded anew, the run before it is copied, the MCU is coded, and
// a new run starts behind it. Decoding uses the members Dc and Ac, coding the tables passed in.
bool TJpegEntropy::Recode(const TMcuBlocks& kept, std::array<THuffmanTable, 4>& dc,
    std::array<THuffmanTable, 4>& ac, int changedFrom, std::vector<uint8_t>* out) const
{
    const int64_t mcus = int64_t { McusX_ } * McusY_;
    std::array<int16_t, 64 * 10> scratch;
    for (size_t i = 0; i < Intervals.size(); ++i) {
        const TInterval& interval = Intervals[i];
        std::optional<TBitWriter> writer;
        if (out != nullptr)
            writer.emplace(*out);
        TBitWriter* const sink = writer ? &*writer : nullptr;
        uint64_t copyFrom = interval.Start;
        std::array<int32_t, 4> pred {}; // as the new data predicts, once an MCU is coded anew
        bool predChanged = false;
        const int64_t first = static_cast<int64_t>(i) * RestartInterval;
        const int64_t last = std::min(mcus, first + RestartInterval);
        for (int64_t m = first; m < last; ++m) {
            const int x = static_cast<int>(m % McusX_), y = static_cast<int>(m / McusX_);
            const TMcuStart* start = StartOf(m);
            if (start == nullptr)
                return false;
            // A block changed in `kept` without a Touch is passed over here as well, and its old
            // bits are copied.
            if (!kept.IsTouched(x, y) && !predChanged && start->Longest < changedFrom)
                continue; // its bits go with the run being copied
            const int16_t* blocks = nullptr;
            if (kept.Holds(x, y))
                blocks = kept.Mcu(x, y);
            else {
                // Decoded again from its noted start, as Read kept no coefficients outside the
                // rectangle. Clearing `scratch` first removes what an earlier MCU left in it.
                uint64_t bit = start->Bit;
                std::array<int32_t, 4> original = start->Pred;
                uint8_t longest = 0;
                scratch.fill(0);
                if (!DecodeMcu<true>(bit, original, scratch.data(), interval.End, longest))
                    return false;
                blocks = scratch.data();
            }
            if (sink != nullptr)
                sink->Copy(Data.data(), copyFrom, start->Bit);
            if (!predChanged)
                pred = start->Pred; // the copied bits predict as they did
            for (int b = 0; b < PerMcu_; ++b) {
                const auto ci = static_cast<size_t>(BlockScanComponent[static_cast<size_t>(b)]);
                if (!EncodeBlock(blocks + 64 * b, pred[ci], dc[DcOf[ci]], ac[AcOf[ci]], sink))
                    return false;
            }
            if (m + 1 < last) {
                const TMcuStart* next = StartOf(m + 1);
                if (next == nullptr)
                    return false;
                copyFrom = next->Bit;
                // A changed DC affects the next difference, not the ones after it. If one MCU's DC
                // goes from 40 to 43 and the next has 42, that one's difference turns from 2 into
                // -1; its own DC is still 42, so the predictions agree again and copying resumes.
                predChanged = next->Pred != pred;
            } else
                copyFrom = interval.End;
        }
        if (sink == nullptr)
            continue;
        // Copies the run still open, the whole interval if nothing in it changed. After a last MCU
        // coded anew it is empty.
        sink->Copy(Data.data(), copyFrom, interval.End);
        sink->PadToByte();
        out->push_back(0xFF);
        out->push_back(i + 1 < Intervals.size() ? static_cast<uint8_t>(0xD0 + i % 8) : 0xD9);
    }
    return true;
}

// The file's segments but its Huffman tables, which come from `dc` and `ac`
// (those the scan uses) just before the scan header.
bool TJpegEntropy::CopyHeader(const std::array<THuffmanTable, 4>& dc, const std::array<THuffmanTable, 4>& ac,
    std::vector<uint8_t>& out) const
{
    size_t at = 2; // past SOI
    uint8_t last = 0;
    while (at < ScanStart) {
        if (File[at] != 0xFF)
            return false;
        while (at < ScanStart && File[at] == 0xFF)
            ++at; // fill bytes
        if (at + 3 > ScanStart)
            return false;
        const uint8_t marker = File[at];
        // The length counts its own two bytes but not the marker, hence the steps of 1 + length
        // from `at`.
        const size_t length = size_t { File[at + 1] } << 8 | File[at + 2];
        if (length < 2 || at + 1 + length > ScanStart)
            return false;
        // By the time the scan header is reached the tables are final, so one segment per used
        // table is enough. With 12 values its size is 2 + 1 + 16 + 12 = 31, and the byte after it
        // is 0x12 for AC table 2.
        if (marker == 0xDA)
            for (size_t slot = 0; slot < 8; ++slot) {
                const bool isAc = slot >= 4;
                const THuffmanTable& t = isAc ? ac[slot - 4] : dc[slot];
                if (!(isAc ? AcUsed : DcUsed)[slot % 4])
                    continue;
                const size_t size = 2 + 1 + 16 + static_cast<size_t>(t.Count);
                out.insert(out.end(),
                    { 0xFF, 0xC4, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size),
                        static_cast<uint8_t>((isAc ? 0x10 : 0) | slot % 4) });
                out.insert(out.end(), t.Bits.begin() + 1, t.Bits.end());
                out.insert(out.end(), t.Values.begin(), t.Values.begin() + t.Count);
            }
        // Quantisation tables, the frame, the restart interval, the scan.
        if (marker == 0xDB || marker == 0xC0 || marker == 0xC1 || marker == 0xDD || marker == 0xDA) {
            out.push_back(0xFF);
            out.insert(out.end(), File.begin() + static_cast<std::ptrdiff_t>(at),
                File.begin() + static_cast<std::ptrdiff_t>(at + 1 + length));
        } else if (marker != 0xC4 && !(marker >= 0xE0 && marker <= 0xEF) && marker != 0xFE)
            return false;
        at += 1 + length;
        last = marker;
    }
    // The scan header must be the last segment and end exactly where libjpeg began reading the
    // scan.
    return at == ScanStart && last == 0xDA;
}
