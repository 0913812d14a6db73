// What accdump and its agent inside the target say to each other through the agent's pipe:
// one request from accdump, then the walk as records, each the tree event the dump's walk
// made in the target with what it read, so accdump replays them into its own tree and every
// command prints what the walk across processes prints. Records are framed by their length
// and carry the wire's version in the first one, so a stale agent is told, not misread.
#pragma once

#include "session.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::uint32_t kAgentWireVersion = 2;

// The registered message that asks the agent's hook for a walk: wParam and lParam carry the
// pipe's random name.
inline constexpr wchar_t kAgentMessageName[] = L"accinspect.agent.walk.1";
std::wstring AgentPipeName(std::uint32_t high, std::uint32_t low);

// Window: the dump's walk, every event sent. Bare: the same walk into a tree of its own,
// nothing sent but its end: the floor the benchmark holds the whole against.
enum class TAgentWalkMode : std::uint32_t { Window = 0, Bare = 1 };

struct TAgentRequest {
  std::uint32_t Version = kAgentWireVersion;
  std::uint64_t Hwnd = 0;
  TAgentWalkMode Mode = TAgentWalkMode::Window;
};

enum class TAgentRecord : std::uint8_t {
  Hello = 1,        // version, the agent's process; first
  Refusal = 2,      // the agent will not walk here (text says why); last
  Root = 3,         // the client object: name, rect, readout
  Node = 4,         // parent index (or none), text, rect, child id, readout
  Refused = 5,      // node index (or none: the client object), count
  Listing = 6,      // node index (or none)
  CountFailed = 7,  // node index (or none), hr
  End = 8,          // the walk's result, its time in the target (us); last
  Fault = 9,        // a fault in the target was caught (text); last
  NoClient = 10,    // the window gives no client object; last
  Cut = 11,         // node index, why the walk's rules left its children unlisted (TAccCut)
};

inline constexpr std::uint32_t kWireNone = 0xFFFFFFFFu;

// Appends records; Take hands the bytes on.
class TWireWriter {
public:
  void Begin(TAgentRecord kind);
  void End();  // closes the record Begin opened, writing its length
  void U8(std::uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  void U32(std::uint32_t v);
  void U64(std::uint64_t v);
  void Text(std::wstring_view text);
  void Rect(const std::optional<TAccLocation>& rect);
  // A row's text the last readout had too (a list's roles, states) is sent as a mark.
  void Readout(const TDumpReadout& r);
  std::string& Bytes() { return bytes_; }

private:
  std::string bytes_;
  std::size_t start_ = 0;
  TDumpReadout last_;
};

// Reads one record's fields; any read past its end sets Bad.
class TWireReader {
public:
  explicit TWireReader(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t U8();
  std::uint32_t U32();
  std::uint64_t U64();
  std::wstring Text();
  std::optional<TAccLocation> Rect();
  // last is the readout read before, which the marks refer to; it becomes this one.
  TDumpReadout Readout(TDumpReadout& last);
  bool Bad() const { return bad_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }

private:
  bool Take(void* out, std::size_t n);
  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool bad_ = false;
};

void WriteRequest(TWireWriter& w, const TAgentRequest& request);
bool ReadRequest(std::string_view bytes, TAgentRequest& request);

// The length of the first whole record in bytes (its frame included), or 0 while it is not
// all there; kind and body get the record.
std::size_t NextRecord(std::string_view bytes, TAgentRecord& kind, std::string_view& body);

// The dump's tree, writing each event as a record once the dump's own bookkeeping (the
// readout, a child window walked into) has made it; recorded is told after each.
class TRecordingTree : public TDumpTree {
public:
  TRecordingTree(TWireWriter& wire, std::function<void()> recorded)
      : wire_(wire), recorded_(std::move(recorded)) {}

  TTreeNode AddChild(TTreeNode parent, std::wstring_view text,
                     const std::optional<TAccLocation>& rect,
                     const TAccNodeSource& source) override;
  void ChildrenRefused(TTreeNode node, LONG count) override;
  void ListingBegins(TTreeNode node) override;
  void ChildCountFailed(TTreeNode node, HRESULT hr) override;
  void ChildrenCut(TTreeNode node, TAccCut why) override;
  // The client object's record, once it is read; before any other.
  void SendRoot();

private:
  static std::uint32_t IndexOf(TTreeNode node) {
    return node ? static_cast<std::uint32_t>(Index(node)) : kWireNone;
  }
  void Recorded() {
    if (recorded_) recorded_();
  }
  TWireWriter& wire_;
  std::function<void()> recorded_;
  bool rootSent_ = false;
};
