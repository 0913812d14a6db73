// The one pair of conversions between UTF-16 (what the platform and the model speak) and
// UTF-8 (files, pipes, logs, exception texts).
#pragma once

#include <string>
#include <string_view>

// UTF-8 of a UTF-16 text; lone surrogates, which UTF-8 cannot carry, become U+FFFD.
std::string Utf8(std::wstring_view text);
// UTF-16 of UTF-8 bytes; each ill-formed sequence becomes U+FFFD.
std::wstring Utf16(std::string_view bytes);
// True when the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

inline bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Calls f(code point, lone) for each code point of text; a lone surrogate comes as itself
// (0xD800..0xDFFF) with lone set.
template <class F>
void ForEachCodePoint(std::wstring_view text, F&& f) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      f(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00u), false);
      ++i;
    } else {
      f(static_cast<char32_t>(c), IsHighSurrogate(c) || IsLowSurrogate(c));
    }
  }
}

// The text of an exception's what(): our own are UTF-8, a runtime's may be in the ANSI code
// page. Empty for none.
std::wstring ExceptionMessage(const char* what);
