// The text and JSON forms of a dump, made node by node in the walk's order, so the output
// can be written while the walk goes on. Only what the next node may still change is held
// back: with --depth, the line of a node at the last level shown (its "+N not shown"), and
// in JSON the closing of the nodes that are still open.
#pragma once

#include "acctree.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kDumpAllDepths = -1;

// What DescribeAccObject gave for one node. Present is false for a child that refused
// IAccessible (nothing to ask) and for nodes added after the target had gone.
struct TDumpReadout {
  bool Present = false;
  std::wstring Role, State, DefAction;
  bool HasRoleNumber = false, HasStateNumber = false;
  LONG RoleNumber = 0, StateNumber = 0;
};

// The window a dump is of, as the header shows it.
struct TDumpWindow {
  HWND Hwnd = nullptr;
  std::wstring Class;
  std::wstring Title;
  RECT Client = {};  // the client area in screen pixels, what rectangles are relative to
};

// How the dump ended: Incomplete is empty for a whole tree, else why it is partial.
struct TDumpStatus {
  std::wstring Incomplete;
};

// One node as the dump shows it.
struct TDumpNodeView {
  int Level = 1;  // 1: a top-level node
  std::wstring_view Name;
  const TDumpReadout* Readout = nullptr;
  LONG ChildId = CHILDID_SELF;
  const TAccLocation* Rect = nullptr;
  std::string Path;  // "2/0/5" (paths.h)
};

class TDumpStream {
public:
  // maxDepth counts levels of nodes (1: the top-level nodes only); kDumpAllDepths for all.
  // paths: the text form starts each line with the node's path.
  TDumpStream(bool json, int maxDepth, bool paths = false)
      : json_(json), maxDepth_(maxDepth), paths_(paths) {}

  // The header is written with the first thing after it, so a window that gives no
  // accessible object gets no output at all.
  void Header(const TDumpWindow& window);
  // The next node shown, depth first: its parent is the last node given one level up.
  void Node(const TDumpNodeView& node);
  // The node at level (0: the window's client object) got no children because its
  // count was refused; level is that of the last node given or above.
  void Refused(int level, LONG count);
  // The walk stopped inside the list of children of the node at level (0: the top
  // level); what says where, for the mark in the output.
  void Stalled(int level, const std::wstring& what);
  // Closes what is open and ends the document.
  void Finish(const TDumpStatus& status);

  // The bytes made so far and not yet taken; the caller writes them.
  std::string& Ready() { return ready_; }
  bool Finished() const { return finished_; }

private:
  struct Open {
    int Level = 0;
    std::size_t Children = 0;  // shown children (and, past the last level, counted ones)
    LONG Refused = -1;         // the refused count, or -1
    std::wstring Stall;        // where the walk stopped inside this node's list
    std::string Held;          // text: the line of a node at the last level shown
  };
  bool Shows(int level) const { return maxDepth_ == kDumpAllDepths || level <= maxDepth_; }
  bool LastShown(int level) const { return maxDepth_ != kDumpAllDepths && level == maxDepth_; }
  void Start();
  void CloseTo(int level);  // closes every open node deeper than level
  void Close(Open& node);
  std::string TextLine(const TDumpNodeView& node) const;
  void JsonNode(const TDumpNodeView& node);

  bool json_;
  int maxDepth_;
  bool paths_;
  bool started_ = false;
  bool finished_ = false;
  TDumpWindow window_;
  std::vector<Open> open_ = std::vector<Open>(1);  // the document (level 0), then the open nodes
  std::string ready_;
};

// One node's line of the text form, indented by its level; with path, the path first.
std::string DumpTextLine(const TDumpNodeView& node, bool path);
// The "window" object of the JSON form.
std::string DumpWindowJson(const TDumpWindow& window);

// A JSON string literal (quotes included) in UTF-8: control characters and lone
// surrogates escaped as \uXXXX, every other character as itself.
std::string JsonString(std::wstring_view text);
// A window handle as the dumps print it: 0x and at least eight hex digits.
std::string HwndText(HWND wnd);
// The text form of a name: OneLineText (control characters and lone surrogates made
// visible as \n, \t, \r or \uXXXX, so one node stays one line) in UTF-8.
std::string VisibleText(std::wstring_view text);
