// SPDX-License-Identifier: GPL-3.0-or-later
// A reader of RTF's groups and control words, one byte at a time.

#include "quarnel/extract/Rtf.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/CodePage.h"

namespace quarnel::extract {

namespace {

constexpr std::size_t MaxWordLength = 32;
constexpr std::size_t MaxParameterDigits = 9;  // fits a 32-bit long
constexpr std::size_t BytesBetweenClockChecks = 64 * 1024;
constexpr std::size_t RunFlushSize = 4096;

// Groups whose content is no body text.
constexpr std::array<std::string_view, 16> SkippedDestinations{
    "fonttbl",   "colortbl",          "stylesheet", "info",      "pict",      "object",       "fldinst",  "themedata",
    "listtable", "listoverridetable", "rsidtbl",    "generator", "datastore", "latentstyles", "xmlnstbl", "filetbl"};

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsSkippedDestination(std::string_view word) {
    for (std::string_view skipped : SkippedDestinations)
        if (skipped == word) return true;
    return false;
}

struct GroupState {
    bool Skip = false;
    long FallbackLength = 1;  // \ucN: characters that stand in for each \uN
};

class RtfReader {
public:
    RtfReader(std::string_view rtf, const ExtractLimits& limits, TextOutput& out)
        : rtf_(rtf), maxDepth_(limits.MaxDepth), out_(out) {}

    void Run() {
        while (pos_ < rtf_.size() && !out_.Full()) {
            // The step count, not pos_, drives the clock check, since pos_ moves by uneven amounts
            // and could jump over the multiples.
            if (++steps_ % BytesBetweenClockChecks == 0 && out_.TimeUp()) break;
            Step(rtf_[pos_++]);
        }
        // Writes the text still held in run_, also when the file ends inside an open group.
        Flush();
    }

private:
    void Step(char c) {
        if (c == '{') return OpenGroup();
        if (c == '}') return CloseGroup();
        if (c == '\\') return Control();
        // Bare line ends only wrap the RTF source; real breaks come as control words.
        if (c != '\r' && c != '\n') Character(static_cast<unsigned char>(c));
    }

    void OpenGroup() {
        if (stack_.size() >= maxDepth_) {
            Flush();
            return out_.Cut("groups nested deeper than the limit");
        }
        // state_ itself is left as it is, so a nested group inherits Skip and everything inside a
        // skipped destination is skipped too.
        stack_.push_back(state_);
    }

    void CloseGroup() {
        // An unmatched '}' has no state to restore and is ignored.
        if (stack_.empty()) return;
        state_ = stack_.back();
        stack_.pop_back();
    }

    // One character of text, unless it stands in for the \uN before it.
    void Character(char32_t cp) {
        // Counted before Skip is looked at, so fallback characters are used up in skipped groups
        // as well.
        if (fallbackLeft_ > 0) {
            --fallbackLeft_;
            return;
        }
        if (state_.Skip) return;
        platform::AppendUtf8(run_, cp);
        if (run_.size() >= RunFlushSize) Flush();
    }

    void Control() {
        if (pos_ >= rtf_.size()) return;
        const char c = rtf_[pos_];
        if (IsLetter(c)) return Word();
        ++pos_;
        if (c == '\'') return Hex();
        // Marks the rest of the current group, with its nested groups, as skipped; the matching
        // '}' lifts it.
        if (c == '*') state_.Skip = true;
        if (c == '\\' || c == '{' || c == '}') Character(static_cast<unsigned char>(c));
        if (c == '~') Character(U' ');
        if (c == '_') Character(U'-');
        // A backslash before a line end means the same as \par.
        if (c == '\n' || c == '\r') Break();
    }

    void Hex() {
        const int high = pos_ < rtf_.size() ? platform::HexDigitValue(rtf_[pos_]) : -1;
        const int low = pos_ + 1 < rtf_.size() ? platform::HexDigitValue(rtf_[pos_ + 1]) : -1;
        // With a bad or missing digit pos_ stays just after the apostrophe, and what follows is
        // read as ordinary input. For \'e9 the result is 14 * 16 + 9 = 233, U+00E9.
        if (high < 0 || low < 0) return;
        pos_ += 2;
        Character(static_cast<char32_t>(high * 16 + low));
    }

    void Word() {
        const std::size_t start = pos_;
        while (pos_ < rtf_.size() && IsLetter(rtf_[pos_])) ++pos_;
        // Only the compared name is clipped; pos_ has already passed the whole word. The names
        // compared in Apply are all shorter than the limit, so a clipped one matches none of them.
        const std::string_view word = rtf_.substr(start, std::min(pos_ - start, MaxWordLength));
        const std::optional<long> parameter = Parameter();
        // One space after a control word is its delimiter and no text; a second one is kept as
        // text.
        if (pos_ < rtf_.size() && rtf_[pos_] == ' ') ++pos_;
        Apply(word, parameter);
    }

    std::optional<long> Parameter() {
        const bool negative = pos_ < rtf_.size() && rtf_[pos_] == '-';
        const std::size_t start = pos_ + (negative ? 1 : 0);
        std::size_t end = start;
        long value = 0;
        // Digits past the ninth are still consumed, so they do not leak into the text, but no
        // longer change the value. A '-' without digits is not consumed at all.
        for (; end < rtf_.size() && IsDigit(rtf_[end]); ++end)
            if (end - start < MaxParameterDigits) value = value * 10 + (rtf_[end] - '0');
        if (end == start) return std::nullopt;
        pos_ = end;
        return negative ? -value : value;
    }

    void Apply(std::string_view word, std::optional<long> parameter) {
        if (word == "par" || word == "line" || word == "row" || word == "sect" || word == "page") return Break();
        if (word == "tab" || word == "cell") return Space();
        if (word == "uc" && parameter) state_.FallbackLength = std::max(0L, *parameter);
        if (word == "u" && parameter) return Unicode(*parameter);
        // The bytes after \bin are raw data that may contain braces or backslashes, so they are
        // jumped over unread, at most to the end of the input.
        if (word == "bin" && parameter && *parameter > 0)
            pos_ += std::min(static_cast<std::size_t>(*parameter), rtf_.size() - pos_);
        if (IsSkippedDestination(word)) state_.Skip = true;
    }

    // \uN: a UTF-16 unit as a signed 16-bit number; a surrogate pair comes as two.
    void Unicode(long value) {
        const auto unit = static_cast<char32_t>(value < 0 ? value + 0x10000 : value) & 0xFFFF;
        fallbackLeft_ = 0;
        if (unit >= 0xD800 && unit < 0xDC00) {
            highSurrogate_ = unit;
        } else if (unit >= 0xDC00 && unit < 0xE000 && highSurrogate_) {
            Character(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00));
            highSurrogate_ = 0;
        } else {
            Character(unit);
        }
        fallbackLeft_ = state_.FallbackLength;
    }

    void Break() {
        if (state_.Skip) return;
        Flush();
        out_.Break();
    }

    void Space() {
        if (state_.Skip) return;
        Flush();
        out_.Space();
    }

    void Flush() {
        out_.Append(run_);
        run_.clear();
    }

    std::string_view rtf_;
    std::size_t maxDepth_;
    TextOutput& out_;
    std::size_t pos_ = 0;
    std::size_t steps_ = 0;
    std::vector<GroupState> stack_;
    GroupState state_;
    long fallbackLeft_ = 0;
    // The first half of a surrogate pair, waiting for its second; 0 when none is pending.
    char32_t highSurrogate_ = 0;
    std::string run_;
};

}  // namespace

bool LooksLikeRtf(std::string_view bytes) {
    return bytes.starts_with("{\\rtf");
}

void ExtractRtf(std::string_view bytes, const ExtractLimits& limits, TextOutput& out) {
    if (!LooksLikeRtf(bytes)) return out.Fail("not an RTF document");
    RtfReader(bytes, limits, out).Run();
}

}  // namespace quarnel::extract
