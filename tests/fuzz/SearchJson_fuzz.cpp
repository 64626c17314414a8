// The JSON of a search over arbitrary bytes. An answer that parses is
// written back by the escaping writer as pure ASCII that parses to the same
// document, compact or indented; its results complete and render without
// letting a text of the answer into the HTML's markup. A query built from
// arbitrary search parameters is written so that Quarnel reads back what
// was asked.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "quarnel/Query.h"
#include "server/search/quarnelRequestHandler.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

bool IsAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// JSON has no text for infinite numbers: the writer gives "null" for them.
bool HasInfiniteNumber(const TJsonDocument& document) {
    if (document.is_number_float()) return !std::isfinite(document.get<double>());
    if (!document.is_structured()) return false;
    for (const TJsonDocument& element : document)
        if (HasInfiniteNumber(element)) return true;
    return false;
}

void CheckRoundTrip(const TJsonDocument& document) {
    for (bool indented : {false, true}) {
        const std::string text = WriteEscapedJson(document, indented);
        FUZZ_CHECK(IsAscii(text));
        const TJsonDocument again = ParseAnswer(text);
        if (!HasInfiniteNumber(document)) FUZZ_CHECK(again == document);
        FUZZ_CHECK(WriteEscapedJson(again, indented) ==
                   WriteEscapedJson(ParseAnswer(WriteEscapedJson(again, indented)), indented));
    }
}

void CheckRendering(TJsonDocument document) {
    if (!document.is_object() || !document.contains("results") || !document["results"].is_array()) return;
    CompleteResults(document);
    RenderJson(document);
    const std::string html = RenderHtml(document, 0, true);
    // The header row and one row for each result: no text of the answer adds one.
    FUZZ_CHECK(Occurrences(html, "<tr>") == document["results"].size() + 1);
    FUZZ_CHECK(Occurrences(html, "<table") == 1);
}

void CheckAnswer(const std::string& bytes) {
    TJsonDocument document;
    try {
        document = ParseAnswer(bytes);
    } catch (const ESearchAnswerError&) {
        return;
    }
    CheckRoundTrip(document);
    CheckRendering(document);
}

void CheckQuery(FuzzedDataProvider& input) {
    TSearchSettings settings;
    settings.Dirs.push_back(input.ConsumeRandomLengthString(30));
    settings.ExcludeDirs.push_back(input.ConsumeRandomLengthString(30));
    TSearchParams params;
    params.From = input.ConsumeIntegral<std::int32_t>();
    params.Count = input.ConsumeIntegral<std::int32_t>();
    params.AnyWord = input.ConsumeBool();
    params.WholeWords = input.ConsumeBool();
    params.CaseSensitive = input.ConsumeBool();
    params.IncludeDirs = input.ConsumeBool();
    params.IncludeFiles = input.ConsumeBool();
    params.Filter = input.ConsumeRandomLengthString(40);
    params.Term = input.ConsumeRandomLengthString(60);
    const TJsonDocument document = BuildQueryDocument(settings, params);
    const std::string text = WriteEscapedJson(document, false);
    FUZZ_CHECK(IsAscii(text));
    FUZZ_CHECK(TJsonDocument::parse(text) == document);
    const quarnel::Query query = quarnel::ParseQuery(text);  // a QueryError would end the run
    FUZZ_CHECK(query.from == params.From && query.count == params.Count);
    FUZZ_CHECK(query.anyWord == params.AnyWord && query.wholeWords == params.WholeWords);
    FUZZ_CHECK(query.caseSensitive == params.CaseSensitive);
    FUZZ_CHECK(query.words.size() == quarnel::SplitWords(document["QueryStr"].get<std::string>()).size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckAnswer(std::string(reinterpret_cast<const char*>(data), size));
    FuzzedDataProvider input(data, size);
    CheckQuery(input);
    return 0;
}
