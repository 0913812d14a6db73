#include "agentwire.h"

#include <cstdio>
#include <cstring>

std::wstring AgentPipeName(std::uint32_t high, std::uint32_t low) {
  wchar_t name[64];
  std::swprintf(name, 64, L"\\\\.\\pipe\\accinspect-agent-%08x%08x", high, low);
  return name;
}

void TWireWriter::Begin(TAgentRecord kind) {
  start_ = bytes_.size();
  U32(0);
  U8(static_cast<std::uint8_t>(kind));
}

void TWireWriter::End() {
  const std::uint32_t length = static_cast<std::uint32_t>(bytes_.size() - start_);
  std::memcpy(&bytes_[start_], &length, sizeof length);
}

void TWireWriter::U32(std::uint32_t v) {
  bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void TWireWriter::U64(std::uint64_t v) {
  bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void TWireWriter::Text(std::wstring_view text) {
  U32(static_cast<std::uint32_t>(text.size()));
  bytes_.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

void TWireWriter::Rect(const std::optional<TAccLocation>& rect) {
  U8(rect ? 1 : 0);
  if (!rect) return;
  U32(static_cast<std::uint32_t>(rect->Left));
  U32(static_cast<std::uint32_t>(rect->Top));
  U32(static_cast<std::uint32_t>(rect->Width));
  U32(static_cast<std::uint32_t>(rect->Height));
}

namespace {
// A row's first byte: its outcome, then which of its parts follow. A list's rows mostly
// repeat the row before (its role, its state) and answer S_OK, so those cost a bit each.
constexpr std::uint8_t kOutcomeBits = 3, kHasNumber = 4, kHrFalse = 8, kHrOther = 16, kNumber = 32,
                       kSameText = 64;
}  // namespace

void TWireWriter::Readout(const TDumpReadout& r) {
  U8(r.Present ? 1 : 0);
  if (!r.Present) return;
  // Row by row, so a row added to the table needs nothing here.
  U32(static_cast<std::uint32_t>(r.Rows.size()));
  for (std::size_t i = 0; i < r.Rows.size(); ++i) {
    const TPropRead& v = r.Rows[i];
    std::wstring& last = last_.Rows[i].Text;
    const bool same = v.Text == last;
    std::uint8_t head = static_cast<std::uint8_t>(v.Outcome);
    if (v.HasNumber) head |= kHasNumber;
    if (v.Hr == S_FALSE) head |= kHrFalse;
    if (v.Hr != S_OK && v.Hr != S_FALSE) head |= kHrOther;
    if (v.Number != 0) head |= kNumber;
    if (same) head |= kSameText;
    U8(head);
    if (head & kHrOther) U32(static_cast<std::uint32_t>(v.Hr));
    if (head & kNumber) U32(static_cast<std::uint32_t>(v.Number));
    if (!same) {
      Text(v.Text);
      last = v.Text;
    }
  }
  U8(r.ChildWindow ? 1 : 0);
  if (r.ChildWindow) U64(reinterpret_cast<std::uintptr_t>(r.ChildWindow));
}

bool TWireReader::Take(void* out, std::size_t n) {
  if (bad_ || bytes_.size() - pos_ < n) {
    bad_ = true;
    std::memset(out, 0, n);
    return false;
  }
  std::memcpy(out, bytes_.data() + pos_, n);
  pos_ += n;
  return true;
}

std::uint8_t TWireReader::U8() {
  std::uint8_t v;
  Take(&v, sizeof v);
  return v;
}

std::uint32_t TWireReader::U32() {
  std::uint32_t v;
  Take(&v, sizeof v);
  return v;
}

std::uint64_t TWireReader::U64() {
  std::uint64_t v;
  Take(&v, sizeof v);
  return v;
}

std::wstring TWireReader::Text() {
  const std::uint32_t n = U32();
  if (bad_ || (bytes_.size() - pos_) / sizeof(wchar_t) < n) {
    bad_ = true;
    return std::wstring();
  }
  std::wstring text(n, L'\0');
  Take(text.data(), n * sizeof(wchar_t));
  return text;
}

std::optional<TAccLocation> TWireReader::Rect() {
  if (!U8()) return std::nullopt;
  TAccLocation r;
  r.Left = static_cast<LONG>(U32());
  r.Top = static_cast<LONG>(U32());
  r.Width = static_cast<LONG>(U32());
  r.Height = static_cast<LONG>(U32());
  return r;
}

TDumpReadout TWireReader::Readout(TDumpReadout& last) {
  TDumpReadout r;
  r.Present = U8() != 0;
  if (!r.Present) return r;
  // The version in the first record keeps the rows of both ends the same.
  if (U32() != r.Rows.size()) bad_ = true;
  for (std::size_t i = 0; i < r.Rows.size() && !bad_; ++i) {
    TPropRead& v = r.Rows[i];
    const std::uint8_t head = U8();
    const std::uint8_t outcome = head & kOutcomeBits;
    if (outcome > static_cast<std::uint8_t>(TPropOutcome::Failure)) bad_ = true;
    v.Outcome = static_cast<TPropOutcome>(outcome);
    v.HasNumber = (head & kHasNumber) != 0;
    v.Hr = (head & kHrOther) ? static_cast<HRESULT>(U32()) : (head & kHrFalse) ? S_FALSE : S_OK;
    v.Number = (head & kNumber) ? static_cast<LONG>(U32()) : 0;
    if (head & kSameText) {
      v.Text = last.Rows[i].Text;
    } else {
      v.Text = Text();
      last.Rows[i].Text = v.Text;
    }
  }
  if (U8()) r.ChildWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(U64()));
  return r;
}

void WriteRequest(TWireWriter& w, const TAgentRequest& request) {
  w.U32(request.Version);
  w.U64(request.Hwnd);
  w.U32(static_cast<std::uint32_t>(request.Mode));
}

bool ReadRequest(std::string_view bytes, TAgentRequest& request) {
  TWireReader r(bytes);
  request.Version = r.U32();
  request.Hwnd = r.U64();
  request.Mode = static_cast<TAgentWalkMode>(r.U32());
  return !r.Bad() && request.Version == kAgentWireVersion;
}

std::size_t NextRecord(std::string_view bytes, TAgentRecord& kind, std::string_view& body) {
  constexpr std::size_t kFrame = sizeof(std::uint32_t) + 1;
  if (bytes.size() < kFrame) return 0;
  std::uint32_t length;
  std::memcpy(&length, bytes.data(), sizeof length);
  if (length < kFrame) return static_cast<std::size_t>(-1);  // not ours: the caller stops
  if (bytes.size() < length) return 0;
  kind = static_cast<TAgentRecord>(static_cast<std::uint8_t>(bytes[sizeof length]));
  body = bytes.substr(kFrame, length - kFrame);
  return length;
}

TTreeNode TRecordingTree::AddChild(TTreeNode parent, std::wstring_view text,
                                   const std::optional<TAccLocation>& rect,
                                   const TAccNodeSource& source) {
  SendRoot();
  const TTreeNode node = TDumpTree::AddChild(parent, text, rect, source);
  wire_.Begin(TAgentRecord::Node);
  wire_.U32(IndexOf(parent));
  wire_.Text(text);
  wire_.Rect(rect);
  wire_.U32(static_cast<std::uint32_t>(source.ChildId));
  wire_.Readout(Info(Index(node)).Readout);
  wire_.End();
  Recorded();
  return node;
}

void TRecordingTree::ChildrenRefused(TTreeNode node, LONG count) {
  SendRoot();
  TDumpTree::ChildrenRefused(node, count);
  wire_.Begin(TAgentRecord::Refused);
  wire_.U32(IndexOf(node));
  wire_.U32(static_cast<std::uint32_t>(count));
  wire_.End();
  Recorded();
}

void TRecordingTree::ListingBegins(TTreeNode node) {
  SendRoot();
  TDumpTree::ListingBegins(node);
  wire_.Begin(TAgentRecord::Listing);
  wire_.U32(IndexOf(node));
  wire_.End();
  Recorded();
}

void TRecordingTree::ChildCountFailed(TTreeNode node, HRESULT hr) {
  SendRoot();
  const std::size_t index = node ? Index(node) : npos;
  TDumpTree::ChildCountFailed(node, hr);
  // Only a failure the dump keeps is sent; a child window walked into sent its nodes.
  if (hr == S_OK || InfoOf(index).CountHr != hr) return;
  wire_.Begin(TAgentRecord::CountFailed);
  wire_.U32(IndexOf(node));
  wire_.U32(static_cast<std::uint32_t>(hr));
  wire_.End();
  Recorded();
}

void TRecordingTree::ChildrenCut(TTreeNode node, TAccCut why) {
  SendRoot();
  TDumpTree::ChildrenCut(node, why);
  wire_.Begin(TAgentRecord::Cut);
  wire_.U32(IndexOf(node));
  wire_.U32(static_cast<std::uint32_t>(why));
  wire_.End();
  Recorded();
}

void TRecordingTree::SendRoot() {
  if (rootSent_ || !HasRoot()) return;
  rootSent_ = true;
  wire_.Begin(TAgentRecord::Root);
  wire_.Text(RootName());
  wire_.Rect(RootRect());
  wire_.Readout(RootInfo().Readout);
  wire_.End();
  Recorded();
}
