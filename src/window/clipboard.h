// Text onto the clipboard, as CF_UNICODETEXT.
#pragma once

#include <windows.h>

#include <string_view>

// Replaces what the clipboard holds with text. False when the clipboard could not be had
// (another program kept it open through a few tries) or would not take the text; throws
// std::bad_alloc when there is no memory for it.
bool PutClipboardText(HWND owner, std::wstring_view text);
