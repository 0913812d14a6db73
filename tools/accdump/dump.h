// accdump's logic, apart from its entry point so the tests can run it in-process: the tree
// sink that reads out each node as the walk adds it, the text and JSON forms, the command
// line, the search for the target window and the run that ties them together.
#pragma once

#include "acctree.h"
#include "memtree.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Exit codes, for scripts.
enum TDumpExit : int {
  kDumpOk = 0,
  kDumpFailed = 1,         // an error beneath the dump (exhausted memory, say)
  kDumpNoWindow = 2,       // nothing matched what was looked for
  kDumpNoClientObject = 3, // the window answered no accessible object
  kDumpTargetEnded = 4,    // the target went away during the dump; the dump so far is printed
  kDumpUsage = 64,         // bad arguments
};

// What DescribeAccObject gave for one node. Present is false for a child that refused
// IAccessible (nothing to ask) and for nodes added after the target had gone.
struct TDumpReadout {
  bool Present = false;
  std::wstring Role, State, DefAction;
  bool HasRoleNumber = false, HasStateNumber = false;
  LONG RoleNumber = 0, StateNumber = 0;
};

struct TDumpNodeInfo {
  LONG ChildId = CHILDID_SELF;
  TDumpReadout Readout;
  bool AfterEnd = false;  // added once the target was known to be gone
};

// The dump's own tree view: a TMemTree that reads out each node as the walk adds it, from
// the object and child id the walk itself used for it, so the walk makes no extra calls.
class TDumpTree : public TMemTree {
public:
  // alive is asked before and after each readout; a node it finds the target gone for,
  // and every later one, is marked AfterEnd and not read out.
  explicit TDumpTree(std::function<bool()> alive = nullptr) : alive_(std::move(alive)) {}

  void Clear() override;
  TTreeNode AddChild(TTreeNode parent, std::wstring_view text,
                     const std::optional<TAccLocation>& data,
                     const TAccNodeSource& source) override;

  const TDumpNodeInfo& Info(std::size_t index) const { return info_[index]; }
  // True once a node was added after the target had gone.
  bool SawEnd() const { return sawEnd_; }

private:
  std::function<bool()> alive_;
  std::vector<TDumpNodeInfo> info_;  // by node index
  bool sawEnd_ = false;
};

// The window a dump is of, as the header shows it.
struct TDumpWindow {
  HWND Hwnd = nullptr;
  std::wstring Class;
  std::wstring Title;
};

// How the dump ended: Incomplete is empty for a whole tree, else why it is partial.
struct TDumpStatus {
  std::wstring Incomplete;
};

inline constexpr int kDumpAllDepths = -1;

// maxDepth counts levels of nodes (1: the top-level nodes only); kDumpAllDepths for all.
// Nodes added after the target ended are left out. Both return UTF-8.
std::string FormatDumpJson(const TDumpTree& tree, const TDumpWindow& window,
                           const TDumpStatus& status, int maxDepth = kDumpAllDepths);
std::string FormatDumpText(const TDumpTree& tree, const TDumpWindow& window,
                           const TDumpStatus& status, int maxDepth = kDumpAllDepths);

// A JSON string literal (quotes included) in UTF-8: control characters and lone
// surrogates escaped as \uXXXX, every other character as itself.
std::string JsonString(std::wstring_view text);
// The text form of a name: OneLineText (control characters and lone surrogates made
// visible as \n, \t, \r or \uXXXX, so one node stays one line) in UTF-8.
std::string VisibleText(std::wstring_view text);

struct TDumpOptions {
  bool Help = false;
  bool ByClass = false, ByTitle = false, ByHwnd = false, ByPoint = false;
  std::wstring Class, Title;
  HWND Hwnd = nullptr;
  POINT Point = {0, 0};
  bool Json = false;
  int Depth = kDumpAllDepths;
};

// False with a message for arguments that make no dump (the usage follows it).
bool ParseDumpArgs(const std::vector<std::wstring>& args, TDumpOptions& options,
                   std::wstring& error);
extern const wchar_t kDumpUsageText[];

// What a run prints: Out to stdout (UTF-8), Err to stderr, and its exit code.
struct TDumpRun {
  int Code = kDumpOk;
  std::string Out;
  std::wstring Err;
};

// The window the options name, or null with a message naming what was looked for.
HWND FindDumpTarget(const TDumpOptions& options, std::wstring& error);
// Walks the window and formats its tree. Needs COM on the thread.
TDumpRun DumpWindow(HWND wnd, const TDumpOptions& options);
// Everything wmain does but writing: help, usage, the search and the dump.
TDumpRun RunDump(const std::vector<std::wstring>& args);
