/*
 * Converts index paths such as 2/0/5 to and from text, works them out for nodes of a dump tree and
 * follows them down a live window. Both directions depend on one numbering: ListChildren must keep
 * and skip the same entries as the walk that built the tree, or a printed path would lead to
 * another node. ResolveAccPath records how far it got in a TPathLookup, from which PathLookupError
 * words its message. WalkElement stores the element's path in the tree as PathBase, so that
 * DumpNodePath still gives paths from the window's top level.
 */
#include "paths.h"

#include "callboard.h"

#include <algorithm>
#include <memory>

namespace {

constexpr std::size_t kMaxPathPart = 1000000000;

// The children of object as TAccWalk::AddAccChildren finds them, in its order and with
// its calls, stopping once the node at index `want` is known.
std::vector<TAccElement> ListChildren(IAccessible* object, std::size_t want) {
  std::vector<TAccElement> nodes;
  LONG count = 0;
  // A failed count gives an empty list, the same as no children; ResolveAccPath learns of a
  // failure below the top level from AccWalkDescends instead.
  if (AccChildCount(object, count) != S_OK) return nodes;
  const std::unique_ptr<VariantArray> entries = MakeAccEntries(std::max<LONG>(count, 0));
  if (!entries) return nodes;
  const LONG obtained = ListAccEntries(object, *entries, std::max<LONG>(count, 0));
  // The index counts the nodes kept, not the entries: one that is neither simple nor an object is
  // skipped and takes no number. With want 2 the loop ends after the third node; with npos it goes
  // through them all.
  for (LONG i = 0; i < obtained && nodes.size() <= want; ++i) {
    TAccEntry e = ResolveAccEntry(object, (*entries)[static_cast<std::size_t>(i)]);
    if (e.Simple) {
      TAccElement element;
      // A simple element has no object of its own: it is its parent's object plus a child id.
      element.Acc = object;
      element.ChildId = e.ChildId;
      nodes.push_back(std::move(element));
    } else if (e.Object) {
      TAccElement element;
      // May be null for a child that refuses IAccessible. It is added all the same, because it
      // takes up an index in the walk.
      element.Acc = AccObjectOf(e.Object.Get());
      nodes.push_back(std::move(element));
    }
  }
  return nodes;
}

}  // namespace

bool ParseAccPath(std::wstring_view text, TAccPath& out) {
  out.clear();
  if (text.empty()) return false;
  std::size_t value = 0;
  bool digits = false;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The loop runs one step past the end, where the end closes the last part as a slash would.
    // "2/0/5" gives 2, 0, 5; "/2", "2//5" and "2/" fail for a part without digits. On failure out
    // may hold the parts read so far.
    if (i == text.size() || text[i] == L'/') {
      if (!digits) return false;
      out.push_back(value);
      value = 0;
      digits = false;
    } else if (text[i] >= L'0' && text[i] <= L'9') {
      value = value * 10 + static_cast<std::size_t>(text[i] - L'0');
      if (value > kMaxPathPart) return false;
      digits = true;
    } else {
      return false;
    }
  }
  return true;
}

std::string AccPathText(const TAccPath& path) {
  std::string s;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) s += '/';
    s += std::to_string(path[i]);
  }
  return s;
}

std::wstring AccPathWide(const TAccPath& path) {
  const std::string s = AccPathText(path);
  // Copying character by character is exact, since the text holds only digits and slashes.
  return std::wstring(s.begin(), s.end());
}

TAccPath DumpNodePath(const TDumpTree& tree, std::size_t index) {
  TAccPath path;
  std::size_t top = index;
  // Climbs from the node to its top-level ancestor, so the positions come out deepest first and
  // are reversed below.
  for (std::size_t i = index; i != TMemTree::npos; i = tree.Nodes()[i].Parent) {
    path.push_back(tree.Info(i).Position);
    top = i;
  }
  std::reverse(path.begin(), path.end());
  if (!tree.PathBase.empty()) {
    // The subtree of one element: its top-level node stands at the element's own path.
    TAccPath based = tree.PathBase;
    // With PathBase 2/0 and a node at 0/3 in this tree, the leading 0 is added to the base's last
    // part and the rest appended, giving 2/0/3. The index must name a node here, as begin() + 1
    // needs at least one part.
    based.back() += tree.Info(top).Position;
    based.insert(based.end(), path.begin() + 1, path.end());
    return based;
  }
  return path;
}

std::string DumpNodePathText(const TDumpTree& tree, std::size_t index) {
  return AccPathText(DumpNodePath(tree, index));
}

TPathLookup ResolveAccPath(HWND wnd, const TAccPath& path) {
  TPathLookup lookup;
  const TTargetRef<IAccessible> client = AccClientObject(wnd);
  if (!client) {
    lookup.Result = TPathResult::NoClientObject;
    return lookup;
  }
  // The identities of the objects whose children the walk would be listing, held here.
  std::vector<TTargetRef<IUnknown>> held;
  held.push_back(Identity(client.Get()));
  // Bare pointers, kept alive by held. They point to the objects and not into the vector, so held
  // may grow.
  std::vector<IUnknown*> ancestors{held.back().Get()};
  TAccElement parent;
  parent.Acc = client;
  for (std::size_t level = 0; level < path.size(); ++level) {
    const std::size_t want = path[level];
    // At top level the walk lists the client object's children without asking first.
    HRESULT counted = S_OK;
    // The null and simple tests come first so that AccWalkDescends gets a real object. In those
    // two cases counted stays S_OK, and the message then speaks of no children instead of a failed
    // count.
    if (level > 0 && (!parent.Acc || parent.Simple() ||
                      !AccWalkDescends(parent.Acc.Get(), static_cast<int>(level), ancestors,
                                       &counted))) {
      lookup.Leaf = true;
      lookup.CountHr = counted;
      lookup.Children = 0;
      lookup.ResolvedName = ElementName(parent);
      return lookup;
    }
    // The client object is already in the list. A deeper parent joins it only after
    // AccWalkDescends has judged it against the objects above it.
    if (level > 0) {
      held.push_back(Identity(parent.Acc.Get()));
      ancestors.push_back(held.back().Get());
    }
    std::vector<TAccElement> nodes = ListChildren(parent.Acc.Get(), want);
    if (want >= nodes.size()) {
      // Only now the whole list, so the message can say how many there are.
      lookup.Children = ListChildren(parent.Acc.Get(), TMemTree::npos).size();
      // At the top level the name stays empty; PathLookupError speaks of the client object there.
      if (level > 0) lookup.ResolvedName = ElementName(parent);
      return lookup;
    }
    lookup.Resolved = level + 1;
    if (level + 1 == path.size()) {
      lookup.Result = TPathResult::Found;
      lookup.Element = std::move(nodes[want]);
      return lookup;
    }
    parent = std::move(nodes[want]);
  }
  return lookup;  // an empty path names no node
}

std::wstring PathLookupError(const TAccPath& path, const TPathLookup& lookup) {
  std::wstring text = L"no node at " + AccPathWide(path) + L": ";
  // Gives "0 children", "1 child (0)" or, for three, "3 children (0 to 2)", so the reader sees
  // which indices would have worked.
  const std::wstring children =
      std::to_wstring(lookup.Children) + (lookup.Children == 1 ? L" child" : L" children") +
      (lookup.Children > 1 ? L" (0 to " + std::to_wstring(lookup.Children - 1) + L")" : L"") +
      (lookup.Children == 1 ? L" (0)" : L"");
  if (lookup.Resolved == 0)
    return text + L"the window's client object has " + children + L" at the top level";
  const TAccPath resolved(path.begin(),
                          path.begin() + static_cast<std::ptrdiff_t>(lookup.Resolved));
  text += L"the path resolves as far as " + AccPathWide(resolved) + L" (\"" + lookup.ResolvedName +
          L"\")";
  // A count that failed is not a count of none.
  if (lookup.Leaf && CallFailed(lookup.CountHr))
    return text + L", whose child count failed: " + HresultText(lookup.CountHr);
  if (lookup.Leaf) return text + L", which has no children in the walk";
  return text + L", which has " + children;
}

std::wstring ElementName(const TAccElement& element) {
  return element.Acc ? AccNodeName(element.Acc.Get(), element.ChildId) : kNameFailedText;
}

TAccWalkResult WalkElement(const TAccElement& element, const TAccPath& path, TDumpTree& tree,
                           TAccWalkHost& host, bool subtree) {
  ClearAccTree(tree);
  tree.PathBase = path;
  if (!element.Acc) {
    // An element without an object still becomes a node, with the fixed failure text as its name,
    // so the tree is not left empty.
    tree.AddChild(nullptr, kNameFailedText, std::nullopt, {nullptr, CHILDID_SELF, S_OK});
    return TAccWalkResult::Completed;
  }
  // A simple element has no subtree to walk, so it is read as a single node even when subtree is
  // true.
  if (element.Simple() || !subtree) {
    IAccessible* acc = element.Acc.Get();
    HRESULT nameHr = S_OK;
    const std::wstring name = AccNodeName(acc, element.ChildId, &nameHr);
    tree.AddChild(nullptr, name, AccNodeLocation(acc, element.ChildId),
                  {acc, element.ChildId, nameHr});
    return TAccWalkResult::Completed;
  }
  TAccWalk walk(tree, host);
  tree.BeginUpdate();
  walk.AddAccObject(element.Acc.Get(), nullptr);
  tree.EndUpdate();
  return walk.Stopped() ? TAccWalkResult::Stopped : TAccWalkResult::Completed;
}
