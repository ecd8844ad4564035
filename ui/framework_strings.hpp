// The framework's own standard strings, taken from the resource module like
// every other text, with English built in for a module that lacks them:
// the system menu items and the message-box buttons.
#pragma once
#include <string>

namespace bmx::ui {

inline constexpr int kStrSize = 0xF000;      // system menu: Size (an application adds it)
inline constexpr int kStrMove = 0xF010;   // system menu: Move (numbered like its command)
inline constexpr int kStrMaximize = 0xF030;  // system menu: Maximize (an application adds it)
inline constexpr int kStrClose = 0xF060;  // system menu: Close
inline constexpr int kStrOk = 0xF801;     // message-box buttons
inline constexpr int kStrCancel = 0xF802;
inline constexpr int kStrYes = 0xF806;
inline constexpr int kStrNo = 0xF807;
inline constexpr int kStrHelpMissing = 0xF810;  // "%s" stands for the help file's name

// The module's text of `id`, else the built-in English one (empty for other ids).
[[nodiscard]] std::string FrameworkString(int id);

}  // namespace bmx::ui
