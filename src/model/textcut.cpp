#include "textcut.h"
#include "utf.h"

std::wstring ShownText(std::wstring_view text, std::size_t max) {
  if (text.size() <= max) return std::wstring(text);
  std::size_t keep = max - 1;
  // Never half a surrogate pair: the high half would stand alone before the mark.
  if (IsHighSurrogate(text[keep - 1]) && IsLowSurrogate(text[keep])) --keep;
  std::wstring shown(text.substr(0, keep));
  shown += kCutMark;
  return shown;
}
