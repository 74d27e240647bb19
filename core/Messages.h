#pragma once
// The worker's window messages to the main frame and the find bar's and preview's own.

#include "platform/Window.h"

using platform::WM_USER;

inline constexpr platform::UINT WM_RECOVERY_SCAN_DONE = WM_USER + 101;
inline constexpr platform::UINT WM_RECOVERY_SHOW_PAGE = WM_USER + 103;
inline constexpr platform::UINT WM_RECOVERY_CLEAR_PREVIEW = WM_USER + 104;
inline constexpr platform::UINT WM_RECOVERY_PROGRESS = WM_USER + 105;  // wParam 1 start (range lParam), 2 step, 3 end, 4 count
inline constexpr platform::UINT WM_RECOVERY_LOG = WM_USER + 106;       // append theApp.m_strMessage
inline constexpr platform::UINT WM_RECOVERY_RESET = WM_USER + 107;
inline constexpr platform::UINT WM_RECOVERY_COLLECT_SELECTION = WM_USER + 108;
inline constexpr platform::UINT WM_FIND_NEXT = WM_USER + 110;
inline constexpr platform::UINT WM_PREVIEW_TAB_CHANGED = WM_USER + 111;
inline constexpr platform::UINT WM_RECOVERY_SHOW_TEXT = WM_USER + 112;
inline constexpr platform::UINT WM_RECOVERY_ITEM_SAVED = WM_USER + 113;
inline constexpr platform::UINT WM_FIND_RESET = WM_USER + 114;
inline constexpr platform::UINT WM_FIND_PREVIOUS = WM_USER + 115;
inline constexpr platform::UINT WM_RECOVERY_ENABLE_FIND = WM_USER + 116;
inline constexpr platform::UINT WM_UPDATE_AVAILABLE = WM_USER + 117;

// WM_RECOVERY_PROGRESS wParam values.
inline constexpr platform::WPARAM kProgressStart = 1;
inline constexpr platform::WPARAM kProgressStep = 2;
inline constexpr platform::WPARAM kProgressEnd = 3;
// lParam: the steps done since the start; the bar stands where that many single steps would leave it.
inline constexpr platform::WPARAM kProgressCount = 4;
