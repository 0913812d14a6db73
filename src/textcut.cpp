#include "textcut.h"

std::wstring ShownText(std::wstring_view text) {
  if (text.size() <= kMaxShownText) return std::wstring(text);
  std::size_t keep = kMaxShownText - 1;
  // Never half a surrogate pair: the high half would stand alone before the mark.
  const wchar_t last = text[keep - 1], next = text[keep];
  if (last >= 0xD800 && last <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) --keep;
  std::wstring shown(text.substr(0, keep));
  shown += kCutMark;
  return shown;
}
