// The answer document marks folders, so that the web page can tell them from
// files; the search server passes the member on unchanged. Paths go out in the
// host's own form.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quarnel/IndexPath.h"
#include "quarnel/Query.h"

TEST(AnswerDocument, FoldersCarryIsFolder) {
    quarnel::QueryResult result;
    result.paths = {"/home/me/Reports", "/home/me/Reports/a.pdf"};
    result.folders = {true, false};
    result.total = 7;
    const auto doc = nlohmann::json::parse(quarnel::AnswerDocument(result));
    ASSERT_EQ(doc["results"].size(), 2u);
    using quarnel::ToHostPath;
    EXPECT_EQ(doc["results"][0], (nlohmann::json{{"FileName", ToHostPath("/home/me/Reports")}, {"IsFolder", true}}));
    EXPECT_EQ(doc["results"][1], (nlohmann::json{{"FileName", ToHostPath("/home/me/Reports/a.pdf")}}));
    EXPECT_EQ(doc["count"], 7);
}
