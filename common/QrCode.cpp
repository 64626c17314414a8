#include "common/QrCode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

constexpr int MinVersion = 1;
constexpr int MaxVersion = 40;
constexpr int MaskCount = 8;
// Level M's two bits in the format information.
constexpr int LevelMBits = 0;

// Level M, by version (index 0 is version 1): error correction codewords of
// each block, and the number of blocks.
constexpr std::array<int, 40> EccPerBlock = {10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24,
                                             24, 28, 28, 26, 26, 26, 26, 28, 28, 28, 28, 28, 28, 28,
                                             28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28};
constexpr std::array<int, 40> BlockCount = {1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,
                                            10, 10, 11, 13, 14, 16, 17, 17, 18, 20, 21, 23, 25, 26,
                                            28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49};

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Capacity

int SizeOf(int version) {
    return 17 + 4 * version;
}

// Centres of the alignment patterns along one axis (none for version 1): from
// 6 to Size-7, evenly spaced by an even step, the first gap taking the rest.
std::vector<int> AlignmentCentres(int version) {
    if (version == 1) return {};
    const int count = version / 7 + 2;
    const int last = SizeOf(version) - 7;
    // Version 32 is the one whose step the rounding rule does not give.
    const int step = version == 32 ? 26 : ((last - 6) + 2 * (count - 1) - 1) / (2 * (count - 1)) * 2;
    std::vector<int> centres(static_cast<std::size_t>(count));
    centres[0] = 6;
    for (int i = count - 1, at = last; i >= 1; --i, at -= step) centres[static_cast<std::size_t>(i)] = at;
    return centres;
}

// Modules left for codewords once the function patterns and the format and
// version information have their places.
int DataModules(int version) {
    const int size = SizeOf(version);
    int modules = size * size;
    modules -= 3 * 64;           // finders with their separators
    modules -= 2 * (size - 16);  // timing patterns between them
    modules -= 31;               // both copies of the format information and the dark module
    const int align = static_cast<int>(AlignmentCentres(version).size());
    if (align > 0) {
        // 25 modules each but for the three behind finders; the ones on the
        // timing patterns share 5 modules each with them.
        modules -= 25 * (align * align - 3);
        modules += 5 * 2 * (align - 2);
    }
    if (version >= 7) modules -= 2 * 18;
    return modules;
}

int TotalCodewords(int version) {
    return DataModules(version) / 8;
}

int DataCodewords(int version) {
    const auto at = static_cast<std::size_t>(version - 1);
    return TotalCodewords(version) - EccPerBlock[at] * BlockCount[at];
}

int CountBits(int version) {
    return version <= 9 ? 8 : 16;
}

// The smallest version whose data codewords hold the segment; 0 for none.
int ChooseVersion(std::size_t byteCount) {
    for (int version = MinVersion; version <= MaxVersion; ++version) {
        if (byteCount >= (std::size_t{1} << CountBits(version))) continue;
        const std::size_t bits = 4 + static_cast<std::size_t>(CountBits(version)) + 8 * byteCount;
        if (bits <= static_cast<std::size_t>(DataCodewords(version)) * 8) return version;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Codewords

class BitWriter {
public:
    void Put(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) != 0);
    }
    std::size_t Count() const { return bits_.size(); }
    Bytes ToBytes() const {
        Bytes bytes(bits_.size() / 8, 0);
        for (std::size_t i = 0; i < bytes.size() * 8; ++i)
            if (bits_[i]) bytes[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        return bytes;
    }

private:
    std::vector<bool> bits_;
};

// The byte-mode segment, its terminator and the pad codewords, filling the
// version's data codewords.
Bytes DataCodewordsOf(std::string_view text, int version) {
    const std::size_t capacity = static_cast<std::size_t>(DataCodewords(version)) * 8;
    BitWriter bits;
    bits.Put(0b0100, 4);
    bits.Put(static_cast<std::uint32_t>(text.size()), CountBits(version));
    for (char c : text) bits.Put(static_cast<std::uint8_t>(c), 8);
    bits.Put(0, static_cast<int>(std::min<std::size_t>(4, capacity - bits.Count())));
    bits.Put(0, static_cast<int>((8 - bits.Count() % 8) % 8));
    for (std::uint32_t pad = 0xEC; bits.Count() < capacity; pad ^= 0xEC ^ 0x11) bits.Put(pad, 8);
    return bits.ToBytes();
}

// Product in GF(256) over the polynomial x^8 + x^4 + x^3 + x^2 + 1.
std::uint8_t GfMultiply(std::uint8_t a, std::uint8_t b) {
    unsigned product = 0;
    for (int i = 7; i >= 0; --i) {
        product = (product << 1) ^ ((product >> 7) * 0x11D);
        if (((b >> i) & 1) != 0) product ^= a;
    }
    return static_cast<std::uint8_t>(product);
}

// Coefficients of (x - a^0)(x - a^1)...(x - a^(degree-1)), highest first,
// the leading 1 left out.
Bytes Generator(int degree) {
    Bytes coefficients(static_cast<std::size_t>(degree), 0);
    coefficients.back() = 1;
    std::uint8_t root = 1;
    for (int i = 0; i < degree; ++i) {
        for (std::size_t j = 0; j < coefficients.size(); ++j) {
            coefficients[j] = GfMultiply(coefficients[j], root);
            if (j + 1 < coefficients.size()) coefficients[j] ^= coefficients[j + 1];
        }
        root = GfMultiply(root, 2);
    }
    return coefficients;
}

// The remainder of data * x^degree divided by the generator.
Bytes ErrorCorrection(const Bytes& data, const Bytes& generator) {
    Bytes remainder(generator.size(), 0);
    for (std::uint8_t byte : data) {
        const std::uint8_t factor = byte ^ remainder.front();
        remainder.erase(remainder.begin());
        remainder.push_back(0);
        for (std::size_t i = 0; i < remainder.size(); ++i) remainder[i] ^= GfMultiply(generator[i], factor);
    }
    return remainder;
}

// Splits the data into the version's blocks (the short ones first), adds
// each block's error correction and interleaves them: the data codewords
// column by column, then the error correction ones.
Bytes FinalCodewords(const Bytes& data, int version) {
    const auto at = static_cast<std::size_t>(version - 1);
    const int blocks = BlockCount[at];
    const int shortLength = static_cast<int>(data.size()) / blocks;
    const int longBlocks = static_cast<int>(data.size()) % blocks;
    const Bytes generator = Generator(EccPerBlock[at]);
    std::vector<Bytes> dataBlocks, eccBlocks;
    auto next = data.begin();
    for (int b = 0; b < blocks; ++b) {
        const int length = shortLength + (b >= blocks - longBlocks ? 1 : 0);
        dataBlocks.emplace_back(next, next + length);
        next += length;
        eccBlocks.push_back(ErrorCorrection(dataBlocks.back(), generator));
    }
    Bytes result;
    for (std::size_t i = 0; i <= static_cast<std::size_t>(shortLength); ++i)
        for (const Bytes& block : dataBlocks)
            if (i < block.size()) result.push_back(block[i]);
    for (std::size_t i = 0; i < generator.size(); ++i)
        for (const Bytes& block : eccBlocks) result.push_back(block[i]);
    return result;
}

// ---------------------------------------------------------------------------
// The symbol

struct Grid {
    explicit Grid(int version)
        : Size(SizeOf(version)),
          Dark(static_cast<std::size_t>(Size * Size), false),
          Function(static_cast<std::size_t>(Size * Size), false) {}

    std::size_t At(int x, int y) const { return static_cast<std::size_t>(y * Size + x); }
    void SetFunction(int x, int y, bool dark) {
        Dark[At(x, y)] = dark;
        Function[At(x, y)] = true;
    }

    int Size;
    std::vector<bool> Dark;
    std::vector<bool> Function;  // modules that codewords and masks leave alone
};

// A finder's 7x7 rings centred at (cx, cy) with its light separator; the
// parts outside the symbol are left out.
void DrawFinder(Grid& grid, int cx, int cy) {
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            const int x = cx + dx, y = cy + dy;
            if (x < 0 || y < 0 || x >= grid.Size || y >= grid.Size) continue;
            const int ring = std::max(std::abs(dx), std::abs(dy));
            grid.SetFunction(x, y, ring != 2 && ring != 4);
        }
}

void DrawAlignment(Grid& grid, int cx, int cy) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) grid.SetFunction(cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
}

// The 15 format bits: level and mask with their BCH(15,5) check, XORed with
// the fixed pattern that keeps them from being all light.
int FormatBits(int mask) {
    const int data = (LevelMBits << 3) | mask;
    int remainder = data;
    for (int i = 0; i < 10; ++i) remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
    return ((data << 10) | remainder) ^ 0x5412;
}

// Both copies of the format information (bit 0 is the lowest), and the
// module beside the lower one that is always dark.
void DrawFormat(Grid& grid, int mask) {
    const int bits = FormatBits(mask);
    auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
    const int size = grid.Size;
    for (int i = 0; i <= 5; ++i) grid.SetFunction(8, i, bit(i));
    grid.SetFunction(8, 7, bit(6));
    grid.SetFunction(8, 8, bit(7));
    grid.SetFunction(7, 8, bit(8));
    for (int i = 9; i < 15; ++i) grid.SetFunction(14 - i, 8, bit(i));
    for (int i = 0; i < 8; ++i) grid.SetFunction(size - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i) grid.SetFunction(8, size - 15 + i, bit(i));
    grid.SetFunction(8, size - 8, true);
}

// From version 7: the version number with its BCH(18,6) check, in a 6x3
// block beside the top right finder and a 3x6 one above the bottom left one.
void DrawVersion(Grid& grid, int version) {
    if (version < 7) return;
    int remainder = version;
    for (int i = 0; i < 12; ++i) remainder = (remainder << 1) ^ ((remainder >> 11) * 0x1F25);
    const int bits = (version << 12) | remainder;
    for (int i = 0; i < 18; ++i) {
        const bool dark = ((bits >> i) & 1) != 0;
        const int along = i / 3, across = grid.Size - 11 + i % 3;
        grid.SetFunction(across, along, dark);
        grid.SetFunction(along, across, dark);
    }
}

void DrawFunctionPatterns(Grid& grid, int version) {
    const int size = grid.Size;
    for (int i = 0; i < size; ++i) {
        grid.SetFunction(6, i, i % 2 == 0);
        grid.SetFunction(i, 6, i % 2 == 0);
    }
    DrawFinder(grid, 3, 3);
    DrawFinder(grid, size - 4, 3);
    DrawFinder(grid, 3, size - 4);
    const std::vector<int> centres = AlignmentCentres(version);
    const std::size_t n = centres.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const bool underFinder = (i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0);
            if (!underFinder) DrawAlignment(grid, centres[i], centres[j]);
        }
    // Reserved now, written once the mask is known.
    DrawFormat(grid, 0);
    DrawVersion(grid, version);
}

// The codewords' bits, highest first, in two-module columns from the bottom
// right corner, up and down in turn, passing over the vertical timing
// pattern; modules left over stay light.
void PlaceCodewords(Grid& grid, const Bytes& codewords) {
    const std::size_t totalBits = codewords.size() * 8;
    std::size_t bit = 0;
    bool upward = true;
    for (int right = grid.Size - 1; right >= 1; right -= 2, upward = !upward) {
        if (right == 6) right = 5;
        for (int step = 0; step < grid.Size; ++step) {
            const int y = upward ? grid.Size - 1 - step : step;
            for (int x = right; x >= right - 1; --x) {
                if (grid.Function[grid.At(x, y)]) continue;
                if (bit < totalBits) grid.Dark[grid.At(x, y)] = ((codewords[bit / 8] >> (7 - bit % 8)) & 1) != 0;
                ++bit;
            }
        }
    }
}

bool MaskFlips(int mask, int x, int y) {
    switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (y / 2 + x / 3) % 2 == 0;
    case 5: return (x * y) % 2 + (x * y) % 3 == 0;
    case 6: return ((x * y) % 2 + (x * y) % 3) % 2 == 0;
    default: return ((x + y) % 2 + (x * y) % 3) % 2 == 0;
    }
}

// Applying a mask twice takes it off again.
void ApplyMask(Grid& grid, int mask) {
    for (int y = 0; y < grid.Size; ++y)
        for (int x = 0; x < grid.Size; ++x)
            if (!grid.Function[grid.At(x, y)] && MaskFlips(mask, x, y)) grid.Dark[grid.At(x, y)].flip();
}

// ---------------------------------------------------------------------------
// Penalty of a masked symbol: the lower, the easier to read.

// One row or column: runs of five or more alike, and the finder-like
// 1:1:3:1:1 pattern with four light modules on one side (outside counts as
// light).
int LinePenalty(const std::vector<bool>& line) {
    int penalty = 0;
    const int n = static_cast<int>(line.size());
    for (int start = 0; start < n;) {
        int end = start;
        while (end < n && line[static_cast<std::size_t>(end)] == line[static_cast<std::size_t>(start)]) ++end;
        if (end - start >= 5) penalty += 3 + (end - start - 5);
        start = end;
    }
    static constexpr std::array<bool, 7> finder = {true, false, true, true, true, false, true};
    auto darkAt = [&](int i) { return i >= 0 && i < n && line[static_cast<std::size_t>(i)]; };
    for (int i = 0; i + 7 <= n; ++i) {
        bool match = true;
        for (int k = 0; k < 7 && match; ++k) match = darkAt(i + k) == finder[static_cast<std::size_t>(k)];
        if (!match) continue;
        bool lightBefore = true, lightAfter = true;
        for (int k = 1; k <= 4; ++k) {
            lightBefore = lightBefore && !darkAt(i - k);
            lightAfter = lightAfter && !darkAt(i + 6 + k);
        }
        if (lightBefore || lightAfter) penalty += 40;
    }
    return penalty;
}

int Penalty(const Grid& grid) {
    const int size = grid.Size;
    auto dark = [&](int x, int y) { return static_cast<bool>(grid.Dark[grid.At(x, y)]); };
    int penalty = 0;
    for (int i = 0; i < size; ++i) {
        std::vector<bool> row, column;
        for (int j = 0; j < size; ++j) {
            row.push_back(dark(j, i));
            column.push_back(dark(i, j));
        }
        penalty += LinePenalty(row) + LinePenalty(column);
    }
    int darkCount = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            darkCount += dark(x, y) ? 1 : 0;
            if (x + 1 < size && y + 1 < size && dark(x, y) == dark(x + 1, y) && dark(x, y) == dark(x, y + 1) &&
                dark(x, y) == dark(x + 1, y + 1))
                penalty += 3;
        }
    // Ten points for every full 5% the dark share is away from one half.
    const int total = size * size;
    penalty += 10 * (std::abs(darkCount * 20 - total * 10) / total);
    return penalty;
}

// The masked symbol with its format information.
Grid Masked(const Grid& unmasked, int mask) {
    Grid grid = unmasked;
    ApplyMask(grid, mask);
    DrawFormat(grid, mask);
    return grid;
}

}  // namespace

TQrCode::TQrCode(int version, int mask, std::vector<bool> dark)
    : version_(version), mask_(mask), dark_(std::move(dark)) {}

std::optional<TQrCode> EncodeQr(std::string_view bytes, std::optional<int> mask) {
    const int version = ChooseVersion(bytes.size());
    if (version == 0) return std::nullopt;
    Grid unmasked(version);
    DrawFunctionPatterns(unmasked, version);
    PlaceCodewords(unmasked, FinalCodewords(DataCodewordsOf(bytes, version), version));
    int chosen = mask.value_or(0);
    if (!mask) {
        int best = std::numeric_limits<int>::max();
        for (int m = 0; m < MaskCount; ++m) {
            const int penalty = Penalty(Masked(unmasked, m));
            if (penalty < best) {
                best = penalty;
                chosen = m;
            }
        }
    }
    return TQrCode(version, chosen, std::move(Masked(unmasked, chosen).Dark));
}
