// The dump's walk, apart from the commands so the tests can run it in-process: the tree
// sink that reads out each node as the walk adds it, the session that streams the output
// as the walk goes, the search for the target window and the walk that ties them together.
#pragma once

#include "acctree.h"
#include "dumpstream.h"
#include "memtree.h"
#include "nodepath.h"

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Exit codes, for scripts.
enum TDumpExit : int {
  kDumpOk = 0,
  kDumpFailed = 1,          // an error beneath the dump (exhausted memory, a failed write)
  kDumpNoWindow = 2,        // nothing matched what was looked for
  kDumpNoClientObject = 3,  // the window answered no accessible object
  kDumpTargetEnded = 4,     // the target went away during the dump; the dump so far is printed
  kDumpNoAnswer = 5,        // the target stopped answering; the dump so far is printed
  kDumpDifferent = 6,       // --compare found differences
  kDumpUsage = 64,          // bad arguments
};

struct TDumpNodeInfo {
  LONG ChildId = CHILDID_SELF;
  int Level = 1;
  std::size_t Position = 0;  // among its parent's children, in the walk's order
  std::size_t Children = 0;  // children added so far
  TDumpReadout Readout;
  bool AfterEnd = false;        // added once the target was known to be gone
  LONG Refused = -1;            // the child count the walk refused, or -1
  HRESULT CountHr = S_OK;       // a child count that failed, or S_OK
  TAccCut Cut = TAccCut::None;  // the walk's rules left its children unlisted
};

class TDumpSession;

// Thrown out of the walk where the session's output could not be written: the walk stops
// before its next call into the target.
struct TDumpWriteFailed : std::exception {
  const char* what() const noexcept override { return "the output could not be written"; }
};

// The dump's own tree view: a TMemTree that reads out each node as the walk adds it, from
// the object and child id the walk itself used for it, so the walk makes no extra calls.
class TDumpTree : public TMemTree {
public:
  // alive is asked before and after each readout; a node it finds the target gone for,
  // and every later one, is marked AfterEnd and not read out. Each node shown is handed
  // to session, if there is one, as soon as it is read.
  explicit TDumpTree(std::function<bool()> alive = nullptr, TDumpSession* session = nullptr)
      : alive_(std::move(alive)), session_(session) {}

  void Clear() override;
  TTreeNode AddChild(TTreeNode parent, std::wstring_view text,
                     const std::optional<TAccLocation>& data,
                     const TAccNodeSource& source) override;
  void ChildrenRefused(TTreeNode node, LONG count) override;
  void ListingBegins(TTreeNode node) override;
  void ChildCountFailed(TTreeNode node, HRESULT hr) override;
  void ChildrenCut(TTreeNode node, TAccCut why) override;
  // Nodes whose children the depth limit cut.
  std::size_t DepthCuts() const { return depthCuts_; }

  // The window's client object, read out before the walk lists its children.
  void AddRoot(IAccessible* client);
  // What the same walk made inside the target (agentinject.h): the bookkeeping and output of
  // AddRoot and AddChild, with the readouts read there. The walk's other events come as
  // they do from the walk.
  void ReplayRoot(std::wstring name, const std::optional<TAccLocation>& rect, TDumpReadout readout);
  TTreeNode ReplayNode(TTreeNode parent, std::wstring_view text,
                       const std::optional<TAccLocation>& rect, LONG childId, TDumpReadout readout);
  static TTreeNode NodeOf(std::size_t index) { return Handle(index); }
  bool HasRoot() const { return hasRoot_; }
  const TDumpNodeInfo& RootInfo() const { return root_; }
  const std::wstring& RootName() const { return rootName_; }
  const std::optional<TAccLocation>& RootRect() const { return rootRect_; }
  // Index npos stands for the root in these two.
  const std::wstring& NameOf(std::size_t index) const {
    return index == npos ? rootName_ : Nodes()[index].Text;
  }
  const TDumpNodeInfo& InfoOf(std::size_t index) const {
    return index == npos ? root_ : info_[index];
  }
  const TDumpNodeInfo& Info(std::size_t index) const { return info_[index]; }
  // The refused count of the window's client object, or -1.
  LONG TopRefused() const { return topRefused_; }
  // True once a node was added after the target had gone.
  bool SawEnd() const { return sawEnd_; }
  // The path of the top-level node when the tree holds one element's subtree rather than
  // the whole window; empty for a whole window.
  TAccPath PathBase;

private:
  TTreeNode Place(TTreeNode parent, std::wstring_view text, const std::optional<TAccLocation>& data,
                  const TAccNodeSource& source, TDumpNodeInfo info);
  std::function<bool()> alive_;
  TDumpSession* session_;
  std::vector<TDumpNodeInfo> info_;  // by node index
  LONG topRefused_ = -1;
  std::size_t topCount_ = 0;
  std::size_t depthCuts_ = 0;
  bool sawEnd_ = false;
  bool hasRoot_ = false;
  TDumpNodeInfo root_;
  std::wstring rootName_;
  std::optional<TAccLocation> rootRect_;
};

// The path of a node of a dump tree (its PathBase for the top-level node, if set).
TAccPath DumpNodePath(const TDumpTree& tree, std::size_t index);
std::string DumpNodePathText(const TDumpTree& tree, std::size_t index);

// The rows the readout asks (Source Read), each once; with name, the name too, its text
// as the readout shows it (the walk's own otherwise, which is not asked again).
TDumpReadout ReadDumpReadout(IAccessible* acc, LONG childId, std::wstring* name = nullptr);

// One node as the dump shows it, for lines and objects made of single nodes (npos: the root).
TDumpNodeView DumpNodeView(const TDumpTree& tree, std::size_t index, bool withPath = true);

// The dump's walk of the window: its client object as the root, then the walk's tree.
TAccWalkResult WalkDumpTree(HWND wnd, TDumpTree& tree, TAccWalkHost& host);

// What walks the window: BuildAccTree by default; a command may walk only a part of it.
using TDumpWalker = std::function<TAccWalkResult(HWND wnd, TDumpTree& tree, TAccWalkHost& host)>;
// A walk made inside the target (agentinject.h, which lies above the session): where it
// cannot be made it notes why and walks across, the walk across processes.
using TInsideWalk = TAccWalkResult (*)(HWND wnd, TDumpTree& tree, TAccWalkHost& host,
                                       const TDumpWalker& across,
                                       const std::function<void(const std::wstring&)>& note);

struct TDumpOptions {
  bool ByClass = false, ByTitle = false, ByHwnd = false, ByPoint = false;
  std::wstring Class, Title;
  HWND Hwnd = nullptr;
  POINT Point = {0, 0};
  bool Json = false;
  int Depth = kDumpAllDepths;
  double Timeout = 20;                 // seconds one call into the target may take; 0: no limit
  bool Paths = false;                  // the text form starts each line with the node's path
  TInsideWalk WalkInside = nullptr;    // --in-process: the walk inside the target to try
  std::wstring Command = L"the dump";  // what the messages say ran: "--set-value"
};

// Where a session's bytes go; called under the session's lock.
class TDumpSink {
public:
  virtual ~TDumpSink() = default;
  // False when they could not be written: the dump stops.
  virtual bool Write(std::string_view bytes) = 0;
};

class TDumpStringSink : public TDumpSink {
public:
  bool Write(std::string_view bytes) override {
    text_.append(bytes);
    return true;
  }
  std::string& Text() { return text_; }

private:
  std::string text_;
};

struct TDumpCounts {
  std::size_t Objects = 0;  // the client object and the nodes of objects (child id 0)
  std::size_t Nodes = 0;    // all nodes shown, simple elements included
};

// One dump as it runs: its output made node by node, shared by the thread that walks
// (which adds nodes and writes once much is ready) and a thread that watches it (which
// writes what is ready at its own pace and may end the dump where it stands). Every
// member may be called from either thread.
class TDumpSession {
public:
  TDumpSession(const TDumpOptions& options, TDumpSink& sink)
      : stream_(options.Json, options.Depth, options.Paths), sink_(sink) {}
  TDumpSession(const TDumpSession&) = delete;
  TDumpSession& operator=(const TDumpSession&) = delete;

  // ---- the walk's side ----
  void Begin(const TDumpWindow& window);
  void NodeAdded(const TDumpTree& tree, std::size_t index);
  void Refused(int level, LONG count);
  void RootAdded(const TDumpTree& tree);
  void CountFailed(int level, HRESULT hr);
  void Cut(int level, TAccCut why);
  // A readout of a node at level begins or ends (where a stall inside it is marked).
  void ReadoutBegins(int level, std::wstring_view name);
  void ReadoutEnds();
  // The walk begins to list the children of the node at level (0: the client object's).
  void ListingBegins(int level);
  // Ends the output; false when it could not be written.
  bool Finish(const TDumpStatus& status);
  // Messages for stderr, shown after the output.
  void Message(const std::wstring& text);

  // ---- either side ----
  // Writes what is ready; false once a write failed (and every later call).
  bool Flush();
  bool WriteFailed() const { return writeFailed_; }
  TDumpCounts Counts() const;
  std::wstring Messages() const;
  // Ends the output at once where the walk stands, unless it finished or still() (asked
  // under the lock) says the call is over: call is the call into the target that gave no
  // answer, marked in the output. The walk's later nodes are dropped. True when it did.
  bool Abandon(const std::wstring& call, const TDumpStatus& status,
               const std::function<bool()>& still);

private:
  bool FlushLocked();
  mutable std::mutex lock_;
  TDumpStream stream_;
  TDumpSink& sink_;
  std::atomic<bool> writeFailed_{false};
  bool abandoned_ = false;
  TDumpCounts counts_;
  int readingLevel_ = 0;  // level of the node being read out, or 0
  std::wstring readingName_;
  int lastLevel_ = 0;     // level of the last node added
  int listingLevel_ = 0;  // level of the node whose children the walk lists, as far as known
  std::wstring messages_;
};

// Why a dump is incomplete where the walk ended by its rules but its depth limit cut nodes'
// children: "cut: depth 1000 (1 node's children not listed)". A reader tells it from a
// dump that stopped short by its start.
inline constexpr wchar_t kDumpCutPrefix[] = L"cut: ";
std::wstring DumpCutText(std::size_t nodes);

// Why a dump stopped where a call into the target outlasted the timeout.
std::wstring DumpNoAnswerText(const std::wstring& call, double timeout);

// What a run prints: Out to stdout (UTF-8), Err to stderr, and its exit code.
struct TDumpRun {
  int Code = kDumpOk;
  std::string Out;
  std::wstring Err;
};

// The window the options name, or null with a message naming what was looked for. hint
// gets a line for stderr where the window found is likely not the one meant.
HWND FindDumpTarget(const TDumpOptions& options, std::wstring& error, std::wstring* hint = nullptr);
// The window as a dump's header shows it.
TDumpWindow DescribeDumpWindow(HWND wnd);

// What a command other than the plain dump asks of the walk: its own walker, and a look
// at the tree once it is walked (before the output is finished).
struct TDumpWalkHooks {
  TDumpWalker Walker;
  std::function<void(const TDumpTree& tree)> Walked;
  TDumpStatus* Status = nullptr;  // gets how the walk ended
};

// Walks the window into the session and returns the exit code. Needs COM on the thread.
int DumpWindow(HWND wnd, const TDumpOptions& options, TDumpSession& session,
               const TDumpWalkHooks* hooks = nullptr);
// The same with the output kept in memory.
TDumpRun DumpWindow(HWND wnd, const TDumpOptions& options);
