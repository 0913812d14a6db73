// Reading accdump's own JSON back, in pieces: a file read a block at a time (UTF-8 with or
// without its byte-order mark, or UTF-16 with one) and a reader that takes it value by value,
// so a dump of any size is compared without ever being held whole. Strings come back as the
// UTF-16 the dump was made of: a \uD800 escape with no partner is that one unit, as the
// writer wrote it, so every text a target gave returns exact.
#pragma once

#include <windows.h>

#include "handles.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A JSON value held whole: what a node's members are (its children apart).
struct TJsonValue {
  enum Kind { Null, Bool, Number, String, Array, Object } What = Null;
  bool B = false;
  bool Integer = false;  // Number: written without fraction or exponent, and fits 64 bits
  long long Int = 0;     // Number, Integer
  std::wstring Str;      // String
  std::vector<TJsonValue> Items;
  std::vector<std::pair<std::string, TJsonValue>> Members;  // Object, in the file's order
  const TJsonValue* Member(const char* key) const;
};

// The bytes of a file as UTF-8, whatever of the encodings taken it is in.
class TJsonInput {
public:
  // False with a message: it cannot be opened, is larger than limit, or is in an encoding
  // not taken (named).
  bool Open(const std::wstring& path, std::uint64_t limit, std::wstring& error);
  // The next byte, or -1 at the end (or at a read error, kept in Error).
  int Next() {
    if (at_ == buf_.size() && !Fill()) return -1;
    return static_cast<unsigned char>(buf_[at_++]);
  }
  int Peek() {
    if (at_ == buf_.size() && !Fill()) return -1;
    return static_cast<unsigned char>(buf_[at_]);
  }
  // Where the byte last taken sits in the file.
  std::uint64_t Offset() const;
  const std::wstring& Error() const { return error_; }
  const char* Encoding() const { return utf16_ ? (bigEndian_ ? "UTF-16BE" : "UTF-16LE") : "UTF-8"; }
  // For tests: the bytes of a file already in memory.
  bool OpenBytes(std::string bytes, std::wstring& error);

private:
  bool Start(std::wstring& error);
  bool Fill();
  bool ReadRaw(std::string& raw);
  FileHandle file_;
  std::string memory_;  // OpenBytes: the whole input, taken as the first block
  bool fromMemory_ = false;
  std::string buf_;  // UTF-8
  std::size_t at_ = 0;
  std::uint64_t rawOffset_ = 0;   // where buf_'s block starts in the file
  std::string rawBlock_;          // UTF-16: the block buf_ was made from
  std::string carry_;             // raw bytes left from the block before (half a unit or pair)
  std::uint64_t readOffset_ = 0;  // bytes of the file read so far
  bool utf16_ = false, bigEndian_ = false;
  bool eof_ = false;
  std::wstring error_;
};

// A pull reader of one JSON document. Every method returns false with Error() set once
// the input is no JSON; Error names the fault and where it is ("at byte N").
class TJsonReader {
public:
  TJsonReader(TJsonInput& in, int maxDepth) : in_(in), maxDepth_(maxDepth) {}

  // The next thing there is: '{', '[', '"', 't', 'f', 'n', a digit or '-'; '}' and ']'
  // for an end; 0 at the end of the input.
  bool PeekKind(char& kind);
  bool BeginObject();  // '{'
  bool BeginArray();   // '['
  // Inside an object: its next key, or false in more with the object's '}' taken.
  bool NextKey(std::string& key, bool& more);
  // Inside an array: whether another item follows, or the ']' was taken.
  bool NextItem(bool& more);
  // A whole value of any kind into v.
  bool Value(TJsonValue& v);
  // A whole value skipped.
  bool Skip();
  // Nothing but white space is left.
  bool End();

  const std::wstring& Error() const { return error_; }
  std::uint64_t Offset() const { return in_.Offset(); }

private:
  bool Fail(const std::wstring& what);
  bool FailAt(const std::wstring& what);
  int SkipSpace();
  // Consumes the closer (more = false) or the comma before a further member.
  bool Step(char close, bool& more);
  bool Expect(char c);
  bool String(std::wstring* out);
  bool Number(TJsonValue* out);
  bool Literal(const char* word);
  bool Deeper();
  bool ValueOrSkip(TJsonValue* v);

  TJsonInput& in_;
  int maxDepth_;
  int depth_ = 0;
  // Per open container: whether its first item or member was read.
  std::vector<bool> started_;
  std::wstring error_;
};

// The longest text the reader takes, in UTF-16 units: far beyond any a target answers.
inline constexpr std::size_t kMaxJsonText = std::size_t(1) << 26;
