/*
 * Holds the user's texts in two constant tables, picks one by language, and lays the menu's texts
 * out in display order.
 */
#include "tray/MenuTexts.h"

namespace {

// The values are matched to TrayTexts by position, and all have the same type, so a swapped pair
// still compiles. The third must contain "%s": InitServerState replaces it, and
// std::string::replace throws when it is not found.
constexpr TrayTexts Chinese = {
    "请先安装Quarnel，再使用Vireon服务器",
    "Vireon服务器已经运行",
    "无法找到Vireon服务器主程序文件 %s，请重新安装。",
    "Vireon服务器已停止",
    "点击右键控制Vireon服务器",
    "开启Vireon服务",
    "关闭Vireon服务",
    "打开Vireon页面",
    "复制Vireon页面URL",
    "配置...",
    "开机启动",
    "退出",
    "配对手机...",
    "配对手机",
    "用手机扫描此二维码。此代码只能使用一次，10分钟内有效。",
    "本机没有手机可以访问的Vireon服务器网络地址。",
    "无法读取或创建Vireon服务器密钥文件 server.key。",
};

constexpr TrayTexts English = {
    "Please install Quarnel first, then use the Vireon server.",
    "The Vireon server is already running.",
    "Cannot find the Vireon server's program file %s. Please reinstall.",
    "The Vireon server has stopped.",
    "Right-click to control the Vireon server",
    "Start server",
    "Stop server",
    "Open in browser",
    "Copy URL",
    "Configuration...",
    "Start at logon",
    "Exit",
    "Pair a phone...",
    "Pair a phone",
    "Scan this code with the phone's camera. It works once, within 10 minutes.",
    "The Vireon server has no network address a phone could reach.",
    "Cannot read or create the Vireon server's key file server.key.",
};

}  // namespace

const TrayTexts& TextsFor(TrayLanguage language) {
    return language == TrayLanguage::Chinese ? Chinese : English;
}

// Must match MenuCommands in TrayController.cpp place by place, as place 5 is PairPhone in both;
// the static_assert there compares only the sizes.
std::array<const char*, 10> MenuItems(const TrayTexts& texts) {
    return {texts.MenuStart,     texts.MenuStop,      "-", texts.MenuOpen, texts.MenuCopyURL, texts.MenuPairPhone,
            texts.MenuConfigure, texts.MenuAutostart, "-", texts.MenuExit};
}
