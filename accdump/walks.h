// The walks the commands make besides the streamed dump: the dump's own walk with its
// output not kept, over the whole window or only along a path, keeping the nodes a
// command asks for.
#pragma once

#include "nodepath.h"
#include "session.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// A node kept from a walk, as the node writer takes it.
struct TKeptNode {
  TAccPath Path;
  std::string PathText;
  std::wstring Name;
  TDumpReadout Readout;
  LONG ChildId = CHILDID_SELF;
  std::optional<TAccLocation> Rect;
  std::size_t Children = 0;  // children the walk added
  bool Root = false;         // the window's client object
  // At level 1: found nodes stand on their own.
  TDumpNodeView View() const;
};

struct TDumpWalk {
  TDumpWindow Window;
  int Code = kDumpOk;
  std::wstring Err;         // the session's messages
  std::wstring Incomplete;  // why the walk stopped short, or empty
  std::vector<TKeptNode> Kept;
};

using TKeepNode = std::function<bool(const TDumpTree&, std::size_t)>;
using TWalkedTree = std::function<void(const TDumpTree&)>;

// The dump's walk of wnd, its output not kept: keep picks the nodes to keep; root asks keep
// of the window's client object too (index npos, kept first, with an empty path and
// kRootPathText); walked, if given, is shown the whole tree once it is walked.
void WalkDumpWindow(HWND wnd, const TDumpOptions& options, TDumpWalk& walk,
                    const TDumpWalker& walker, const TKeepNode& keep, bool root = false,
                    const TWalkedTree& walked = nullptr);

// The walker that resolves path into lookup and hands the element to then, all inside
// the dump's walk so that the target's end is told as for a dump.
TDumpWalker PathWalker(const TAccPath& path, TPathLookup& lookup,
                       std::function<TAccWalkResult(TDumpTree&, TAccWalkHost&)> then);

// Adds the element the lookup found to tree as a top-level node (read out as the walk's
// nodes are) and, for an object, its whole subtree as the walk finds it; the tree's
// PathBase becomes path. The client object (path "-") is the tree's root, with the whole
// window below it.
TAccWalkResult WalkElement(const TPathLookup& lookup, const TAccPath& path, TDumpTree& tree,
                           TAccWalkHost& host, bool subtree);

// A walk's own failure (no client object, an error beneath it): its messages told, true
// with the exit code.
bool WalkFailed(const TDumpWalk& walk, const std::function<void(const std::wstring&)>& err,
                int& code);
// After a walk by path: false with the exit code when the path led nowhere (told on
// err). A target that ended after the element was found still gets what was read of it.
bool PathFound(const TDumpWalk& walk, const TAccPath& path, const TPathLookup& lookup,
               const std::function<void(const std::wstring&)>& err, int& code);

// A kept node's JSON object at indent spaces, without its children, their count last.
std::string KeptNodeJson(const TKeptNode& node, const std::string& indent);
