// The text table of the tray controller.

#include "tray/MenuTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(MenuTexts, ChineseMenuKeepsItsTextsAndEveryLanguageItsOrder) {
    const std::array<std::string_view, 10> chinese = {"开启Vireon服务",
                                                      "关闭Vireon服务",
                                                      "-",
                                                      "打开Vireon页面",
                                                      "复制Vireon页面URL",
                                                      "配对手机...",
                                                      "配置...",
                                                      "开机启动",
                                                      "-",
                                                      "退出"};
    const auto zh = MenuItems(TextsFor(TrayLanguage::Chinese));
    for (std::size_t i = 0; i < chinese.size(); ++i) EXPECT_EQ(zh[i], chinese[i]) << i;

    const auto en = MenuItems(TextsFor(TrayLanguage::English));
    for (std::size_t i = 0; i < en.size(); ++i) {
        // Separators stay where they are; every entry is a word of its own.
        EXPECT_EQ(std::string_view(en[i]) == "-", chinese[i] == "-") << i;
        EXPECT_NE(std::string_view(en[i]), chinese[i] == "-" ? "" : chinese[i]) << i;
        if (chinese[i] == "-") continue;
        for (std::size_t j = 0; j < i; ++j) EXPECT_STRNE(en[i], en[j]) << i << " " << j;
    }
    EXPECT_STREQ(en[0], "Start server");
    EXPECT_STREQ(en[5], "Pair a phone...");
}

TEST(MenuTexts, MessagesOfBothLanguages) {
    const TrayTexts& zh = TextsFor(TrayLanguage::Chinese);
    EXPECT_STREQ(zh.NeedQuarnel, "请先安装Quarnel，再使用Vireon服务器");
    EXPECT_STREQ(zh.AlreadyRunning, "Vireon服务器已经运行");
    EXPECT_STREQ(zh.ServerMissingFmt, "无法找到Vireon服务器主程序文件 %s，请重新安装。");
    EXPECT_STREQ(zh.TrayHint, "点击右键控制Vireon服务器");
    // The pairing window's line tells how long and how often the code works.
    EXPECT_STREQ(zh.PairNote, "用手机扫描此二维码。此代码只能使用一次，10分钟内有效。");
    EXPECT_NE(std::string(TextsFor(TrayLanguage::English).PairNote).find("once, within 10 minutes"), std::string::npos);
    // The file name goes where "%s" stands, in English too.
    EXPECT_NE(std::string(TextsFor(TrayLanguage::English).ServerMissingFmt).find("%s"), std::string::npos);
}

}  // namespace
