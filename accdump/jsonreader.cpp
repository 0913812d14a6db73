#include "jsonreader.h"

#include "dumpio.h"
#include "utf.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Read a block at a time: large enough that the system's calls cost nothing beside the
// parsing, small enough to stay out of the way of the tree being compared.
constexpr DWORD kBlock = 1 << 20;

std::wstring Hex2(unsigned b) {
  wchar_t buf[8];
  std::swprintf(buf, 8, L"0x%02X", b & 0xFF);
  return buf;
}

// UTF-8 bytes a lead byte starts, 0 for none.
int Utf8Length(unsigned char b) {
  return b < 0x80                 ? 1
         : b >= 0xC2 && b <= 0xDF ? 2
         : b >= 0xE0 && b <= 0xEF ? 3
         : b >= 0xF0 && b <= 0xF4 ? 4
                                  : 0;
}

}  // namespace

const TJsonValue* TJsonValue::Member(const char* key) const {
  if (What != Object) return nullptr;
  for (const auto& m : Members)
    if (m.first == key) return &m.second;
  return nullptr;
}

// ---- the input ----

bool TJsonInput::Open(const std::wstring& path, std::uint64_t limit, std::wstring& error) {
  file_.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                          nullptr));
  if (!file_) {
    error = L"cannot be opened: " + SystemErrorText(GetLastError());
    return false;
  }
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file_.Get(), &size) || static_cast<std::uint64_t>(size.QuadPart) > limit) {
    error = L"is larger than any dump (" + std::to_wstring(limit >> 20) + L" MiB)";
    return false;
  }
  return Start(error);
}

bool TJsonInput::OpenBytes(std::string bytes, std::wstring& error) {
  memory_ = std::move(bytes);
  fromMemory_ = true;
  return Start(error);
}

bool TJsonInput::ReadRaw(std::string& raw) {
  raw.clear();
  if (fromMemory_) {
    raw.swap(memory_);
    return true;
  }
  raw.resize(kBlock);
  DWORD got = 0;
  if (!ReadFile(file_.Get(), raw.data(), kBlock, &got, nullptr)) {
    error_ = L"could not be read to its end";
    raw.clear();
    return false;
  }
  raw.resize(got);
  return true;
}

bool TJsonInput::Start(std::wstring& error) {
  std::string raw;
  if (!ReadRaw(raw)) {
    error = error_;
    return false;
  }
  readOffset_ = raw.size();
  if (raw.empty()) {
    error = L"the file is empty";
    return false;
  }
  const auto starts = [&raw](const char* bom, std::size_t n) {
    return raw.size() >= n && raw.compare(0, n, bom, n) == 0;
  };
  std::size_t skip = 0;
  if (starts("\x00\x00\xFE\xFF", 4) || starts("\xFF\xFE\x00\x00", 4)) {
    error = std::wstring(L"is in ") + (raw[0] ? L"UTF-32LE" : L"UTF-32BE") +
            L" (by its byte-order mark); a dump is read in UTF-8 or UTF-16";
    return false;
  }
  if (starts("\xEF\xBB\xBF", 3)) {
    skip = 3;
  } else if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2)) {
    utf16_ = true;
    bigEndian_ = raw[0] == '\xFE';
    skip = 2;
  } else if (raw.size() >= 2 && (raw[0] == 0) != (raw[1] == 0)) {
    // '{' and a NUL: UTF-16 that does not say which order its bytes are in.
    error = std::wstring(L"looks like ") + (raw[1] == 0 ? L"UTF-16LE" : L"UTF-16BE") +
            L" without a byte-order mark; a dump is read in UTF-8, or in UTF-16 with its mark";
    return false;
  }
  raw.erase(0, skip);
  rawOffset_ = skip;
  if (!utf16_) {
    buf_.swap(raw);
    return true;
  }
  carry_.swap(raw);
  if (!Fill() && !error_.empty()) {
    error = error_;
    return false;
  }
  return true;
}

bool TJsonInput::Fill() {
  if (!error_.empty()) return false;
  if (!utf16_) {
    if (eof_) return false;
    rawOffset_ += buf_.size();
    if (!ReadRaw(buf_)) return false;
    at_ = 0;
    readOffset_ += buf_.size();
    if (buf_.empty()) eof_ = true;
    return !buf_.empty();
  }
  // UTF-16: each block turned into UTF-8, what ends it in the middle of a unit or a pair
  // carried into the next.
  for (;;) {
    std::string raw;
    if (!eof_) {
      if (!ReadRaw(raw)) return false;
      readOffset_ += raw.size();
      if (raw.empty()) eof_ = true;
    }
    rawOffset_ += rawBlock_.size();
    rawBlock_ = carry_ + raw;
    carry_.clear();
    buf_.clear();
    at_ = 0;
    std::size_t i = 0;
    const auto unit = [this](std::size_t at) {
      const unsigned char a = static_cast<unsigned char>(rawBlock_[at]);
      const unsigned char b = static_cast<unsigned char>(rawBlock_[at + 1]);
      return static_cast<char32_t>(bigEndian_ ? (a << 8) | b : (b << 8) | a);
    };
    for (; i + 1 < rawBlock_.size(); i += 2) {
      char32_t c = unit(i);
      if (c >= 0xD800 && c <= 0xDBFF) {
        if (i + 3 >= rawBlock_.size()) {
          if (!eof_) break;  // its partner is in the next block
        } else {
          const char32_t low = unit(i + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            AppendUtf8(buf_, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
            continue;
          }
        }
      }
      if (c >= 0xD800 && c <= 0xDFFF) {
        error_ =
            L"is not valid UTF-16: a lone surrogate at byte " + std::to_wstring(rawOffset_ + i);
        return false;
      }
      AppendUtf8(buf_, c);
    }
    carry_ = rawBlock_.substr(i);
    rawBlock_.resize(i);
    if (!buf_.empty()) return true;
    if (eof_) {
      if (!carry_.empty()) {
        error_ = L"is not valid UTF-16: it ends in the middle of a unit";
        return false;
      }
      return false;
    }
  }
}

std::uint64_t TJsonInput::Offset() const {
  const std::size_t taken = at_ > 0 ? at_ - 1 : 0;
  if (!utf16_) return rawOffset_ + taken;
  // The UTF-16 units the UTF-8 bytes before it came from.
  std::uint64_t units = 0;
  for (std::size_t i = 0; i < taken && i < buf_.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(buf_[i]);
    if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
  }
  return rawOffset_ + 2 * units;
}

// ---- the reader ----

bool TJsonReader::Fail(const std::wstring& what) {
  if (error_.empty()) error_ = what;
  return false;
}

bool TJsonReader::FailAt(const std::wstring& what) {
  if (!in_.Error().empty()) return Fail(in_.Error());
  return Fail(L"not a JSON document (" + what + L" at byte " + std::to_wstring(in_.Offset()) +
              L")");
}

int TJsonReader::SkipSpace() {
  for (;;) {
    const int c = in_.Peek();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
    in_.Next();
  }
}

// The end of the input where more was due.
#define ACC_TRUNCATED()                                                                        \
  (in_.Error().empty() ? Fail(L"truncated: the file ends inside the JSON document, at byte " + \
                              std::to_wstring(in_.Offset() + 1))                               \
                       : Fail(in_.Error()))

bool TJsonReader::Expect(char c) {
  const int got = in_.Next();
  if (got == c) return true;
  if (got < 0) return ACC_TRUNCATED();
  return FailAt(std::wstring(L"expected '") + static_cast<wchar_t>(c) + L"'");
}

bool TJsonReader::Deeper() {
  if (++depth_ > maxDepth_) return Fail(L"not a JSON document (nesting too deep)");
  return true;
}

bool TJsonReader::PeekKind(char& kind) {
  const int c = SkipSpace();
  if (c < 0) {
    if (!in_.Error().empty()) return Fail(in_.Error());
    kind = 0;
    return true;
  }
  kind = static_cast<char>(c);
  return true;
}

bool TJsonReader::BeginObject() {
  SkipSpace();
  if (!Expect('{') || !Deeper()) return false;
  started_.push_back(false);
  return true;
}

bool TJsonReader::BeginArray() {
  SkipSpace();
  if (!Expect('[') || !Deeper()) return false;
  started_.push_back(false);
  return true;
}

bool TJsonReader::Step(char close, bool& more) {
  const int c = SkipSpace();
  if (c < 0) return ACC_TRUNCATED();
  if (c == close) {
    in_.Next();
    started_.pop_back();
    --depth_;
    more = false;
    return true;
  }
  if (started_.back()) {
    in_.Next();
    if (c != ',')
      return FailAt(std::wstring(L"expected ',' or '") + static_cast<wchar_t>(close) + L"'");
  }
  more = true;
  return true;
}

bool TJsonReader::NextKey(std::string& key, bool& more) {
  if (!Step('}', more)) return false;
  if (!more) return true;
  const int c = SkipSpace();
  if (c != '"') {
    in_.Next();
    return c < 0 ? ACC_TRUNCATED() : FailAt(L"expected a key");
  }
  std::wstring wide;
  if (!String(&wide)) return false;
  key.clear();
  for (wchar_t w : wide) {
    if (w >= 0x80) {
      key += '?';  // no key of a dump is other than ASCII
      continue;
    }
    key += static_cast<char>(w);
  }
  SkipSpace();
  if (!Expect(':')) return false;
  started_.back() = true;
  more = true;
  return true;
}

bool TJsonReader::NextItem(bool& more) {
  if (!Step(']', more)) return false;
  if (more) started_.back() = true;
  return true;
}

bool TJsonReader::Value(TJsonValue& v) { return ValueOrSkip(&v); }
bool TJsonReader::Skip() { return ValueOrSkip(nullptr); }

bool TJsonReader::ValueOrSkip(TJsonValue* v) {
  const int c = SkipSpace();
  if (c < 0) return ACC_TRUNCATED();
  if (v) *v = TJsonValue();
  switch (c) {
  case '{': {
    if (!BeginObject()) return false;
    if (v) v->What = TJsonValue::Object;
    for (;;) {
      std::string key;
      bool more = false;
      if (!NextKey(key, more)) return false;
      if (!more) return true;
      if (v) {
        v->Members.emplace_back(std::move(key), TJsonValue());
        if (!ValueOrSkip(&v->Members.back().second)) return false;
      } else if (!Skip()) {
        return false;
      }
    }
  }
  case '[': {
    if (!BeginArray()) return false;
    if (v) v->What = TJsonValue::Array;
    for (;;) {
      bool more = false;
      if (!NextItem(more)) return false;
      if (!more) return true;
      if (v) {
        v->Items.emplace_back();
        if (!ValueOrSkip(&v->Items.back())) return false;
      } else if (!Skip()) {
        return false;
      }
    }
  }
  case '"':
    if (v) v->What = TJsonValue::String;
    return String(v ? &v->Str : nullptr);
  case 't':
    if (v) {
      v->What = TJsonValue::Bool;
      v->B = true;
    }
    return Literal("true");
  case 'f':
    if (v) v->What = TJsonValue::Bool;
    return Literal("false");
  case 'n': return Literal("null");
  default: break;
  }
  if (c == '-' || (c >= '0' && c <= '9')) return Number(v);
  in_.Next();
  return FailAt(L"invalid literal");
}

bool TJsonReader::Literal(const char* word) {
  for (const char* p = word; *p; ++p) {
    const int c = in_.Next();
    if (c < 0) return ACC_TRUNCATED();
    if (c != *p) return FailAt(L"invalid literal");
  }
  return true;
}

bool TJsonReader::Number(TJsonValue* out) {
  std::string text;
  bool fraction = false;
  const auto digits = [&]() {
    std::size_t n = 0;
    for (int c; (c = in_.Peek()) >= '0' && c <= '9'; ++n) {
      in_.Next();
      if (text.size() < 400) text += static_cast<char>(c);
    }
    return n;
  };
  if (in_.Peek() == '-') text += static_cast<char>(in_.Next());
  const int first = in_.Peek();
  if (first == '0') {
    text += static_cast<char>(in_.Next());
  } else if (digits() == 0) {
    in_.Next();
    return first < 0 ? ACC_TRUNCATED() : FailAt(L"invalid number");
  }
  if (in_.Peek() == '.') {
    fraction = true;
    text += static_cast<char>(in_.Next());
    if (digits() == 0) {
      in_.Next();
      return FailAt(L"invalid number");
    }
  }
  if (in_.Peek() == 'e' || in_.Peek() == 'E') {
    fraction = true;
    text += static_cast<char>(in_.Next());
    if (in_.Peek() == '+' || in_.Peek() == '-') text += static_cast<char>(in_.Next());
    if (digits() == 0) {
      in_.Next();
      return FailAt(L"invalid number");
    }
  }
  if (text.size() >= 400) return FailAt(L"a number of 400 digits or more");
  // Past what a double holds is no number any reader agrees on.
  const double d = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(d))
    return FailAt(L"a number out of range (" + std::wstring(text.begin(), text.end()) + L")");
  if (!out) return true;
  out->What = TJsonValue::Number;
  if (!fraction) {
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    out->Integer = errno != ERANGE;
    out->Int = n;
  }
  return true;
}

bool TJsonReader::String(std::wstring* out) {
  if (!Expect('"')) return false;
  if (out) out->clear();
  const auto put = [out](char32_t c) {
    if (!out) return;
    if (c >= 0x10000) {
      out->push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
      out->push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out->push_back(static_cast<wchar_t>(c));
    }
  };
  for (;;) {
    if (out && out->size() > kMaxJsonText)
      return FailAt(L"a text longer than " + std::to_wstring(kMaxJsonText >> 20) +
                    L" Mi characters, the longest taken,");
    int c = in_.Next();
    if (c < 0) return ACC_TRUNCATED();
    if (c == '"') return true;
    if (c < 0x20)
      return FailAt(L"invalid string: control character U+00" +
                    Hex2(static_cast<unsigned>(c)).substr(2) + L" must be escaped");
    if (c == '\\') {
      c = in_.Next();
      switch (c) {
      case '"': put(U'"'); continue;
      case '\\': put(U'\\'); continue;
      case '/': put(U'/'); continue;
      case 'b': put(U'\b'); continue;
      case 'f': put(U'\f'); continue;
      case 'n': put(U'\n'); continue;
      case 'r': put(U'\r'); continue;
      case 't': put(U'\t'); continue;
      case 'u': {
        unsigned unit = 0;
        for (int i = 0; i < 4; ++i) {
          const int h = in_.Next();
          const int digit = h >= '0' && h <= '9'   ? h - '0'
                            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                   : -1;
          if (h < 0) return ACC_TRUNCATED();
          if (digit < 0) return FailAt(L"invalid string: '\\u' must be followed by 4 hex digits");
          unit = unit * 16 + static_cast<unsigned>(digit);
        }
        // One unit as given: a pair of escapes makes its pair, and a lone surrogate stays
        // the one unit the target answered.
        if (out) out->push_back(static_cast<wchar_t>(unit));
        continue;
      }
      default:
        if (c < 0) return ACC_TRUNCATED();
        return FailAt(L"invalid string: forbidden character after backslash");
      }
    }
    if (c < 0x80) {
      put(static_cast<char32_t>(c));
      continue;
    }
    const int n = Utf8Length(static_cast<unsigned char>(c));
    char32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    bool ok = n > 1;
    for (int i = 1; ok && i < n; ++i) {
      const int b = in_.Peek();
      if (b < 0 || (b & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      in_.Next();
      cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and what lies past U+10FFFF are no UTF-8.
    if (ok && ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
               (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok)
      return Fail(L"is not UTF-8: byte " + Hex2(static_cast<unsigned>(c)) + L" at byte " +
                  std::to_wstring(in_.Offset()) +
                  L" starts no UTF-8 character (a file in a code page of its own); a dump is read "
                  L"in UTF-8, or in UTF-16 with its byte-order mark");
    put(cp);
  }
}

#undef ACC_TRUNCATED

bool TJsonReader::End() {
  const int c = SkipSpace();
  if (c < 0) return in_.Error().empty() || Fail(in_.Error());
  in_.Next();
  return FailAt(L"more after the document");
}
