#!/usr/bin/env python3
"""Writes quarnel/FoldTable.cpp, the code point table behind Fold.h.

    quarnel/make_fold_table.py [UCD_FOLDER [OUTPUT]]

Reads UnicodeData.txt and CaseFolding.txt of the Unicode Character Database
(Debian's package unicode-data puts them in /usr/share/unicode, the default).
OUTPUT, quarnel/FoldTable.cpp by default, is another place to write it (the
test that the committed table is current writes into the build folder).

Two foldings per code point, kept only where they change it:
  base form:  the canonical decomposition with the accents of U+0300..U+036F
              taken off, plus the letters that have no decomposition but a
              usual plain spelling (LETTERS below). A decomposition that holds
              any other mark (the voicing marks of kana, for example) is not
              applied, so those scripts stay as written.
  folded:     the base form, then full case folding (CaseFolding.txt,
              statuses C and F; the Turkic-only T mappings are left out),
              again until neither changes the text any more. The base form
              comes first so that an accent that case folding would spell as
              a letter (the Greek iota subscript) goes like any other.
"""

import os
import sys

ACCENTS = range(0x0300, 0x0370)

# Letters without a decomposition, spelled with plain letters as a user types
# them on a keyboard without them.
LETTERS = {
    0x00DF: "ss", 0x1E9E: "SS",  # sharp s
    0x00C6: "AE", 0x00E6: "ae", 0x0152: "OE", 0x0153: "oe",
    0x00D8: "O", 0x00F8: "o",
    0x0141: "L", 0x0142: "l", 0x013F: "L", 0x0140: "l",
    0x0110: "D", 0x0111: "d", 0x00D0: "D", 0x00F0: "d",
    0x00DE: "TH", 0x00FE: "th",
    0x0126: "H", 0x0127: "h", 0x0166: "T", 0x0167: "t",
    0x0131: "i",  # dotless i: a search for "i" finds it, as for the dotted capital
    0x0180: "b", 0x0197: "I", 0x0268: "i", 0x01B5: "Z", 0x01B6: "z",
}


def read_fields(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def load(ucd):
    decompositions, categories = {}, {}
    for fields in read_fields(os.path.join(ucd, "UnicodeData.txt")):
        cp = int(fields[0], 16)
        categories[cp] = fields[2]
        if fields[5] and not fields[5].startswith("<"):  # canonical only
            decompositions[cp] = [int(x, 16) for x in fields[5].split()]
    folding = {}
    for fields in read_fields(os.path.join(ucd, "CaseFolding.txt")):
        if fields[1] in ("C", "F"):
            folding[int(fields[0], 16)] = [int(x, 16) for x in fields[2].split()]
    return decompositions, categories, folding


def decompose(cp, decompositions):
    if cp not in decompositions:
        return [cp]
    return [part for c in decompositions[cp] for part in decompose(c, decompositions)]


def base_form(cp, decompositions, categories):
    if cp in ACCENTS:
        return []
    if cp in LETTERS:
        return [ord(c) for c in LETTERS[cp]]
    parts = decompose(cp, decompositions)
    if any(categories.get(c, "").startswith("M") and c not in ACCENTS for c in parts[1:]):
        return [cp]
    out = []
    for c in parts:
        if c in ACCENTS:
            continue
        out.extend([ord(x) for x in LETTERS[c]] if c in LETTERS else [c])
    return out


def fully_folded(cp, decompositions, categories, folding):
    text = [cp]
    while True:
        step = [b for c in text for b in base_form(c, decompositions, categories)]
        step = [f for c in step for f in folding.get(c, [c])]
        if step == text:
            return text
        text = step


def utf8(code_points):
    return "".join(chr(c) for c in code_points).encode("utf-8")


def write_table(out, name, mapping):
    pool = bytearray()
    rows = []
    for cp in sorted(mapping):
        data = utf8(mapping[cp])
        at = pool.find(data) if data else len(pool)
        if at < 0:
            at = len(pool)
            pool.extend(data)
        rows.append("    {0x%04X, %d, %d}," % (cp, at, len(data)))
    out.append("const char %sText[] =" % name)
    for i in range(0, len(pool), 24):
        out.append('    "%s"' % "".join("\\x%02X" % b for b in pool[i:i + 24]))
    if not pool:
        out.append('    ""')
    out[-1] += ";"
    out.append("")
    out.append("const FoldRow %sRows[] = {" % name)
    out.extend(rows)
    out.append("};")
    out.append("")


def main():
    ucd = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    decompositions, categories, folding = load(ucd)
    code_points = set(decompositions) | set(folding) | set(LETTERS) | set(ACCENTS)
    base, folded = {}, {}
    for cp in sorted(code_points):
        b = base_form(cp, decompositions, categories)
        # A text's base form is the base form of each of its code points,
        # which holds only when a base form needs no second pass.
        b = [x for c in b for x in base_form(c, decompositions, categories)]
        if b != [cp]:
            base[cp] = b
        f = fully_folded(cp, decompositions, categories, folding)
        if f != [cp]:
            folded[cp] = f
        # A search that keeps case compares base forms but skips names by the
        # characters of their folded form: folding a base form must give the
        # folded form.
        again = [x for c in b for x in fully_folded(c, decompositions, categories, folding)]
        assert again == f, "U+%04X: folding its base form gives another text" % cp
    out = [
        "// Generated by quarnel/make_fold_table.py from the Unicode Character",
        "// Database (UnicodeData.txt, CaseFolding.txt); do not edit.",
        "#include \"quarnel/FoldTable.h\"",
        "",
        "#include <algorithm>",
        "#include <iterator>",
        "",
        "namespace quarnel {",
        "",
        "namespace {",
        "",
        "struct FoldRow {",
        "    char32_t codePoint;",
        "    unsigned short offset;",
        "    unsigned char length;",
        "};",
        "",
    ]
    write_table(out, "kBase", base)
    write_table(out, "kFolded", folded)
    out += [
        "template <std::size_t N>",
        "std::optional<std::string_view> Find(const FoldRow (&rows)[N], const char* text, char32_t codePoint) {",
        "    auto row = std::lower_bound(std::begin(rows), std::end(rows), codePoint,",
        "                                [](const FoldRow& r, char32_t c) { return r.codePoint < c; });",
        "    if (row == std::end(rows) || row->codePoint != codePoint) return std::nullopt;",
        "    return std::string_view(text + row->offset, row->length);",
        "}",
        "",
        "}  // namespace",
        "",
        "std::optional<std::string_view> BaseFormOf(char32_t codePoint) {",
        "    return Find(kBaseRows, kBaseText, codePoint);",
        "}",
        "",
        "std::optional<std::string_view> FoldedOf(char32_t codePoint) {",
        "    return Find(kFoldedRows, kFoldedText, codePoint);",
        "}",
        "",
        "}  // namespace quarnel",
    ]
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "FoldTable.cpp")
    if len(sys.argv) > 2:
        target = sys.argv[2]
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")
    print("%s: %d base forms, %d foldings" % (target, len(base), len(folded)))


if __name__ == "__main__":
    main()
