// A strict JSON reader, for the earlier dumps --compare reads and for the tests that check
// accdump's output: the grammar of RFC 8259 and nothing more (no trailing commas, no
// leading zeros, no raw control characters in strings, no duplicate keys), over input that
// must be well-formed UTF-8. Strings decode to UTF-16, escaped lone surrogates included, so
// a decoded name compares with the walk's text.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One parsed value. Type tells which field carries it; an Object fills Members, an Array Items,
// and a Null none of them. Num keeps the number's own spelling, so a test can compare "32773" as
// text with no rounding.
struct TJson {
  enum Kind { Null, Bool, Number, String, Array, Object } Type = Null;
  bool B = false;
  std::string Num;  // as written
  std::wstring Str;
  std::vector<TJson> Items;
  std::vector<std::pair<std::wstring, TJson>> Members;  // in the order written

  // A linear search that returns null both for an absent key and for a value that is no object,
  // whose Members is empty. The pointer leads into Members, so it holds only while this value
  // lives unchanged.
  const TJson* Get(const std::wstring& key) const {
    for (const auto& m : Members)
      if (m.first == key) return &m.second;
    return nullptr;
  }
};

// Recursive descent with i_ as the next unread byte. A method that cannot go on returns Fail's
// false, which callers hand straight up, so the first failure ends the parse and out may be left
// partly filled.
class TJsonParser {
public:
  // False with a message naming the byte offset where the input stops being JSON; at, if
  // given, gets that offset (the input's size when it ends inside the value).
  static bool Parse(const std::string& text, TJson& out, std::string& error,
                    std::size_t* at = nullptr) {
    TJsonParser p(text);
    if (!p.Ws() || !p.Value(out, 0) || !p.Ws()) {
      error = p.error_;
      if (at) *at = p.at_;
      return false;
    }
    if (p.i_ != text.size()) {
      error = "text after the value at byte " + std::to_string(p.i_);
      return false;
    }
    return true;
  }

private:
  explicit TJsonParser(const std::string& s) : s_(s) {}

  // Keeps only the first message and its offset. It returns false in either case, so callers can
  // write return Fail(...).
  bool Fail(const char* what) {
    if (error_.empty()) {
      error_ = std::string(what) + " at byte " + std::to_string(i_);
      at_ = i_;
    }
    return false;
  }
  // The cast keeps bytes from 0x80 up positive; without it a byte 0xFF could look like the -1 that
  // marks the end of input.
  int Peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
  bool Ws() {
    while (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r') ++i_;
    return true;
  }
  // i_ moves with the comparison, so the error names the first wrong byte: "trux" at the start of
  // the text fails at byte 3.
  bool Literal(const char* word) {
    for (const char* w = word; *w; ++w, ++i_)
      if (Peek() != static_cast<unsigned char>(*w)) return Fail("bad literal");
    return true;
  }

  // A dump of the walk's deepest tree nests about 2,000 levels; past this a hostile file
  // would only spend the stack.
  static constexpr int kMaxNesting = 2100;

  // depth is 0 for the outermost value and one more inside each array or object, so depth 2100
  // still passes and 2101 fails.
  bool Value(TJson& v, int depth) {
    if (depth > kMaxNesting) return Fail("nesting too deep");
    switch (Peek()) {
    case '{': return ObjectValue(v, depth);
    case '[': return ArrayValue(v, depth);
    case '"': v.Type = TJson::String; return StringValue(v.Str);
    case 't':
      v.Type = TJson::Bool;
      v.B = true;
      return Literal("true");
    case 'f':
      v.Type = TJson::Bool;
      v.B = false;
      return Literal("false");
    case 'n': v.Type = TJson::Null; return Literal("null");
    // Anything else lands here, the end of input included, and is refused by NumberValue's check
    // for a digit.
    default: v.Type = TJson::Number; return NumberValue(v.Num);
    }
  }

  bool ObjectValue(TJson& v, int depth) {
    v.Type = TJson::Object;
    ++i_;
    Ws();
    if (Peek() == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      Ws();
      // After a comma the loop comes back here, so a closing brace in place of a key is refused:
      // {"a":1,} fails.
      if (Peek() != '"') return Fail("expected a key");
      std::wstring key;
      if (!StringValue(key)) return false;
      if (v.Get(key)) return Fail("duplicate key");
      Ws();
      if (Peek() != ':') return Fail("expected ':'");
      ++i_;
      Ws();
      TJson member;
      if (!Value(member, depth + 1)) return false;
      v.Members.emplace_back(std::move(key), std::move(member));
      Ws();
      if (Peek() == ',') {
        ++i_;
        continue;
      }
      if (Peek() == '}') {
        ++i_;
        return true;
      }
      return Fail("expected ',' or '}'");
    }
  }

  bool ArrayValue(TJson& v, int depth) {
    v.Type = TJson::Array;
    ++i_;
    Ws();
    if (Peek() == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      Ws();
      TJson item;
      // After a comma a value has to follow. In [1,] the bracket reaches NumberValue and fails
      // there.
      if (!Value(item, depth + 1)) return false;
      v.Items.push_back(std::move(item));
      Ws();
      if (Peek() == ',') {
        ++i_;
        continue;
      }
      if (Peek() == ']') {
        ++i_;
        return true;
      }
      return Fail("expected ',' or ']'");
    }
  }

  bool Digits() {
    if (Peek() < '0' || Peek() > '9') return Fail("expected a digit");
    while (Peek() >= '0' && Peek() <= '9') ++i_;
    return true;
  }

  bool NumberValue(std::string& out) {
    const std::size_t start = i_;
    if (Peek() == '-') ++i_;
    // A zero ends the integer part: 0.5 and -0 pass, 01 does not.
    if (Peek() == '0') {
      ++i_;
      if (Peek() >= '0' && Peek() <= '9') return Fail("leading zero");
    } else if (!Digits()) {
      return false;
    }
    if (Peek() == '.') {
      ++i_;
      if (!Digits()) return false;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++i_;
      if (Peek() == '+' || Peek() == '-') ++i_;
      if (!Digits()) return false;
    }
    out = s_.substr(start, i_ - start);
    return true;
  }

  // Each digit shifts the earlier ones up by four bits, so 20AC gives 0x20AC. On a bad digit i_
  // stays on it for the message.
  bool Hex4(unsigned& u) {
    u = 0;
    for (int k = 0; k < 4; ++k, ++i_) {
      const int c = Peek();
      u <<= 4;
      if (c >= '0' && c <= '9')
        u |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        u |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        u |= static_cast<unsigned>(c - 'A' + 10);
      else
        return Fail("bad \\u escape");
    }
    return true;
  }

  // One UTF-8 sequence, strictly: no overlong forms, no encoded surrogates, nothing past
  // U+10FFFF.
  bool Utf8(char32_t& c) {
    const int b0 = Peek();
    int n = 0;
    if (b0 < 0x80) {
      c = static_cast<char32_t>(b0);
      ++i_;
      return true;
    }
    // 0xC0 and 0xC1 could only begin overlong two-byte forms, so starting at 0xC2 spares that
    // length a check below.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      n = 1;
      c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 2;
      c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 3;
      c = b0 & 0x07;
    } else
      return Fail("invalid UTF-8 lead byte");
    ++i_;
    for (int k = 0; k < n; ++k, ++i_) {
      const int b = Peek();
      // At the end of input Peek gives -1, so a sequence cut short fails here too.
      if (b < 0x80 || b > 0xBF) return Fail("invalid UTF-8 continuation");
      // E2 82 AC goes 0x2, 0x82, 0x20AC, the euro sign.
      c = (c << 6) | static_cast<char32_t>(b & 0x3F);
    }
    if ((n == 2 && c < 0x800) || (n == 3 && c < 0x10000)) return Fail("overlong UTF-8");
    if (c >= 0xD800 && c <= 0xDFFF) return Fail("surrogate encoded in UTF-8");
    if (c > 0x10FFFF) return Fail("UTF-8 past U+10FFFF");
    return true;
  }

  // Expects i_ on the opening quote and appends to out, so the caller passes an empty string.
  bool StringValue(std::wstring& out) {
    ++i_;
    for (;;) {
      const int c = Peek();
      if (c < 0) return Fail("unterminated string");
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return Fail("raw control character in a string");
      if (c == '\\') {
        ++i_;
        const int e = Peek();
        ++i_;
        switch (e) {
        case '"': out += L'"'; break;
        case '\\': out += L'\\'; break;
        case '/': out += L'/'; break;
        case 'b': out += L'\b'; break;
        case 'f': out += L'\f'; break;
        case 'n': out += L'\n'; break;
        case 'r': out += L'\r'; break;
        case 't': out += L'\t'; break;
        case 'u': {
          unsigned u = 0;
          if (!Hex4(u)) return false;
          // Each escape adds one UTF-16 unit unchecked, so a pair written as two escapes joins by
          // itself.
          out += static_cast<wchar_t>(u);
          break;
        }
        // The character was already stepped over; going back makes the message name its offset.
        default: --i_; return Fail("bad escape");
        }
        continue;
      }
      char32_t cp = 0;
      if (!Utf8(cp)) return false;
      if (cp >= 0x10000) {
        // U+1D11E leaves 0xD11E, which splits into 0xD834 and 0xDD1E.
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
      } else {
        out += static_cast<wchar_t>(cp);
      }
    }
  }

  // A reference, so the text has to outlive the parser; Parse keeps its parser local.
  const std::string& s_;
  std::size_t i_ = 0;
  std::string error_;
  std::size_t at_ = 0;
};
