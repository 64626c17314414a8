// The answers of the extraction process are read whole or not at all: a
// partial answer waits for more, anything malformed is garbage.

#include "quarnel/content/ExtractFrames.h"

#include <gtest/gtest.h>

using namespace quarnel::content;
using quarnel::extract::ExtractResult;
using quarnel::extract::ExtractStatus;

TEST(ExtractFrames, AnswersRoundTripAnyBytesAndWaitForTheirEnd) {
    const ExtractResult sent{std::string("a\0b\xff\n", 5), ExtractStatus::Cut, "output limit"};
    const std::string bytes = EncodeAnswer(sent);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        ExtractResult got;
        EXPECT_EQ(DecodeAnswer(std::string_view(bytes).substr(0, cut), 100, got), AnswerFrame::Incomplete) << cut;
    }
    ExtractResult got;
    ASSERT_EQ(DecodeAnswer(bytes, 100, got), AnswerFrame::Whole);
    EXPECT_EQ(got.Text, sent.Text);
    EXPECT_EQ(got.Status, sent.Status);
    EXPECT_EQ(got.Reason, sent.Reason);
}

TEST(ExtractFrames, MalformedAnswersAreGarbage) {
    const std::string whole = EncodeAnswer({"text", ExtractStatus::Ok, ""});
    std::string badStatus = whole;
    badStatus[0] = 9;
    std::string longReason = whole;
    longReason[1] = '\xff';
    longReason[2] = '\xff';  // a reason of 65535 bytes announced
    const struct {
        const char* what;
        std::string bytes;
        std::size_t maxText;
    } cases[] = {
        {"unknown status", badStatus, 100},
        {"reason over its limit", longReason, 100},
        {"text over the caller's limit", whole, 3},
        {"bytes after the answer", whole + "x", 100},
    };
    for (const auto& c : cases) {
        ExtractResult got;
        EXPECT_EQ(DecodeAnswer(c.bytes, c.maxText, got), AnswerFrame::Garbage) << c.what;
    }
}

TEST(ExtractFrames, RequestHeadsAreChecked) {
    const std::string request = EncodeRequest(RequestKind::Extract, "/a/b.txt");
    const auto head = DecodeRequestHead(std::string_view(request).substr(0, RequestHeadSize));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->Kind, RequestKind::Extract);
    EXPECT_EQ(head->PayloadSize, 8u);
    std::string unknown = request.substr(0, RequestHeadSize);
    unknown[0] = 'Z';
    EXPECT_FALSE(DecodeRequestHead(unknown));
    const std::string huge = EncodeRequest(RequestKind::Extract, std::string(MaxRequestPayload + 1, 'a'));
    EXPECT_FALSE(DecodeRequestHead(std::string_view(huge).substr(0, RequestHeadSize)));
}
