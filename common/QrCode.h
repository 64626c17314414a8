#pragma once
// QR codes (ISO/IEC 18004, Model 2) of bytes: byte mode, error correction
// level M (about 15% of the symbol may be lost), the smallest version of 1 to
// 40 that holds the bytes, and the mask with the lowest penalty unless one is
// asked for.

#include <optional>
#include <string_view>
#include <vector>

class TQrCode {
public:
    // version 1..40, mask 0..7; `dark` holds Size()*Size() modules row by row.
    TQrCode(int version, int mask, std::vector<bool> dark);

    int Version() const { return version_; }
    int Mask() const { return mask_; }
    // Modules per side: 21 for version 1, 4 more for each version after it.
    int Size() const { return 17 + 4 * version_; }
    // Whether the module in column x, row y (from the top left corner) is
    // dark. The four-module light border around the symbol is not included.
    bool Dark(int x, int y) const { return dark_[static_cast<std::size_t>(y * Size() + x)]; }

private:
    int version_;
    int mask_;
    std::vector<bool> dark_;
};

// The largest number of bytes a code can hold (version 40).
inline constexpr std::size_t MaxQrBytes = 2331;

// The code of `bytes`; none when they are more than MaxQrBytes. `mask` (0..7)
// forces that mask; without it the one with the lowest penalty is chosen.
std::optional<TQrCode> EncodeQr(std::string_view bytes, std::optional<int> mask = std::nullopt);
