// The text and JSON forms of a dump, made node by node in the walk's order, so the output
// can be written while the walk goes on. Only what the next node may still change is held
// back: with --depth, the line of a node at the last level shown (its "+N not shown"), and
// in JSON the closing of the nodes that are still open.
#pragma once

#include "nodewriter.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kDumpAllDepths = -1;

// How the dump ended: Incomplete is empty for a whole tree, else why it is partial.
struct TDumpStatus {
  std::wstring Incomplete;
};

class TDumpStream {
public:
  // maxDepth counts levels of nodes (1: the top-level nodes only); kDumpAllDepths for all.
  // paths: the text form starts each line with the node's path.
  TDumpStream(bool json, int maxDepth, bool paths = false)
      : json_(json), maxDepth_(maxDepth), paths_(paths) {}

  // The header, ready at once: it is out before the first call into the target.
  void Header(const TDumpWindow& window);
  // The window's client object, before every node.
  void Root(const TDumpNodeView& root);
  // The child count of the node at level (0: the client object) failed with hr.
  void CountFailed(int level, HRESULT hr);
  // The next node shown, depth first: its parent is the last node given one level up.
  void Node(const TDumpNodeView& node);
  // The node at level (0: the window's client object) got no children because its
  // count was refused; level is that of the last node given or above.
  void Refused(int level, LONG count);
  // The walk's rules left the children of the node at level unlisted.
  void Cut(int level, TAccCut why);
  // The walk stopped inside the list of children of the node at level (0: the top
  // level); what says where, for the mark in the output.
  void Stalled(int level, const std::wstring& what);
  // Closes what is open and ends the document.
  void Finish(const TDumpStatus& status);

  // The bytes made so far and not yet taken; the caller writes them.
  std::string& Ready() { return ready_; }
  bool Finished() const { return finished_; }
  // Whether the nodes given need their paths (the text form without them never shows one).
  bool UsesPaths() const { return json_ || paths_; }

private:
  struct Open {
    int Level = 0;
    std::size_t Children = 0;  // shown children (and, past the last level, counted ones)
    LONG Refused = -1;         // the refused count, or -1
    HRESULT CountHr = S_OK;    // a child count that failed
    TAccCut Cut = TAccCut::None;
    std::wstring Stall;  // where the walk stopped inside this node's list
    std::string Held;    // text: the line of a node at the last level shown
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
