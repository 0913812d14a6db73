#include "session.h"
#include "answercheck.h"
#include "handles.h"
#include "nodepath.h"
#include "scopeend.h"
#include "utf.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <exception>
#include <new>
#include <utility>

namespace {

std::wstring TargetEndedText(const std::wstring& command) {
  return L"the target window ended during " + command + L"; the nodes read before that are shown";
}
constexpr wchar_t kDirectUiClass[] = L"DirectUIHWND";
constexpr wchar_t kNoClientObjectMark[] = L"the window gives no accessible object";

std::wstring SecondsText(double seconds) {
  wchar_t text[32];
  std::swprintf(text, 32, L"%g", seconds);
  return text;
}

// ---- the target ----

HANDLE OpenOwner(HWND wnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(wnd, &pid);
  if (!pid || pid == GetCurrentProcessId()) return nullptr;
  return OpenProcess(SYNCHRONIZE, FALSE, pid);
}

// The window and the process that owns it. Asking costs two calls to the system, none to
// the target, so it can be asked at every node.
class TDumpTarget {
public:
  explicit TDumpTarget(HWND wnd) : wnd_(wnd), process_(OpenOwner(wnd)) {}
  bool Alive() const {
    if (!IsWindow(wnd_)) return false;
    return !process_.Get() || WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
  }

private:
  HWND wnd_;
  KernelHandle process_;
};

// The desktop host's pump, which also stops the walk once the target is gone (every later
// call would only fail) or the output cannot be written, and an error that is kept for the
// caller instead of shown.
class TDumpHost : public TDesktopWalkHost {
public:
  TDumpHost(const TDumpTarget& target, TDumpSession& session)
      : target_(target), session_(session) {}
  bool PumpMessages() override {
    if (session_.WriteFailed()) return false;
    if (!TDesktopWalkHost::PumpMessages()) return false;
    if (target_.Alive()) return true;
    ended_ = true;
    return false;
  }
  void ReportError(const std::wstring& text) override { errors_.push_back(text); }
  const std::vector<std::wstring>& Errors() const { return errors_; }
  bool Ended() const { return ended_; }

private:
  const TDumpTarget& target_;
  TDumpSession& session_;
  std::vector<std::wstring> errors_;
  bool ended_ = false;
};

// Whether the window's thread takes messages, asked of the system before the first call
// into the target: a call into a thread that takes none blocks, and the system's own sends
// (WM_GETOBJECT among them) fail at once for a window it counts as hung (IsHungAppWindow,
// about 5 s without a message). So the window is asked again in slices, as it may recover,
// until it answers or timeout seconds have passed (0: no limit). Empty when it answers,
// else why not.
std::wstring HungWindowText(HWND wnd, double timeout) {
  HWND root = GetAncestor(wnd, GA_ROOT);
  if (!root) root = wnd;
  constexpr ULONGLONG kSliceMs = 250;
  const ULONGLONG limit = static_cast<ULONGLONG>(timeout * 1000);
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    const ULONGLONG asked = GetTickCount64();
    const ULONGLONG left = timeout > 0 ? limit - std::min(limit, asked - start) : kSliceMs;
    const ULONGLONG slice = std::min(left, kSliceMs);
    if (WindowAnswers(root, static_cast<UINT>(slice)))
      return std::wstring();  // a window gone counts: the walk finds it so
    const ULONGLONG now = GetTickCount64();
    if (timeout > 0 && now - start >= limit) break;
    // A window counted hung is refused at once: the slice is waited out all the same.
    if (now - asked < slice) Sleep(static_cast<DWORD>(slice - (now - asked)));
    if (timeout > 0 && GetTickCount64() - start >= limit) break;
  }
  if (IsHungAppWindow(root))
    return L"the target does not answer: its window thread has stopped taking messages (" +
           SecondsText(timeout) + L" s waited)";
  return L"the target does not answer: its window thread took no message (WM_NULL) within " +
         SecondsText(timeout) + L" s";
}

// ---- the search ----

// Class names are case-insensitive to the system, and FindWindow matches titles so too.
bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring ClassOf(HWND wnd) {
  wchar_t name[256] = {};
  GetClassNameW(wnd, name, 256);
  return name;
}

std::wstring TitleOf(HWND wnd) {
  const int n = GetWindowTextLengthW(wnd);
  std::wstring title(static_cast<std::size_t>(n) + 1, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(wnd, title.data(), n + 1)));
  return title;
}

// The windows the system enumerates, top-level ones in z-order or the descendants of one
// depth first, until visit says it has found what it wants.
using TWindowVisit = std::function<bool(HWND)>;

BOOL CALLBACK VisitWindow(HWND wnd, LPARAM lp) {
  return (*reinterpret_cast<const TWindowVisit*>(lp))(wnd) ? FALSE : TRUE;
}

void ForEachWindow(HWND parent, const TWindowVisit& visit) {
  if (parent)
    EnumChildWindows(parent, VisitWindow, reinterpret_cast<LPARAM>(&visit));
  else
    EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&visit));
}

HWND FirstDescendant(HWND parent, const std::wstring& className) {
  HWND found = nullptr;
  ForEachWindow(parent,
                [&](HWND wnd) { return SameText(ClassOf(wnd), className) && (found = wnd); });
  return found;
}

// An empty title is what countless hidden windows of the system have; asked for, it
// means a window the user can see.
bool TitleMatches(HWND wnd, const std::wstring& title) {
  return SameText(TitleOf(wnd), title) && (!title.empty() || IsWindowVisible(wnd));
}

bool Matches(HWND wnd, const TDumpOptions& o) {
  return (!o.ByClass || SameText(ClassOf(wnd), o.Class)) &&
         (!o.ByTitle || TitleMatches(wnd, o.Title));
}

// A top-level window first; else the first child window in the order of their top-level
// windows: DirectUI programs host their DirectUIHWND as a child of their frame.
HWND FindMatching(const TDumpOptions& o) {
  HWND found = nullptr;
  ForEachWindow(nullptr, [&](HWND top) { return Matches(top, o) && (found = top); });
  if (found) return found;
  ForEachWindow(nullptr, [&](HWND top) {
    ForEachWindow(top, [&](HWND wnd) { return Matches(wnd, o) && (found = wnd); });
    return found != nullptr;
  });
  return found;
}

// --class with --title: the title is the frame's, as DirectUI programs give their
// DirectUIHWND no title of its own; a window with both of its own still counts after.
HWND FindClassInTitled(const TDumpOptions& o) {
  HWND found = nullptr;
  ForEachWindow(nullptr, [&](HWND top) {
    if (!TitleMatches(top, o.Title)) return false;
    found = SameText(ClassOf(top), o.Class) ? top : FirstDescendant(top, o.Class);
    return found != nullptr;
  });
  return found ? found : FindMatching(o);
}

}  // namespace

// ---- the tree sink ----

namespace {

// The walk's name as a read: its fixed texts stand for none and failure.
TPropRead WalkName(HRESULT hr, std::wstring_view text) {
  TPropRead v;
  v.Hr = hr;
  v.Outcome = CallFailed(hr)                         ? TPropOutcome::Failure
              : hr != S_OK || text == kNameEmptyText ? TPropOutcome::None
                                                     : TPropOutcome::Answer;
  return v;
}

}  // namespace

TDumpReadout ReadDumpReadout(IAccessible* acc, LONG childId, std::wstring* name) {
  TDumpReadout r;
  r.Present = true;
  if (name) {
    r[TAccProp::Name] = ReadAccProp(acc, childId, TAccProp::Name);
    *name = ShownText(r[TAccProp::Name]);
  }
  for (const TPropDef& def : kAccProps)
    if (def.Dump.Key && def.Dump.Source == TPropSource::Read)
      r[def.Prop] = ReadAccProp(acc, childId, def.Prop);
  return r;
}

TAccWalkResult WalkDumpTree(HWND wnd, TDumpTree& tree, TAccWalkHost& host) {
  ClearAccTree(tree);
  TTargetRef<IAccessible> client = AccClientObject(wnd);
  if (!client) {
    host.ReportError(kNoClientObjectText);
    return TAccWalkResult::NoClientObject;
  }
  const AtScopeEnd release([&client] { client.Reset(); });
  tree.AddRoot(client.Get());
  TAccWalk walk(tree, host);
  walk.SkipWindow(wnd);
  tree.BeginUpdate();
  walk.AddAccChildren(client.Get(), nullptr);
  tree.EndUpdate();
  return walk.Stopped() ? TAccWalkResult::Stopped : TAccWalkResult::Completed;
}

void TDumpTree::AddRoot(IAccessible* client) {
  hasRoot_ = true;
  root_ = TDumpNodeInfo();
  root_.Level = 0;
  if (alive_ && !alive_()) {
    root_.AfterEnd = sawEnd_ = true;
    return;
  }
  if (session_) session_->ReadoutBegins(1, L"");
  HRESULT nameHr = S_OK;
  rootName_ = AccNodeName(client, CHILDID_SELF, &nameHr);
  rootRect_ = AccNodeLocation(client, CHILDID_SELF);
  root_.Readout = ReadDumpReadout(client, CHILDID_SELF);
  root_.Readout[TAccProp::Name] = WalkName(nameHr, rootName_);
  if (session_) session_->ReadoutEnds();
  if (alive_ && !alive_()) {
    root_.AfterEnd = sawEnd_ = true;
    return;
  }
  if (session_) {
    session_->RootAdded(*this);
    if (session_->WriteFailed()) throw TDumpWriteFailed();
  }
}

void TDumpTree::Clear() {
  TMemTree::Clear();
  info_.clear();
  topCount_ = 0;
  topRefused_ = -1;
  depthCuts_ = 0;
  sawEnd_ = false;
  hasRoot_ = false;
}

TTreeNode TDumpTree::AddChild(TTreeNode parent, std::wstring_view text,
                              const std::optional<TAccLocation>& data,
                              const TAccNodeSource& source) {
  TDumpNodeInfo info;
  info.ChildId = source.ChildId;
  info.Level = parent ? info_[Index(parent)].Level + 1 : 1;
  info.Position = parent ? info_[Index(parent)].Children : topCount_;
  if (!sawEnd_ && alive_ && !alive_()) sawEnd_ = true;
  info.AfterEnd = sawEnd_;
  if (source.Acc && !sawEnd_) {
    if (session_) session_->ReadoutBegins(info.Level, text);
    // The name stays the walk's, under the walk's rules and asked once; the readout gives
    // the rest.
    info.Readout = ReadDumpReadout(source.Acc, source.ChildId);
    info.Readout[TAccProp::Name] = WalkName(source.NameHr, text);
    if (session_) session_->ReadoutEnds();
    // Ended in the middle of the readout: part of it is failure texts the target never
    // gave, so the node counts as read after the end.
    if (alive_ && !alive_()) info.AfterEnd = sawEnd_ = true;
  }
  return Place(parent, text, data, source, std::move(info));
}

TTreeNode TDumpTree::Place(TTreeNode parent, std::wstring_view text,
                           const std::optional<TAccLocation>& data, const TAccNodeSource& source,
                           TDumpNodeInfo info) {
  // Room first, so that once the node exists its record cannot fail to follow; doubled, as
  // room for one more each time would move every record at every node.
  if (info_.size() == info_.capacity())
    info_.reserve(std::max<std::size_t>(64, info_.capacity() * 2));
  // Marked also on a node read after the end: it says what the node stands for (a
  // replayed node brings its window in its readout).
  if (source.Window) info.Readout.ChildWindow = source.Window;
  if (info.Readout.ChildWindow && info.Readout.ChildWindowClass.empty())
    info.Readout.ChildWindowClass = ClassOf(info.Readout.ChildWindow);
  TTreeNode node = TMemTree::AddChild(parent, text, data, source);
  info_.push_back(std::move(info));
  ++(parent ? info_[Index(parent)].Children : topCount_);
  if (session_ && !info_.back().AfterEnd) {
    session_->NodeAdded(*this, Index(node));
    if (session_->WriteFailed()) throw TDumpWriteFailed();
  }
  return node;
}

void TDumpTree::ReplayRoot(std::wstring name, const std::optional<TAccLocation>& rect,
                           TDumpReadout readout) {
  // Every record was answered by the target while it ran (it made them), so unlike a
  // node read across processes a replayed one needs no asking whether the target lives.
  hasRoot_ = true;
  root_ = TDumpNodeInfo();
  root_.Level = 0;
  rootName_ = std::move(name);
  rootRect_ = rect;
  root_.Readout = std::move(readout);
  if (session_) {
    session_->RootAdded(*this);
    if (session_->WriteFailed()) throw TDumpWriteFailed();
  }
}

TTreeNode TDumpTree::ReplayNode(TTreeNode parent, std::wstring_view text,
                                const std::optional<TAccLocation>& data, LONG childId,
                                TDumpReadout readout) {
  TDumpNodeInfo info;
  info.ChildId = childId;
  info.Level = parent ? info_[Index(parent)].Level + 1 : 1;
  info.Position = parent ? info_[Index(parent)].Children : topCount_;
  info.AfterEnd = sawEnd_;
  if (!sawEnd_) info.Readout = std::move(readout);
  return Place(parent, text, data, {nullptr, childId, S_OK}, std::move(info));
}

void TDumpTree::ChildrenRefused(TTreeNode node, LONG count) {
  if (sawEnd_) return;
  if (node) {
    TDumpNodeInfo& info = info_[Index(node)];
    info.Refused = count;
    if (session_ && !info.AfterEnd) session_->Refused(info.Level, count);
  } else {
    topRefused_ = count;
    if (session_) session_->Refused(0, count);
  }
}

void TDumpTree::ChildCountFailed(TTreeNode node, HRESULT hr) {
  if (sawEnd_) return;
  TDumpNodeInfo& info = node ? info_[Index(node)] : root_;
  info.CountHr = hr;
  if (session_ && !info.AfterEnd) session_->CountFailed(node ? info.Level : 0, hr);
}

void TDumpTree::ChildrenCut(TTreeNode node, TAccCut why) {
  if (sawEnd_ || !node) return;
  TDumpNodeInfo& info = info_[Index(node)];
  info.Cut = why;
  if (why == TAccCut::Depth) ++depthCuts_;
  if (session_ && !info.AfterEnd) session_->Cut(info.Level, why);
}

void TDumpTree::ListingBegins(TTreeNode node) {
  // Said by the walk itself, not guessed from its message pumps, which come inside lists too.
  if (session_) session_->ListingBegins(node ? info_[Index(node)].Level : 0);
}

TAccPath DumpNodePath(const TDumpTree& tree, std::size_t index) {
  TAccPath path;
  std::size_t top = index;
  for (std::size_t i = index; i != TMemTree::npos; i = tree.Nodes()[i].Parent) {
    path.push_back(tree.Info(i).Position);
    top = i;
  }
  std::reverse(path.begin(), path.end());
  if (!tree.PathBase.empty()) {
    // The subtree of one element: its top-level node stands at the element's own path.
    TAccPath based = tree.PathBase;
    based.back() += tree.Info(top).Position;
    based.insert(based.end(), path.begin() + 1, path.end());
    return based;
  }
  return path;
}

std::string DumpNodePathText(const TDumpTree& tree, std::size_t index) {
  return AccPathText(DumpNodePath(tree, index));
}

// ---- output ----

TDumpNodeView DumpNodeView(const TDumpTree& tree, std::size_t index, bool withPath) {
  if (index == TMemTree::npos) {
    TDumpNodeView view;
    view.Level = 1;
    view.Root = true;
    view.Name = tree.RootName();
    view.Readout = &tree.RootInfo().Readout;
    view.Rect = tree.RootRect() ? &*tree.RootRect() : nullptr;
    view.Path = kRootPathText;
    return view;
  }
  const TMemTree::Node& node = tree.Nodes()[index];
  const TDumpNodeInfo& info = tree.Info(index);
  TDumpNodeView view;
  view.Level = info.Level;
  view.Name = node.Text;
  view.Readout = &info.Readout;
  view.ChildId = info.ChildId;
  view.Rect = node.Rect;
  if (withPath) view.Path = DumpNodePathText(tree, index);
  return view;
}

// ---- the session ----

namespace {
// Written by the walk's own thread once this much is waiting, so the held bytes stay
// small whatever the watcher's pace.
constexpr std::size_t kWriteAt = 64 * 1024;
}  // namespace

void TDumpSession::Begin(const TDumpWindow& window) {
  std::lock_guard<std::mutex> hold(lock_);
  stream_.Header(window);
}

void TDumpSession::NodeAdded(const TDumpTree& tree, std::size_t index) {
  std::lock_guard<std::mutex> hold(lock_);
  if (abandoned_) return;
  const TDumpNodeView view = DumpNodeView(tree, index, stream_.UsesPaths());
  stream_.Node(view);
  lastLevel_ = view.Level;
  listingLevel_ = view.Level - 1;
  // The client object, which has no node, came before the first.
  if (counts_.Nodes++ == 0) ++counts_.Objects;
  if (view.ChildId == CHILDID_SELF) ++counts_.Objects;
  if (stream_.Ready().size() >= kWriteAt) FlushLocked();
}

void TDumpSession::RootAdded(const TDumpTree& tree) {
  std::lock_guard<std::mutex> hold(lock_);
  if (abandoned_) return;
  stream_.Root(DumpNodeView(tree, TMemTree::npos));
}

void TDumpSession::CountFailed(int level, HRESULT hr) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!abandoned_) stream_.CountFailed(level, hr);
}

void TDumpSession::Cut(int level, TAccCut why) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!abandoned_) stream_.Cut(level, why);
}

void TDumpSession::Refused(int level, LONG count) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!abandoned_) stream_.Refused(level, count);
  listingLevel_ = std::max(level - 1, 0);
}

void TDumpSession::ListingBegins(int level) {
  std::lock_guard<std::mutex> hold(lock_);
  listingLevel_ = level;
}

void TDumpSession::ReadoutBegins(int level, std::wstring_view name) {
  std::lock_guard<std::mutex> hold(lock_);
  readingLevel_ = level;
  readingName_.assign(name);
}

void TDumpSession::ReadoutEnds() {
  std::lock_guard<std::mutex> hold(lock_);
  readingLevel_ = 0;
  readingName_.clear();
}

bool TDumpSession::Finish(const TDumpStatus& status) {
  std::lock_guard<std::mutex> hold(lock_);
  if (abandoned_) return false;
  stream_.Finish(status);
  return FlushLocked();
}

void TDumpSession::Message(const std::wstring& text) {
  std::lock_guard<std::mutex> hold(lock_);
  messages_ += text;
}

bool TDumpSession::Flush() {
  std::lock_guard<std::mutex> hold(lock_);
  return FlushLocked();
}

bool TDumpSession::FlushLocked() {
  if (writeFailed_) return false;
  std::string& ready = stream_.Ready();
  if (ready.empty()) return true;
  if (!sink_.Write(ready)) writeFailed_ = true;
  ready.clear();
  return !writeFailed_;
}

TDumpCounts TDumpSession::Counts() const {
  std::lock_guard<std::mutex> hold(lock_);
  return counts_;
}

std::wstring TDumpSession::Messages() const {
  std::lock_guard<std::mutex> hold(lock_);
  return messages_;
}

bool TDumpSession::Abandon(const std::wstring& call, const TDumpStatus& status,
                           const std::function<bool()>& still) {
  std::lock_guard<std::mutex> hold(lock_);
  if (abandoned_ || stream_.Finished() || !still()) return false;
  abandoned_ = true;
  if (readingLevel_ > 0) {
    // The node being read out is left out (part of it was never answered): the mark
    // stands in its place.
    stream_.Stalled(readingLevel_ - 1, call + L" of \"" + readingName_ + L"\" gave no answer");
  } else {
    // A count is asked only of the client object and of the object just added; any
    // other call belongs to the list begun last, unless that list has ended unseen since
    // (the call board does not say whose call it is), when the mark sits one level deep.
    const int level = call == L"get_accChildCount" ? lastLevel_ : listingLevel_;
    stream_.Stalled(level, call + L" gave no answer");
  }
  stream_.Finish(status);
  FlushLocked();
  return true;
}

HWND FindDumpTarget(const TDumpOptions& o, std::wstring& error, std::wstring* hint) {
  HWND wnd = nullptr;
  if (o.ByHwnd) {
    if (IsWindow(o.Hwnd)) return o.Hwnd;
    error = L"no window " + Utf16(HwndText(o.Hwnd));
    return nullptr;
  }
  if (o.ByPoint) {
    wnd = WindowFromPoint(o.Point);
    if (!wnd)
      error = L"no window at " + std::to_wstring(o.Point.x) + L"," + std::to_wstring(o.Point.y);
    return wnd;
  }
  wnd = o.ByClass && o.ByTitle ? FindClassInTitled(o) : FindMatching(o);
  if (!wnd) {
    error = L"no window";
    if (o.ByClass) error += L" of class \"" + o.Class + L"\"";
    if (o.ByClass && o.ByTitle)
      error += L" that is or is inside a window titled";
    else if (o.ByTitle)
      error += L" titled";
    if (o.ByTitle) error += L" \"" + o.Title + L"\"";
    return nullptr;
  }
  // The frame of a DirectUI program has the title; what there is to see is inside.
  if (hint && !o.ByClass && !SameText(ClassOf(wnd), kDirectUiClass) &&
      FirstDescendant(wnd, kDirectUiClass))
    *hint = L"accdump: hint: \"" + o.Title + L"\" is a window of class \"" + ClassOf(wnd) +
            L"\" that holds a DirectUIHWND; for that one: accdump --class DirectUIHWND --title \"" +
            o.Title + L"\"\n";
  return wnd;
}

TDumpWindow DescribeDumpWindow(HWND wnd) {
  TDumpWindow window;
  window.Hwnd = wnd;
  window.Class = ClassOf(wnd);
  window.Title = TitleOf(wnd);
  RECT client = {};
  if (GetClientRect(wnd, &client)) {
    MapWindowPoints(wnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    window.Client = client;
  }
  return window;
}

int DumpWindow(HWND wnd, const TDumpOptions& options, TDumpSession& session,
               const TDumpWalkHooks* hooks) {
  const TDumpWindow window = DescribeDumpWindow(wnd);
  // Out before the first call, so a target that hangs in it still leaves the header.
  session.Begin(window);
  session.Flush();

  TDumpStatus status;
  int code = kDumpOk;
  auto finish = [&]() -> int {
    if (hooks && hooks->Status) *hooks->Status = status;
    if (!session.Finish(status) || session.WriteFailed()) return kDumpFailed;
    if (!status.Incomplete.empty()) session.Message(L"accdump: " + status.Incomplete + L"\n");
    return code;
  };
  const std::wstring hung = HungWindowText(wnd, options.Timeout);
  if (!hung.empty()) {
    status.Incomplete = hung + L"; nothing was read";
    code = kDumpNoAnswer;
    return finish();
  }

  TDumpTarget target(wnd);
  TDumpHost host(target, session);
  TDumpTree tree([&target] { return target.Alive(); }, &session);
  try {
    const TDumpWalker across = hooks && hooks->Walker ? hooks->Walker : TDumpWalker(WalkDumpTree);
    const auto note = [&session](const std::wstring& text) { session.Message(text); };
    switch (options.WalkInside && !(hooks && hooks->Walker)
                ? options.WalkInside(wnd, tree, host, across, note)
                : across(wnd, tree, host)) {
    case TAccWalkResult::NoClientObject:
      if (target.Alive()) {
        std::wstring errors;
        for (const std::wstring& e : host.Errors()) errors += e + L"\n";
        session.Message(errors);
        status.Incomplete = kNoClientObjectMark;
        if (hooks && hooks->Status) *hooks->Status = status;
        return session.Finish(status) ? kDumpNoClientObject : kDumpFailed;
      }
      break;  // gone before it could answer: an ended target, with nothing read
    case TAccWalkResult::Stopped:
      if (session.WriteFailed()) return kDumpFailed;
      if (!host.Ended()) {
        code = kDumpFailed;
        status.Incomplete = L"the walk was stopped";
      }
      break;
    case TAccWalkResult::Completed: break;
    }
  } catch (const TDumpWriteFailed&) {
    return kDumpFailed;
  } catch (const std::bad_alloc&) {
    code = kDumpFailed;
    status.Incomplete = L"the walk was abandoned: out of memory";
  } catch (const std::exception& e) {
    code = kDumpFailed;
    status.Incomplete = L"the walk was abandoned: " + ExceptionMessage(e.what());
  }
  // Asked after the walk too: a target that ends on the walk's last calls leaves failure
  // texts in place of answers, and no later pump or node would have noticed.
  if (host.Ended() || tree.SawEnd() || !target.Alive()) {
    code = kDumpTargetEnded;
    status.Incomplete = TargetEndedText(options.Command);
  }
  // A walk that ended as the rules end it, but with subtrees its depth limit left out (not
  // worth a word where --depth shows less than that anyway).
  if (status.Incomplete.empty() && tree.DepthCuts() > 0 &&
      (options.Depth == kDumpAllDepths || options.Depth >= kMaxAccDepth))
    status.Incomplete = DumpCutText(tree.DepthCuts());
  if (hooks && hooks->Walked) hooks->Walked(tree);
  return finish();
}

std::wstring DumpCutText(std::size_t nodes) {
  return std::wstring(kDumpCutPrefix) + L"depth " + std::to_wstring(kMaxAccDepth) + L" (" +
         std::to_wstring(nodes) + (nodes == 1 ? L" node's" : L" nodes'") + L" children not listed)";
}

std::wstring DumpNoAnswerText(const std::wstring& call, double timeout) {
  return L"the target stopped answering: " + call + L" gave no answer within " +
         SecondsText(timeout) + L" s; the nodes read before that are shown";
}

TDumpRun DumpWindow(HWND wnd, const TDumpOptions& options) {
  TDumpStringSink sink;
  TDumpSession session(options, sink);
  TDumpRun run;
  run.Code = DumpWindow(wnd, options, session);
  run.Out = std::move(sink.Text());
  run.Err = session.Messages();
  return run;
}
