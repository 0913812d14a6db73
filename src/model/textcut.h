// The longest text the window puts into an edit or a tree node. Accessible texts come from
// other programs and may run to megabytes; the controls would spend seconds and hundreds of
// megabytes laying out what nobody reads. Only what is shown is cut: the walk's names and accdump
// keep the whole text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kMaxShownText = 32767;  // UTF-16 units, the ellipsis included
inline constexpr wchar_t kCutMark = L'\u2026';       // "…"

// The text itself, or its start up to a code point boundary followed by "…", at most max
// units in all (max at least 2).
std::wstring ShownText(std::wstring_view text, std::size_t max = kMaxShownText);
