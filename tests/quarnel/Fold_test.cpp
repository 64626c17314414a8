// How names and search words are folded: accents off, letters without a
// decomposition spelled plainly, Unicode's full case folding; scripts whose
// marks are no accents stay as written.

#include "quarnel/Fold.h"

#include <gtest/gtest.h>

using namespace quarnel;

namespace {

TEST(Fold, AccentsCaseAndPlainSpellings) {
    struct Case {
        const char* text;
        const char* folded;    // Fold: case and accents off
        const char* baseForm;  // BaseForm: accents off, case kept
    } cases[] = {
        {"Ann\xC3\xA9"
         "e",
         "annee", "Annee"},                              // Année
        {"R\xC3\xA9sum\xC3\xA9", "resume", "Resume"},    // Résumé
        {"Re\xCC\x81sume\xCC\x81", "resume", "Resume"},  // the same, decomposed
        {"Stra\xC3\x9F"
         "e",
         "strasse", "Strasse"},  // Straße
        {"STRASSE", "strasse", "STRASSE"},
        {"\xE1\xBA\x9E", "ss", "SS"},           // capital sharp s
        {"\xC3\x86r\xC3\xB8", "aero", "AEro"},  // Ærø
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "lodz", "Lodz"},                      // Łódź
        {"\xC4\x90\xC3\xB0", "dd", "Dd"},      // Đð
        {"\xC5\x92uvre", "oeuvre", "OEuvre"},  // Œuvre
        {"\xC7\xBF", "o", "o"},                // ǿ: ø with acute
        // Turkish: both i forms meet plain i; no Turkic-only case pairs.
        {"\xC4\xB0stanbul", "istanbul", "Istanbul"},  // İstanbul
        {"\xC4\xB1rmak", "irmak", "irmak"},           // ırmak
        {"I", "i", "I"},
        // Greek: final and other sigma alike, tonos off, iota subscript off.
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1",
         "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91"},  // ΣΟΦΙΑ
        {"\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82", "\xCE\xBB\xCE\xBF\xCE\xB3\xCE\xBF\xCF\x83",
         "\xCE\xBB\xCE\xBF\xCE\xB3\xCE\xBF\xCF\x82"},  // λόγος
        {"\xE1\xBE\xB3", "\xCE\xB1", "\xCE\xB1"},      // ᾳ
        // Cyrillic: capitals fold, ё meets е.
        {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
         "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},  // Москва
        {"\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", "\xD0\xB5\xD0\xBB\xD0\xBA\xD0\xB0",
         "\xD0\x95\xD0\xBB\xD0\xBA\xD0\xB0"},  // Ёлка
        // CJK, Hangul and kana with voicing marks stay as written.
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},                                              // 日本語
        {"\xED\x95\x9C\xEA\xB5\xAD", "\xED\x95\x9C\xEA\xB5\xAD", "\xED\x95\x9C\xEA\xB5\xAD"},  // 한국
        {"\xE3\x81\x8C\xE3\x81\xB1", "\xE3\x81\x8C\xE3\x81\xB1", "\xE3\x81\x8C\xE3\x81\xB1"},  // がぱ
        // Not UTF-8: the bytes stay, the rest folds around them.
        {"A\xC3(\xFF"
         "B\xE2\x82",
         "a\xC3(\xFF"
         "b\xE2\x82",
         "A\xC3(\xFF"
         "B\xE2\x82"},
        {"\xED\xA0\x80X", "\xED\xA0\x80x", "\xED\xA0\x80X"},  // an encoded surrogate
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fold(c.text), c.folded) << c.text;
        EXPECT_EQ(BaseForm(c.text), c.baseForm) << c.text;
        EXPECT_EQ(IsFolded(c.text), std::string(c.folded) == c.text) << c.text;
        EXPECT_EQ(IsBaseForm(c.text), std::string(c.baseForm) == c.text) << c.text;
        // A search keeping case skips names by their folded mask: folding the
        // base form must give the folded form.
        EXPECT_EQ(Fold(BaseForm(c.text)), c.folded) << c.text;
    }
}

TEST(Fold, MaskOfATextCoversTheMaskOfEachPartOfIt) {
    const std::string text = Fold("Annual Report 2023 (final) \xC3\xA9t\xC3\xA9.pdf");
    for (std::size_t from = 0; from < text.size(); ++from)
        for (std::size_t length = 1; from + length <= text.size(); ++length) {
            const std::uint64_t part = CharMask(text.substr(from, length));
            ASSERT_EQ(part & ~CharMask(text), 0u) << text.substr(from, length);
        }
    // Pairs tell apart what single characters do not.
    EXPECT_NE(CharMask("ab") & ~CharMask("ba"), 0u);
}

}  // namespace
