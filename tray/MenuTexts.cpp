#include "tray/MenuTexts.h"

namespace {

constexpr TrayTexts Chinese = {
    "请先安装Velorin，再使用VelorinWeb服务器",
    "VelorinWeb服务器已经运行",
    "无法找到VelorinWeb服务器主程序文件 %s，请重新安装。",
    "VelorinWeb服务器已停止",
    "点击右键控制VelorinWeb服务器",
    "开启VelorinWeb服务",
    "关闭VelorinWeb服务",
    "打开VelorinWeb页面",
    "复制VelorinWeb页面URL",
    "配置...",
    "开机启动",
    "退出",
    "配对手机...",
    "配对手机",
    "用手机扫描此二维码。此代码只能使用一次，10分钟内有效。",
    "本机没有手机可以访问的VelorinWeb服务器网络地址。",
    "无法读取或创建VelorinWeb服务器密钥文件 server.key。",
};

constexpr TrayTexts English = {
    "Please install Velorin first, then use the VelorinWeb server.",
    "The VelorinWeb server is already running.",
    "Cannot find the VelorinWeb server's program file %s. Please reinstall.",
    "The VelorinWeb server has stopped.",
    "Right-click to control the VelorinWeb server",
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
    "The VelorinWeb server has no network address a phone could reach.",
    "Cannot read or create the VelorinWeb server's key file server.key.",
};

}  // namespace

const TrayTexts& TextsFor(TrayLanguage language) {
    return language == TrayLanguage::Chinese ? Chinese : English;
}

std::array<const char*, 10> MenuItems(const TrayTexts& texts) {
    return {texts.MenuStart,     texts.MenuStop,      "-", texts.MenuOpen, texts.MenuCopyURL, texts.MenuPairPhone,
            texts.MenuConfigure, texts.MenuAutostart, "-", texts.MenuExit};
}
