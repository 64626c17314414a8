// The answers of the extraction process over arbitrary bytes (a process that
// reads hostile documents may write anything): reading never goes beyond the
// bytes, a whole answer is exactly what encoding its result gives, and every
// shorter beginning of it waits for more.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quarnel/content/ExtractFrames.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarnel::content;
    if (size < 1) return 0;
    // The first byte chooses the caller's limit of the text.
    const std::size_t maxText = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    quarnel::extract::ExtractResult result;
    if (DecodeAnswer(bytes, maxText, result) != AnswerFrame::Whole) return 0;
    FUZZ_CHECK(EncodeAnswer(result) == bytes);
    FUZZ_CHECK(result.Text.size() <= maxText && result.Reason.size() <= MaxReason);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        quarnel::extract::ExtractResult part;
        FUZZ_CHECK(DecodeAnswer(bytes.substr(0, cut), maxText, part) == AnswerFrame::Incomplete);
    }
    return 0;
}
