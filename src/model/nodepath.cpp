#include "nodepath.h"

#include "accprops.h"

#include <algorithm>
#include <memory>

namespace {

constexpr std::size_t kMaxPathPart = 1000000000;

// The children of object as TAccWalk::AddAccChildren finds them, in its order and with
// its calls, stopping once the node at index `want` is known.
std::vector<TAccElement> ListChildren(IAccessible* object, std::size_t want) {
  std::vector<TAccElement> nodes;
  LONG count = 0;
  if (AccChildCount(object, count) != S_OK) return nodes;
  const std::unique_ptr<VariantArray> entries = MakeAccEntries(std::max<LONG>(count, 0));
  if (!entries) return nodes;
  const LONG obtained = ListAccEntries(object, *entries, std::max<LONG>(count, 0));
  for (LONG i = 0; i < obtained && nodes.size() <= want; ++i) {
    TAccEntry e = ResolveAccEntry(object, (*entries)[static_cast<std::size_t>(i)]);
    if (e.Simple) {
      TAccElement element;
      element.Acc = object;
      element.ChildId = e.ChildId;
      nodes.push_back(std::move(element));
    } else if (e.Object) {
      TAccElement element;
      element.Acc = AccObjectOf(e.Object.Get());
      nodes.push_back(std::move(element));
    }
  }
  return nodes;
}

// The object the walk shows for element, asked as the walk asks (its name first).
void ShowAsWalked(TAccElement& element, std::vector<HWND>& windows) {
  if (!element.Acc || element.Simple()) return;
  HRESULT nameHr = S_OK;
  AccNodeName(element.Acc.Get(), CHILDID_SELF, &nameHr);
  HWND window = nullptr;
  if (TTargetRef<IAccessible> client =
          AccWindowClient(element.Acc.Get(), nameHr, windows, &window)) {
    element.Acc = std::move(client);
    element.Window = window;
  }
}

}  // namespace

bool ParseAccPath(std::wstring_view text, TAccPath& out) {
  out.clear();
  if (text == L"-") return true;
  if (text.empty()) return false;
  std::size_t value = 0;
  bool digits = false;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == L'/') {
      if (!digits) return false;
      out.push_back(value);
      value = 0;
      digits = false;
    } else if (text[i] >= L'0' && text[i] <= L'9') {
      const std::size_t digit = static_cast<std::size_t>(text[i] - L'0');
      // Checked before it grows, so no number wraps round to a small one.
      if (value > (kMaxPathPart - digit) / 10) {
        out.clear();
        return false;
      }
      value = value * 10 + digit;
      digits = true;
    } else {
      out.clear();
      return false;
    }
  }
  return true;
}

std::string AccPathText(const TAccPath& path) {
  if (path.empty()) return kRootPathText;
  std::string s;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) s += '/';
    s += std::to_string(path[i]);
  }
  return s;
}

std::wstring AccPathWide(const TAccPath& path) {
  const std::string s = AccPathText(path);
  return std::wstring(s.begin(), s.end());
}

TPathLookup ResolveAccPath(HWND wnd, const TAccPath& path) {
  const TTargetRef<IAccessible> client = AccClientObject(wnd);
  if (!client) {
    TPathLookup lookup;
    lookup.Result = TPathResult::NoClientObject;
    return lookup;
  }
  return ResolveAccPath(client.Get(), wnd, path);
}

TPathLookup ResolveAccPath(IAccessible* client, HWND wnd, const TAccPath& path) {
  TPathLookup lookup;
  if (!client) {
    lookup.Result = TPathResult::NoClientObject;
    return lookup;
  }
  if (wnd) lookup.Windows.push_back(wnd);
  TAccElement parent;
  parent.Acc = client;
  if (path.empty()) {
    lookup.Result = TPathResult::Found;
    lookup.Element = std::move(parent);
    return lookup;
  }
  // The identities of the objects whose children the walk would be listing, held here.
  std::vector<TTargetRef<IUnknown>> held;
  held.push_back(Identity(client));
  std::vector<IUnknown*> ancestors{held.back().Get()};
  for (std::size_t level = 0; level < path.size(); ++level) {
    const std::size_t want = path[level];
    // At top level the walk lists the client object's children without asking first.
    HRESULT counted = S_OK;
    if (level > 0 &&
        (!parent.Acc || parent.Simple() ||
         !AccWalkDescends(parent.Acc.Get(), static_cast<int>(level), ancestors, &counted))) {
      lookup.Leaf = true;
      lookup.CountHr = counted;
      lookup.Children = 0;
      lookup.ResolvedName = ElementName(parent);
      return lookup;
    }
    if (level > 0) {
      held.push_back(Identity(parent.Acc.Get()));
      ancestors.push_back(held.back().Get());
    }
    std::vector<TAccElement> nodes = ListChildren(parent.Acc.Get(), want);
    if (want >= nodes.size()) {
      // Only now the whole list, so the message can say how many there are.
      lookup.Children = ListChildren(parent.Acc.Get(), static_cast<std::size_t>(-1)).size();
      if (level > 0) lookup.ResolvedName = ElementName(parent);
      return lookup;
    }
    lookup.Resolved = level + 1;
    ShowAsWalked(nodes[want], lookup.Windows);
    if (level + 1 == path.size()) {
      lookup.Result = TPathResult::Found;
      lookup.Element = std::move(nodes[want]);
      return lookup;
    }
    parent = std::move(nodes[want]);
  }
  return lookup;
}

std::wstring PathLookupError(const TAccPath& path, const TPathLookup& lookup) {
  std::wstring text = L"no node at " + AccPathWide(path) + L": ";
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
  if (lookup.Leaf && lookup.CountHr != S_OK && lookup.CountHr != S_FALSE)
    return text + L", whose child count failed: " + HresultText(lookup.CountHr);
  if (lookup.Leaf) return text + L", which has no children in the walk";
  return text + L", which has " + children;
}

std::wstring ElementName(const TAccElement& element) {
  return element.Acc ? AccNodeName(element.Acc.Get(), element.ChildId) : kNameFailedText;
}
