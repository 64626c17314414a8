#pragma once
// The tray controller's texts and fixed names (UTF-8).

// Start-up messages.
inline constexpr char SNeedQuarnel[] = "请先安装Velorin，再使用VelorinWeb服务器";
inline constexpr char SAlreadyRunning[] = "VelorinWeb服务器已经运行";
// Filled with the server executable's file name.
inline constexpr char SServerMissingFmt[] = "无法找到VelorinWeb服务器主程序文件 %s，请重新安装。";

// The tray icon's tooltip.
inline constexpr char STrayHint[] = "点击右键控制VelorinWeb服务器";

// The popup menu, in order; "-" makes a separator.
inline constexpr char SMenuStart[] = "开启VelorinWeb服务";
inline constexpr char SMenuStop[] = "关闭VelorinWeb服务";
inline constexpr char SMenuOpen[] = "打开VelorinWeb页面";
inline constexpr char SMenuCopyURL[] = "复制VelorinWeb页面URL";
inline constexpr char SMenuConfigure[] = "配置...";
inline constexpr char SMenuAutostart[] = "开机启动";
inline constexpr char SMenuExit[] = "退出";
inline constexpr const char* SMenuItems[] = {SMenuStart,     SMenuStop,      "-", SMenuOpen, SMenuCopyURL,
                                             SMenuConfigure, SMenuAutostart, "-", SMenuExit};

// The mutex that keeps a second controller of the same user out.
inline constexpr char SMutexName[] = "VelorinWeb服务器_9E0C3FD3-3E0B-445B-AAB1-9E598FAB4D50";

// Start at logon: the entry's name, and the argument the entry passes (no
// program reads it).
inline constexpr char SAutostartName[] = "Vireon HTTP Server Tray";
inline constexpr char SAutostartArgument[] = "-autostart";
// The desktop entry's file name on hosts that use one.
inline constexpr char SAutostartId[] = "vireon_ctrl";

// The server program's name, without any file name extension.
inline constexpr char SServerProgram[] = "vireon";
// Used for the port when the configuration file names none.
inline constexpr char SDefaultURLPort[] = "20080";
