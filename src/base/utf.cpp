/*
 * Converts between UTF-16 and UTF-8, putting U+FFFD where the input is ill-formed instead of
 * failing. One strict decoder serves both the conversion to UTF-16 and the validity check, so
 * bytes that pass the check convert without replacements. Exception texts use that check to choose
 * between UTF-8 and the system's ANSI code page.
 */
#include "utf.h"

#include <windows.h>

namespace {

// The length of the well-formed sequence at the start of bytes and its code point; 0 when
// ill-formed, with skip the bytes that make its longest valid beginning (at least 1).
std::size_t DecodeOne(std::string_view bytes, char32_t& c, std::size_t& skip) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = b(0);
  skip = 1;
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    c = lead & 0x0F;
    // A second byte below A0 would make an overlong form: E0 80 80 would spell U+0000 in three
    // bytes.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < n; ++i) {
    if (i >= bytes.size()) return 0;
    const unsigned char next = b(i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    c = (c << 6) | (next & 0x3F);
    // Counts only the bytes that fit so far: E2 82 41 fails at 41 with skip 2, so Utf16 writes one
    // U+FFFD and then reads 41 as a letter.
    skip = i + 1;
  }
  return n;
}

}  // namespace

// Does no checking of its own: a surrogate value would come out as three bytes that DecodeOne
// rejects, so it must be replaced beforehand.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCodePoint(text, [&out](char32_t c, bool lone) { AppendUtf8(out, lone ? 0xFFFD : c); });
  return out;
}

std::wstring Utf16(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t c = 0;
    std::size_t skip = 0;
    const std::size_t n = DecodeOne(bytes, c, skip);
    if (n == 0) {
      out += L'\xFFFD';
      bytes.remove_prefix(skip);
      continue;
    }
    if (c >= 0x10000) {
      // For U+1F600 the subtraction leaves 0xF600: its upper bits give 0xD83D, its low ten bits
      // 0xDE00.
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
    bytes.remove_prefix(n);
  }
  return out;
}

bool IsUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    char32_t c = 0;
    std::size_t skip = 0;
    const std::size_t n = DecodeOne(bytes, c, skip);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::wstring ExceptionMessage(const char* what) {
  if (!what || !*what) return std::wstring();
  const std::string_view bytes(what);
  if (IsUtf8(bytes)) return Utf16(bytes);
  const int size = static_cast<int>(bytes.size());
  // This call only measures. The size is passed explicitly, so n counts no terminating NUL and the
  // string holds just the text.
  const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, text.data(), n);
  return text;
}
