#include "walks.h"

// Readout and Rect point into this node, so the view must not outlive it.
TDumpNodeView TKeptNode::View() const {
  TDumpNodeView view;
  view.Level = 1;
  view.Name = Name;
  view.Readout = &Readout;
  view.ChildId = ChildId;
  view.Rect = Rect ? &*Rect : nullptr;
  view.Path = PathText;
  view.Root = Root;
  return view;
}

namespace {

TKeptNode Keep(const TDumpTree& tree, std::size_t i) {
  if (i == TMemTree::npos) {
    TKeptNode kept;
    kept.Root = true;
    kept.PathText = kRootPathText;
    kept.Name = tree.RootName();
    kept.Readout = tree.RootInfo().Readout;
    if (tree.RootRect()) kept.Rect = *tree.RootRect();
    // Top-level nodes are chained by Next from node 0: with Next 3 at node 0 and npos at node 3
    // the count is 2.
    for (std::size_t c = tree.Nodes().empty() ? TMemTree::npos : 0; c != TMemTree::npos;
         c = tree.Nodes()[c].Next)
      ++kept.Children;
    return kept;
  }
  const TMemTree::Node& node = tree.Nodes()[i];
  const TDumpNodeInfo& info = tree.Info(i);
  TKeptNode kept;
  kept.Path = DumpNodePath(tree, i);
  kept.PathText = AccPathText(kept.Path);
  kept.Name = node.Text;
  kept.Readout = info.Readout;
  kept.ChildId = info.ChildId;
  if (node.Rect) kept.Rect = *node.Rect;
  kept.Children = info.Children;
  return kept;
}

}  // namespace

void WalkDumpWindow(HWND wnd, const TDumpOptions& options, TDumpWalk& walk,
                    const TDumpWalker& walker, const TKeepNode& keep, bool root,
                    const TWalkedTree& walked) {
  TDumpOptions quiet = options;
  quiet.Json = false;
  quiet.Depth = kDumpAllDepths;
  quiet.Paths = false;
  TDumpStringSink sink;
  TDumpSession session(quiet, sink);
  walk.Window = DescribeDumpWindow(wnd);
  TDumpWalkHooks hooks;
  hooks.Walker = walker;
  hooks.Walked = [&](const TDumpTree& tree) {
    if (root && tree.HasRoot() && !tree.RootInfo().AfterEnd && keep && keep(tree, TMemTree::npos))
      walk.Kept.push_back(Keep(tree, TMemTree::npos));
    for (std::size_t i = 0; i < tree.Nodes().size(); ++i)
      if (!tree.Info(i).AfterEnd && keep && keep(tree, i)) walk.Kept.push_back(Keep(tree, i));
    if (walked) walked(tree);
  };
  TDumpStatus status;
  hooks.Status = &status;
  walk.Code = DumpWindow(wnd, quiet, session, &hooks);
  walk.Err = session.Messages();
  if (walk.Code == kDumpFailed || walk.Code == kDumpTargetEnded || walk.Code == kDumpNoAnswer)
    walk.Incomplete = status.Incomplete.empty() ? L"the walk stopped short" : status.Incomplete;
}

TDumpWalker PathWalker(const TAccPath& path, TPathLookup& lookup,
                       std::function<TAccWalkResult(TDumpTree&, TAccWalkHost&)> then) {
  // path and lookup are held by reference and must outlive the walker; then is copied.
  return [&path, &lookup, then](HWND wnd, TDumpTree& tree, TAccWalkHost& host) {
    lookup = ResolveAccPath(wnd, path);
    if (lookup.Result == TPathResult::NoClientObject) {
      host.ReportError(kNoClientObjectText);
      return TAccWalkResult::NoClientObject;
    }
    // A path that leads nowhere is no failure of the walk; PathFound reports it from lookup.
    if (lookup.Result != TPathResult::Found) return TAccWalkResult::Completed;
    return then(tree, host);
  };
}

TAccWalkResult WalkElement(const TPathLookup& lookup, const TAccPath& path, TDumpTree& tree,
                           TAccWalkHost& host, bool subtree) {
  const TAccElement& element = lookup.Element;
  ClearAccTree(tree);
  tree.PathBase = path;
  TAccWalk walk(tree, host);
  for (HWND w : lookup.Windows) walk.SkipWindow(w);
  if (path.empty()) {
    tree.AddRoot(element.Acc.Get());
    if (!subtree) return TAccWalkResult::Completed;
    tree.BeginUpdate();
    walk.AddAccChildren(element.Acc.Get(), nullptr);
    tree.EndUpdate();
    return walk.Stopped() ? TAccWalkResult::Stopped : TAccWalkResult::Completed;
  }
  if (!element.Acc) {
    tree.AddChild(nullptr, kNameFailedText, std::nullopt, {nullptr, CHILDID_SELF, S_OK});
    return TAccWalkResult::Completed;
  }
  IAccessible* acc = element.Acc.Get();
  HRESULT nameHr = S_OK;
  const std::wstring name = AccNodeName(acc, element.ChildId, &nameHr);
  const TTreeNode node = tree.AddChild(nullptr, name, AccNodeLocation(acc, element.ChildId),
                                       {acc, element.ChildId, nameHr, element.Window});
  if (element.Simple() || !subtree) return TAccWalkResult::Completed;
  // The walk's own steps below its node, as AddAccObject takes them.
  tree.BeginUpdate();
  HRESULT counted = S_OK;
  TAccCut cut = TAccCut::None;
  if (AccWalkDescends(acc, 0, {}, &counted, &cut))
    walk.AddAccChildren(acc, node);
  else if (counted != S_OK)
    tree.ChildCountFailed(node, counted);
  else if (cut != TAccCut::None)
    tree.ChildrenCut(node, cut);
  tree.EndUpdate();
  return walk.Stopped() ? TAccWalkResult::Stopped : TAccWalkResult::Completed;
}

bool WalkFailed(const TDumpWalk& walk, const std::function<void(const std::wstring&)>& err,
                int& code) {
  if (walk.Code == kDumpOk) return false;
  err(walk.Err);
  code = walk.Code;
  return true;
}

bool PathFound(const TDumpWalk& walk, const TAccPath& path, const TPathLookup& lookup,
               const std::function<void(const std::wstring&)>& err, int& code) {
  // Must come before WalkFailed, which would treat the ended target as an error; code is left as
  // it was.
  if (walk.Code == kDumpTargetEnded && lookup.Result == TPathResult::Found) return true;
  if (WalkFailed(walk, err, code)) return false;
  if (lookup.Result == TPathResult::Found) return true;
  err(L"accdump: " + PathLookupError(path, lookup) + L"\n");
  code = kDumpNoWindow;
  return false;
}

std::string KeptNodeJson(const TKeptNode& node, const std::string& indent) {
  const std::string in = indent + "  ";
  return indent + "{\n" + NodeJsonMembers(node.View(), in) + in +
         "\"child_count\": " + std::to_string(node.Children) + "\n" + indent + "}";
}
