// SPDX-License-Identifier: GPL-3.0-or-later
#include "quarnel/content/WordTokens.h"

#include "quarnel/Fold.h"

namespace quarnel::content {

namespace {

// What a code point is to the tokenizer.
enum class Kind { Gap, Letter, Paired };

// What one position of the text holds and how many bytes to step over it. Classify never gives a
// length of 0, so the loops that add it to their position cannot stand still.
struct CharAt {
    Kind kind = Kind::Gap;
    std::size_t length = 1;
};

// Punctuation, symbols, spaces and emoji separate words; the blocks below
// hold nothing else that a search would look for.
bool IsGap(char32_t cp) {
    // In this block only ª, µ and º count as letters; everything else in it, such as « or §,
    // separates words.
    if (cp >= 0x80 && cp <= 0xBF) return cp != 0xAA && cp != 0xB5 && cp != 0xBA;
    return cp == 0xD7 || cp == 0xF7 || (cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x2E00 && cp <= 0x2E7F) ||
           (cp >= 0x3000 && cp <= 0x3004) || (cp >= 0x3008 && cp <= 0x3020) || cp == 0x3030 || cp == 0x303D ||
           (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xFE00 && cp <= 0xFE6F) || (cp >= 0xFF00 && cp <= 0xFF0F) ||
           (cp >= 0xFF1A && cp <= 0xFF20) || (cp >= 0xFF3B && cp <= 0xFF40) || (cp >= 0xFF5B && cp <= 0xFF65) ||
           (cp >= 0xFFF0 && cp <= 0xFFFF) || (cp >= 0x1F000 && cp <= 0x1FAFF) || cp >= 0xE0000;
}

CharAt Classify(std::string_view text, std::size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        return {alnum ? Kind::Letter : Kind::Gap, 1};
    }
    const Decoded d = Decode(text, at);
    // Length 0 means the bytes did not decode. Stepping over one byte as a gap lets reading resume
    // at the next, so a bad byte splits a word without losing what follows it.
    if (d.length == 0) return {Kind::Gap, 1};
    if (IsPairedScript(d.codePoint)) return {Kind::Paired, d.length};
    return {IsGap(d.codePoint) ? Kind::Gap : Kind::Letter, d.length};
}

class Tokenizer {
public:
    Tokenizer(std::string_view text, const std::function<bool(const WordToken&)>& onToken)
        : text_(text), onToken_(onToken) {}

    // Cuts the text into the longest runs of one kind. "iPhone北京" gives a Letter run at bytes 0 to
    // 6, sent as one token, then a Paired run at 6 to 12, which goes through EmitPairs.
    void Run() {
        std::size_t at = 0;
        while (at < text_.size() && going_) {
            const CharAt first = Classify(text_, at);
            if (first.kind == Kind::Gap) {
                at += first.length;
                continue;
            }
            std::size_t end = at + first.length;
            while (end < text_.size()) {
                const CharAt next = Classify(text_, end);
                if (next.kind != first.kind) break;
                end += next.length;
            }
            if (first.kind == Kind::Letter)
                Emit(at, end);
            else
                EmitPairs(at, end);
            at = end;
        }
    }

private:
    void Emit(std::size_t begin, std::size_t end) {
        folded_.clear();
        FoldInto(text_.substr(begin, end - begin), folded_);
        // A run that folds to nothing sends no token and leaves going_ as it was. The offsets
        // refer to the unfolded text, because folding may change the length.
        if (!folded_.empty()) going_ = onToken_(WordToken{folded_, begin, end});
    }

    // Each character with the next one; a run of one is itself.
    void EmitPairs(std::size_t begin, std::size_t end) {
        // For "北京开会", at 3 bytes a character, the tokens are 0 to 6, 3 to 9 and 6 to 12; second
        // then equals end and the loop stops.
        std::size_t second = begin + Classify(text_, begin).length;
        if (second >= end) return Emit(begin, end);
        while (second < end && going_) {
            const std::size_t pairEnd = second + Classify(text_, second).length;
            Emit(begin, pairEnd);
            begin = second;
            second = pairEnd;
        }
    }

    std::string_view text_;
    // A reference, so the function must outlive the Tokenizer. ForEachWordToken builds and runs it
    // within one statement.
    const std::function<bool(const WordToken&)>& onToken_;
    // Reused for each token, so the view handed to the callback is overwritten by the next one.
    std::string folded_;
    // Holds the callback's last answer. Run and EmitPairs both test it, so a false in the middle
    // of a run of pairs also ends the scan.
    bool going_ = true;
};

}  // namespace

// Classify asks this before IsGap, so a code point added to both lists would count as paired.
bool IsPairedScript(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x11FF) ||  // Hangul jamo
           (cp >= 0x2E80 && cp <= 0x2FDF) ||  // Han radicals
           (cp >= 0x3005 && cp <= 0x3007) ||  // 々 〆 〇
           (cp >= 0x3040 && cp <= 0x30FF) ||  // Hiragana, Katakana
           (cp >= 0x3130 && cp <= 0x318F) ||  // Hangul compatibility jamo
           (cp >= 0x31F0 && cp <= 0x31FF) ||  // Katakana extensions
           (cp >= 0x3400 && cp <= 0x4DBF) ||  // Han extension A
           (cp >= 0x4E00 && cp <= 0x9FFF) ||  // Han
           (cp >= 0xAC00 && cp <= 0xD7AF) ||  // Hangul syllables
           (cp >= 0xF900 && cp <= 0xFAFF) ||  // Han compatibility
           (cp >= 0xFF66 && cp <= 0xFF9F) ||  // halfwidth Katakana
           (cp >= 0x20000 && cp <= 0x3FFFF);  // Han extensions B and later
}

void ForEachWordToken(std::string_view text, const std::function<bool(const WordToken&)>& onToken) {
    Tokenizer(text, onToken).Run();
}

}  // namespace quarnel::content
