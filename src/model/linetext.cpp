#include "linetext.h"
#include "utf.h"

namespace {

// C0, DEL and C1: what a terminal may take for something else.
bool IsControl(wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void AppendEscape(std::wstring& out, wchar_t unit) {
  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  const unsigned u = static_cast<unsigned>(unit) & 0xFFFF;
  out += L"\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xF];
}

std::wstring LineText(std::wstring_view text, bool backslashes) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      out += c;
      out += text[++i];
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendEscape(out, c);
    } else if (c == L'\\' && backslashes) {
      out += L"\\\\";
    } else if (c == L'\n') {
      out += L"\\n";
    } else if (c == L'\r') {
      out += L"\\r";
    } else if (c == L'\t') {
      out += L"\\t";
    } else if (IsControl(c)) {
      AppendEscape(out, c);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::wstring OneLineText(std::wstring_view text) { return LineText(text, false); }

std::wstring EscapedLineText(std::wstring_view text) { return LineText(text, true); }
