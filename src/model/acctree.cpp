#include "acctree.h"
#include "answercheck.h"
#include "callboard.h"
#include "messageloop.h"
#include "scopeend.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

// Keeps the tree view's repaint suspended for a scope, resumed on every path.
class UpdateScope {
public:
  explicit UpdateScope(TAccTreeView& view) : view_(view) { view_.BeginUpdate(); }
  ~UpdateScope() { view_.EndUpdate(); }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;

private:
  TAccTreeView& view_;
};

// Pushes an identity on the walk's path for a scope.
class PathEntry {
public:
  // The path holds bare pointers, so whoever pushes one must keep its own reference until this
  // entry is gone.
  PathEntry(std::vector<IUnknown*>& path, IUnknown* identity) : path_(path) {
    path_.push_back(identity);
  }
  ~PathEntry() { path_.pop_back(); }
  PathEntry(const PathEntry&) = delete;
  PathEntry& operator=(const PathEntry&) = delete;

private:
  std::vector<IUnknown*>& path_;
};

}  // namespace

// A name under the walk's rules: anything but S_OK fails, an empty answer is marked.
std::wstring AccNodeName(IAccessible* acc, LONG childId, HRESULT* hr) {
  Variant child(childId);
  Bstr name;
  TTargetCall call(L"get_accName");
  const HRESULT answer = acc->get_accName(child.Get(), name.Out());
  // Stored before the fixed texts are chosen, so a caller can tell a failed call from a program
  // whose real name happens to read the same.
  if (hr) *hr = answer;
  if (answer != S_OK) return kNameFailedText;
  if (name.View().empty()) return kNameEmptyText;
  return name.Str();
}

std::optional<TAccLocation> AccNodeLocation(IAccessible* acc, LONG childId) {
  Variant child(childId);
  TAccLocation r;
  TTargetCall call(L"accLocation");
  if (acc->accLocation(&r.Left, &r.Top, &r.Width, &r.Height, child.Get()) != S_OK)
    return std::nullopt;
  return r;
}

bool TDesktopWalkHost::PumpMessages() { return PumpPending(); }

TAccWalkResult BuildAccTree(HWND wnd, TAccTreeView* view, TAccWalkHost& host) {
  if (!view) return TAccWalkResult::Completed;
  ClearAccTree(*view);

  const TTargetRef<IAccessible> client = AccClientObject(wnd);
  if (!client) {
    host.ReportError(kNoClientObjectText);
    return TAccWalkResult::NoClientObject;
  }

  TAccWalk walk(*view, host);
  walk.SkipWindow(wnd);
  {
    UpdateScope update(*view);
    walk.AddAccChildren(client.Get(), nullptr);
  }
  return walk.Stopped() ? TAccWalkResult::Stopped : TAccWalkResult::Completed;
}

TTargetRef<IAccessible> AccClientObject(HWND wnd) {
  TTargetRef<IAccessible> client;
  HRESULT hr;
  {
    TTargetCall call(L"AccessibleObjectFromWindow");
    hr = AccessibleObjectFromWindow(wnd, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                    reinterpret_cast<void**>(client.ReleaseAndGetAddressOf()));
  }
  if (hr != S_OK) client.Reset();  // an answer that failed may still have written the pointer
  return client;
}

TTargetRef<IUnknown> Identity(IUnknown* object) {
  TTargetRef<IUnknown> unknown;
  TTargetCall call(L"QueryInterface");
  if (object)
    object->QueryInterface(IID_IUnknown,
                           reinterpret_cast<void**>(unknown.ReleaseAndGetAddressOf()));
  return unknown;
}

HRESULT AccChildCount(IAccessible* object, LONG& count) {
  TTargetCall call(L"get_accChildCount");
  return object->get_accChildCount(&count);
}

std::unique_ptr<VariantArray> MakeAccEntries(LONG count) {
  // Zero is valid and gives an empty array, not null. The walk raises negative counts to 0
  // beforehand, so for it null means a count above the limit or no memory.
  if (count < 0 || count > kMaxAccChildren) return nullptr;
  try {
    return std::make_unique<VariantArray>(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

LONG ListAccEntries(IAccessible* object, VariantArray& entries, LONG count) {
  LONG obtained = 0;  // not every failure writes it
  TTargetCall call(L"AccessibleChildren");
  // Any result but S_OK gives -1, S_FALSE included. The walk's loop then runs zero times, as for
  // an empty list.
  if (AccessibleChildren(object, 0, count, entries.Data(), &obtained) != S_OK) return -1;
  // Caps what the object claims to have written, so the caller cannot index past the array: with
  // count 3 and obtained 5 the result is 3.
  return std::min(obtained, count);
}

TAccEntry ResolveAccEntry(IAccessible* object, const VARIANT& entry) {
  TAccEntry e;
  if (entry.vt == VT_DISPATCH) {
    e.Object = entry.pdispVal;
  } else if (entry.vt == VT_I4) {
    HRESULT hr;
    {
      TTargetCall call(L"get_accChild");
      hr = object->get_accChild(entry, e.Object.ReleaseAndGetAddressOf());
    }
    // A failed call that gave no object leaves Simple false and Object null, and the walk skips
    // such an entry without adding a node.
    e.Simple = hr == S_FALSE;
    e.ChildId = entry.lVal;
  }
  return e;
}

void TAccWalk::AddAccChildren(IAccessible* object, TTreeNode parent) {
  if (!object || stopped_) return;
  TTargetRef<IAccessible> hold(object);

  LONG count = 0;
  const HRESULT counted = AccChildCount(object, count);
  if (counted != S_OK) {
    view_.ChildCountFailed(parent, counted);
    return;
  }
  view_.ListingBegins(parent);
  if (!Pump()) return;
  if (count < 0) count = 0;
  // Past the limit, or memory for one object's absurd count (not the program's): that
  // object gets no children, and the rest of the tree goes on.
  const std::unique_ptr<VariantArray> children = MakeAccEntries(count);
  if (!children) {
    view_.ChildrenRefused(parent, count);
    return;
  }

  TTargetRef<IUnknown> identity = Identity(object);
  PathEntry onPath(path_, identity.Get());
  ++depth_;
  const AtScopeEnd depthBack([this] { --depth_; });

  const LONG obtained = ListAccEntries(object, *children, count);

  for (LONG i = 0; i < obtained && !stopped_; ++i) {
    if (TCallBoard::Instance().Cancels() != cancels_) stopped_ = true;
    if (stopped_ || (GetTickCount64() - lastPump_ >= kWalkPumpIntervalMs && !Pump())) break;
    TAccEntry e = ResolveAccEntry(object, (*children)[static_cast<std::size_t>(i)]);
    if (e.Simple) {
      // A simple element: its parent answers for it, by the element's id.
      HRESULT nameHr = S_OK;
      const std::wstring name = AccNodeName(object, e.ChildId, &nameHr);
      view_.AddChild(parent, name, AccNodeLocation(object, e.ChildId), {object, e.ChildId, nameHr});
    } else if (e.Object) {
      AddAccObject(e.Object.Get(), parent);
    }
  }
}

void TAccWalk::AddAccObject(IDispatch* object, TTreeNode parent) {
  if (stopped_) return;
  TTargetRef<IAccessible> acc = AccObjectOf(object);
  if (!acc) {
    view_.AddChild(parent, kNameFailedText, std::nullopt, {nullptr, CHILDID_SELF, S_OK});
    return;
  }

  HRESULT nameHr = S_OK;
  std::wstring name = AccNodeName(acc.Get(), CHILDID_SELF, &nameHr);
  HWND window = nullptr;
  if (TTargetRef<IAccessible> client = AccWindowClient(acc.Get(), nameHr, windows_, &window)) {
    acc = std::move(client);
    name = AccNodeName(acc.Get(), CHILDID_SELF, &nameHr);
  }
  TTreeNode node = view_.AddChild(parent, name, AccNodeLocation(acc.Get(), CHILDID_SELF),
                                  {acc.Get(), CHILDID_SELF, nameHr, window});

  HRESULT counted = S_OK;
  TAccCut cut = TAccCut::None;
  if (AccWalkDescends(acc.Get(), depth_, path_, &counted, &cut))
    AddAccChildren(acc.Get(), node);
  else if (counted != S_OK && !stopped_)
    view_.ChildCountFailed(node, counted);
  else if (cut != TAccCut::None && !stopped_)
    view_.ChildrenCut(node, cut);
}

bool TAccWalk::Pump() {
  const bool go = host_.PumpMessages();
  // Taken after the host returns, so time spent handling messages does not count towards the next
  // interval.
  lastPump_ = GetTickCount64();
  if (!go) stopped_ = true;
  return go;
}

TTargetRef<IAccessible> AccObjectOf(IDispatch* object) {
  IAccessible* raw = nullptr;
  HRESULT hr;
  {
    TTargetCall call(L"QueryInterface");
    hr = object->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&raw));
  }
  if (FAILED(hr) || !raw) return nullptr;
  return TTargetRef<IAccessible>(AdoptRef(raw));
}

TTargetRef<IAccessible> AccWindowClient(IAccessible* acc, HRESULT nameHr, std::vector<HWND>& skip,
                                        HWND* window) {
  *window = nullptr;
  if (!acc || nameHr == S_OK || nameHr == S_FALSE) return nullptr;
  {
    // Declared first, so a role that holds an object is let go of inside the mark.
    TTargetCall call(L"get_accRole");
    Variant role;
    const Variant self(CHILDID_SELF);
    if (acc->get_accRole(self.Get(), role.Out()) == S_OK) return nullptr;
  }
  HWND wnd = nullptr;
  {
    TTargetCall call(L"WindowFromAccessibleObject");
    if (WindowFromAccessibleObject(acc, &wnd) != S_OK || !wnd) return nullptr;
  }
  if (std::find(skip.begin(), skip.end(), wnd) != skip.end()) return nullptr;
  TTargetRef<IAccessible> client = AccClientObject(wnd);
  if (!client) return nullptr;
  skip.push_back(wnd);
  *window = wnd;
  return client;
}

bool AccWalkDescends(IAccessible* acc, int depth, const std::vector<IUnknown*>& path,
                     HRESULT* countHr, TAccCut* cut) {
  if (cut) *cut = TAccCut::None;
  LONG count = 0;
  const HRESULT counted = AccChildCount(acc, count);
  if (countHr) *countHr = counted;
  if (counted != S_OK || count <= 0) return false;
  if (depth >= kMaxAccDepth) {
    if (cut) *cut = TAccCut::Depth;
    return false;
  }
  // A tree that leads back to an object being listed would never end.
  const TTargetRef<IUnknown> identity = Identity(acc);
  if (!identity) return true;
  for (IUnknown* p : path)
    if (p == identity.Get()) {
      if (cut) *cut = TAccCut::Cycle;
      return false;
    }
  return true;
}

void FreeNodeRects(TAccTreeView& view, TTreeNode node) {
  for (; node; node = view.NextSibling(node)) {
    if (view.HasChildren(node)) FreeNodeRects(view, view.FirstChild(node));
    view.FreeRect(node);
  }
}

void ClearAccTree(TAccTreeView& view) {
  FreeNodeRects(view, view.FirstTop());
  view.Clear();
}

// ---- readout ----

std::wstring StateText(LONG state, PlatformTextFn fn) {
  // Zero has no bit for the loop to find, so its text is fetched directly. A state of 0x100004
  // gives the text for 0x4, a comma and the text for 0x100000; bits outside StateFlags add
  // nothing.
  if (state == 0) return FetchPlatformText(fn, 0);
  std::wstring text;
  for (DWORD bit : StateFlags) {
    if ((static_cast<DWORD>(state) & bit) == 0) continue;
    // "Empty so far" decides, so an empty bit text may leave a trailing or doubled ", ".
    if (text.empty())
      text = FetchPlatformText(fn, bit);
    else
      text += L", " + FetchPlatformText(fn, bit);
  }
  return text;
}

bool VariantText(const VARIANT& v, std::wstring& text) {
  switch (v.vt) {
  case VT_EMPTY: text.clear(); return true;
  case VT_BSTR:
    // The length comes from the BSTR itself, so embedded null characters survive; a null BSTR
    // counts as an empty string.
    text.assign(v.bstrVal ? std::wstring_view(v.bstrVal, SysStringLen(v.bstrVal))
                          : std::wstring_view());
    return true;
  default: break;
  }
  Variant converted;
  // Converts into a separate variant, so v keeps its type and value for the caller. On failure
  // text is left as it was.
  if (FAILED(VariantChangeType(converted.Out(), const_cast<VARIANT*>(&v), 0, VT_BSTR)) ||
      converted.Type() != VT_BSTR)
    return false;
  const BSTR s = converted.Get().bstrVal;
  text.assign(s ? std::wstring_view(s, SysStringLen(s)) : std::wstring_view());
  return true;
}

namespace {

using TFieldSink = std::function<void(const TAccFieldText&)>;

// The name and the default action: the text the object gave, or the failure text.
template <class Ask>
void TextField(TAccField field, const wchar_t* member, Ask ask, const TFieldSink& sink) {
  Bstr value;
  HRESULT hr;
  {
    TTargetCall call(member);
    hr = ask(value.Out());
  }
  const std::wstring text = hr == S_OK ? value.Str() : kReadoutErrorText;
  sink({field, text, nullptr});
}

// The state and the role: a number's text by numberText, any other answer its string form.
template <class Ask, class NumberText>
void ValueField(TAccField field, const wchar_t* member, Ask ask, NumberText numberText,
                const TFieldSink& sink) {
  Variant value;
  // An answer that holds an object (a liar's state) is a reference into the program: its
  // string form asks the object, and letting go of it tells it.
  const auto holdsObject = [&value] {
    // Deliberately broad: whatever is not empty, a number or a string counts as an object, so a
    // plain VT_R8 is marked as well.
    return value.Type() != VT_EMPTY && value.Type() != VT_I4 && value.Type() != VT_BSTR;
  };
  // Declared after value, so it runs before value's destructor and the release happens inside the
  // mark, even if sink throws.
  const AtScopeEnd release([&] {
    if (!holdsObject()) return;
    TTargetCall call(L"Release");
    value.Clear();
  });
  std::wstring text = kReadoutErrorText;
  bool ok;
  {
    TTargetCall call(member);
    ok = ask(value.Out()) == S_OK;
  }
  if (ok) {
    if (value.Type() == VT_I4) {
      text = numberText(value.Get().lVal);
    } else {
      std::optional<TTargetCall> call;
      if (holdsObject()) call.emplace(L"Invoke");
      if (!VariantText(value.Get(), text)) text = kReadoutErrorText;
    }
  }
  // Raw is passed whenever the query succeeded, even if its string form failed and text is the
  // error text. Both text and Raw refer to locals, so sink must copy what it wants to keep.
  sink({field, text, ok ? &value.Get() : nullptr});
}

}  // namespace

// The four queries are independent: one that fails sends the error text to sink and the next is
// still asked.
void DescribeAccObject(IAccessible* acc, const VARIANT& child, const TFieldSink& sink) {
  TextField(
      TAccField::Name, L"get_accName", [&](BSTR* out) { return acc->get_accName(child, out); },
      sink);
  ValueField(
      TAccField::State, L"get_accState",
      [&](VARIANT* out) { return acc->get_accState(child, out); },
      [](LONG state) { return StateText(state); }, sink);
  ValueField(
      TAccField::Role, L"get_accRole", [&](VARIANT* out) { return acc->get_accRole(child, out); },
      [](LONG role) { return FetchPlatformText(GetRoleTextW, static_cast<DWORD>(role)); }, sink);
  TextField(
      TAccField::DefAction, L"get_accDefaultAction",
      [&](BSTR* out) { return acc->get_accDefaultAction(child, out); }, sink);
}

TAccDescription DescribeAccObject(IAccessible* acc, const VARIANT& child) {
  TAccDescription d;
  DescribeAccObject(acc, child, [&d](const TAccFieldText& f) {
    switch (f.Field) {
    case TAccField::Name: d.Name = f.Text; break;
    case TAccField::State: d.State = f.Text; break;
    case TAccField::Role: d.Role = f.Text; break;
    case TAccField::DefAction: d.DefAction = f.Text; break;
    }
  });
  return d;
}
