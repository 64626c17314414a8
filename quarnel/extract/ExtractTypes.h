// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every text extractor takes and gives: the limits that keep a hostile
// document from costing unbounded time or memory, the result, and the bounded
// text it is written into. Values only; any thread.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace quarnel::extract {

constexpr std::size_t MiB = 1024 * 1024;

struct ExtractLimits {
    std::size_t MaxInput = 64 * MiB;        // bytes of the document
    std::size_t MaxOutput = 4 * MiB;        // bytes of UTF-8 text given back
    std::size_t MaxInflated = 256 * MiB;    // all compressed parts of one document together, inflated
    std::size_t MaxEntryRatio = 200;        // inflated : compressed of one part, beyond EntryRatioFloor
    std::size_t EntryRatioFloor = 1 * MiB;  // a part may always inflate this far
    std::size_t MaxDepth = 256;             // nesting of XML elements and RTF groups
    std::chrono::milliseconds MaxTime{10000};
};

enum class ExtractStatus {
    Ok,
    Cut,          // a limit was reached; the text so far is kept
    Unsupported,  // not a kind of document we read (or binary content)
    Failed,       // a document of its kind, but broken, encrypted or hostile
};

struct ExtractResult {
    std::string Text;
    ExtractStatus Status = ExtractStatus::Ok;
    std::string Reason;  // empty for Ok
};

// The text an extractor writes: UTF-8, capped at the output limit (never
// splitting a character), runs of breaks and spaces collapsed so markup
// leaves no blank clutter. The first limit or failure reported wins.
class TextOutput {
public:
    explicit TextOutput(const ExtractLimits& limits);

    // Appends text as it is; false once the output is full.
    bool Append(std::string_view utf8);
    void AppendCodePoint(char32_t cp);
    // A word boundary (one space unless the text already ends in white space).
    void Space();
    // A paragraph boundary (one line break).
    void Break();

    bool Full() const { return status_ != ExtractStatus::Ok; }
    bool TimeUp();
    void Cut(std::string reason);
    void Fail(std::string reason);
    void Unsupported(std::string reason);

    ExtractResult Finish() &&;

private:
    void Stop(ExtractStatus status, std::string reason);

    std::string text_;
    std::size_t max_;
    std::chrono::steady_clock::time_point deadline_;
    ExtractStatus status_ = ExtractStatus::Ok;
    std::string reason_;
};

// The file name's extension in ASCII lower case, without the dot ("" when none).
std::string LowerExtension(std::string_view fileName);

}  // namespace quarnel::extract
