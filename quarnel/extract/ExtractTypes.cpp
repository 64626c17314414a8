// SPDX-License-Identifier: GPL-3.0-or-later
// The bounded output text shared by the extractors.

#include "quarnel/extract/ExtractTypes.h"

#include <utility>

#include "platform/AsciiText.h"
#include "platform/CodePage.h"

namespace quarnel::extract {

namespace {

// Collects the text of one document under a size and a time limit and remembers how the extraction
// ended. Extractors append text and boundaries; the first call that sets a status other than Ok
// makes the output full, after which Append refuses everything and later statuses are ignored.
// Finish then moves text, status and reason out, so it comes last.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of the longest prefix of text no longer than max that ends on a character boundary.
std::size_t BoundaryAtOrBefore(std::string_view text, std::size_t max) {
    if (max >= text.size()) return text.size();
    while (max > 0 && IsContinuation(text[max])) --max;
    return max;
}

}  // namespace

TextOutput::TextOutput(const ExtractLimits& limits)
    : max_(limits.MaxOutput), deadline_(std::chrono::steady_clock::now() + limits.MaxTime) {}

bool TextOutput::Append(std::string_view utf8) {
    if (Full()) return false;
    // Cannot wrap, since text_ never grows past max_. With room for 2 bytes, "aé" (3 bytes) is cut
    // to "a", because the limit falls inside the é.
    const std::size_t room = max_ - text_.size();
    if (utf8.size() > room) {
        text_.append(utf8.substr(0, BoundaryAtOrBefore(utf8, room)));
        Cut("text longer than the output limit");
        return false;
    }
    text_.append(utf8);
    return true;
}

void TextOutput::AppendCodePoint(char32_t cp) {
    std::string one;
    platform::AppendUtf8(one, cp);
    Append(one);
}

void TextOutput::Space() {
    if (!text_.empty() && text_.back() != ' ' && text_.back() != '\n' && text_.back() != '\t') Append(" ");
}

// Trailing blanks go first, so "a " becomes "a" and a line break, and a second Break adds nothing.
// At the very start no break is written.
void TextOutput::Break() {
    while (!text_.empty() && (text_.back() == ' ' || text_.back() == '\t')) text_.pop_back();
    if (!text_.empty() && text_.back() != '\n') Append("\n");
}

bool TextOutput::TimeUp() {
    // True here means "stop", for whatever reason the output is full, so extractors can use this
    // as their loop test. Running out of time is itself recorded as a Cut.
    if (Full()) return true;
    if (std::chrono::steady_clock::now() < deadline_) return false;
    Cut("took longer than the time limit");
    return true;
}

void TextOutput::Cut(std::string reason) {
    Stop(ExtractStatus::Cut, std::move(reason));
}
void TextOutput::Fail(std::string reason) {
    Stop(ExtractStatus::Failed, std::move(reason));
}
void TextOutput::Unsupported(std::string reason) {
    Stop(ExtractStatus::Unsupported, std::move(reason));
}

void TextOutput::Stop(ExtractStatus status, std::string reason) {
    // Keeps the first status and its reason.
    if (Full()) return;
    status_ = status;
    reason_ = std::move(reason);
}

ExtractResult TextOutput::Finish() && {
    while (!text_.empty() && (text_.back() == ' ' || text_.back() == '\n')) text_.pop_back();
    ExtractResult result;
    result.Text = std::move(text_);
    result.Status = status_;
    result.Reason = std::move(reason_);
    return result;
}

std::string LowerExtension(std::string_view fileName) {
    const std::size_t slash = fileName.find_last_of("/\\");
    // The folders go first, or "notes.d/readme" would give the extension "d/readme".
    if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return {};
    return platform::AsciiLower(fileName.substr(dot + 1));
}

}  // namespace quarnel::extract
