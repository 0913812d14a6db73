// The accessibility model: the walk that fills a tree view with a window's accessible
// objects, and the readout of one object. Free of window code: the walk talks to a
// TAccTreeView and a TAccWalkHost, so it runs the same into a real control or into memory.
#pragma once

#include "oleacc.hpp"
#include "targetref.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Fixed texts shown in place of what the inspected program failed to answer.
inline constexpr wchar_t kNameFailedText[] = L"|Не удалось получить имя|";
inline constexpr wchar_t kNameEmptyText[] = L"|Пустое имя|";
inline constexpr wchar_t kReadoutErrorText[] = L"|Ошибка|";
inline constexpr wchar_t kNoClientObjectText[] = L"Ошибка вызова AccessibleObjectFromWindow!";

// The screen rectangle hung on a node, exactly as accLocation reported it. The view holds
// each node's rect; the walk hands it over by value.
struct TAccLocation {
  LONG Left = 0;
  LONG Top = 0;
  LONG Width = 0;
  LONG Height = 0;
};

// A node of the tree view, opaque to the walk; null means "none" or "top level".
using TTreeNode = void*;

// Where a node came from: the object that was asked for its name and the child id used.
// Acc is null for a child that refused the query for IAccessible.
struct TAccNodeSource {
  IAccessible* Acc;
  LONG ChildId;
  HRESULT NameHr = S_OK;  // what get_accName returned for the node's name
  // The child window the node stands for, whose client object Acc is (AccWindowClient);
  // null for a node that is the object the list gave.
  HWND Window = nullptr;
};

// Why the walk left an object's children unlisted by its own rules: the depth limit
// (kMaxAccDepth), or an object that is one of those being listed above it.
enum class TAccCut { None, Depth, Cycle };

// What the walk needs of a tree view, and nothing more.
class TAccTreeView {
public:
  virtual ~TAccTreeView() = default;
  virtual TTreeNode FirstTop() = 0;
  virtual TTreeNode FirstChild(TTreeNode node) = 0;
  virtual TTreeNode NextSibling(TTreeNode node) = 0;
  virtual bool HasChildren(TTreeNode node) = 0;
  // The node's rect, or null for none.
  virtual TAccLocation* Rect(TTreeNode node) = 0;
  // Frees the node's rect; the node stays, with no rect.
  virtual void FreeRect(TTreeNode node) = 0;
  // Removes every node, freeing the rects still held.
  virtual void Clear() = 0;
  // Adds the last child of parent (top level for null), holding a copy of the rect if any.
  virtual TTreeNode AddChild(TTreeNode parent, std::wstring_view text,
                             const std::optional<TAccLocation>& rect,
                             const TAccNodeSource& source) = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  // The object of node (the client object for null) answered a child count no interface
  // has (or whose entries could not be had); it keeps its node and gets no children.
  virtual void ChildrenRefused(TTreeNode /*node*/, LONG /*count*/) {}
  // The walk starts listing the children of node's object (the client object's for null);
  // the nodes added next are its children, until the list is done.
  virtual void ListingBegins(TTreeNode /*node*/) {}
  // The child count of node's object (the client object's for null) failed with hr: the
  // node gets no children, as for a count of none, but a reader can tell the two apart.
  virtual void ChildCountFailed(TTreeNode /*node*/, HRESULT /*hr*/) {}
  // The walk's own rules left the children of node's object unlisted though it has some
  // (TAccCut says which rule), so a reader can tell them from none.
  virtual void ChildrenCut(TTreeNode /*node*/, TAccCut /*why*/) {}
};

// What the walk needs of the application around it.
class TAccWalkHost {
public:
  virtual ~TAccWalkHost() = default;
  // Handles every message pending now; false asks the walk to stop (the window is closing).
  virtual bool PumpMessages() = 0;
  // The walk's one fatal failure: no client object for the window.
  virtual void ReportError(const std::wstring& text) = 0;
};

// The plain host: PeekMessage/DispatchMessage until the queue is empty. The model shows
// nothing: the error is kept for the caller, who shows it its own way (the window's box,
// accdump's message).
class TDesktopWalkHost : public TAccWalkHost {
public:
  bool PumpMessages() override;
  void ReportError(const std::wstring& text) override { errors_.push_back(text); }
  const std::vector<std::wstring>& Errors() const { return errors_; }

private:
  std::vector<std::wstring> errors_;
};

enum class TAccWalkResult {
  Completed,
  NoClientObject,  // reported through the host; the tree is left empty
  Stopped,         // the host asked to stop; the nodes so far stay
};

// More entries than any real list holds: a count past it is the inspected program's
// nonsense, and is treated as a failed count rather than tried (2^20 VARIANTs are 16 MB).
inline constexpr LONG kMaxAccChildren = LONG(1) << 20;

// The steps of listing one object's children, shared by the walk and by lookups that must
// follow it call for call (accdump's paths). Each call into the object is marked.
HRESULT AccChildCount(IAccessible* object, LONG& count);
// COM identity: the IUnknown every interface of one object answers with (null for null).
TTargetRef<IUnknown> Identity(IUnknown* object);
// Entries for count children; null when count is past kMaxAccChildren or memory for them is
// missing: one object's absurd count, not the program's own exhaustion.
std::unique_ptr<VariantArray> MakeAccEntries(LONG count);
// AccessibleChildren into entries: how many it gave (never past count), or -1 on failure.
LONG ListAccEntries(IAccessible* object, VariantArray& entries, LONG count);
// What one entry names: an object of its own, or (get_accChild answered S_FALSE) a simple
// element that object answers for by its id; neither for other types or null objects.
struct TAccEntry {
  TTargetRef<IDispatch> Object;  // also what get_accChild gave beside an S_FALSE
  bool Simple = false;
  LONG ChildId = 0;
};
TAccEntry ResolveAccEntry(IAccessible* object, const VARIANT& entry);

// Within one object's list of children the walk handles messages whenever this much has
// passed since it last did, so no list of any length keeps the window deaf.
inline constexpr ULONGLONG kWalkPumpIntervalMs = 100;

// Deeper than any real UI; past it the walk adds the node but does not descend, so a
// server that makes fresh objects forever still ends the walk.
inline constexpr int kMaxAccDepth = 1000;

// Rebuilds view with the accessible objects of wnd's client area. Errors raised beneath
// (the program's own exhausted memory) leave the walk with repaint resumed and the client
// object released, and propagate to the caller.
TAccWalkResult BuildAccTree(HWND wnd, TAccTreeView* view, TAccWalkHost& host);

// The walk's steps around one object's list, shared with lookups that must follow it call
// for call (accdump's paths): an entry's object as the walk asks it for IAccessible (null
// when refused), and whether the walk lists the children of acc, an object it added with
// depth lists open, path the identities of the objects being listed (root first).
// The window's client object (AccessibleObjectFromWindow with OBJID_CLIENT, marked), or null
// where the window gives none.
TTargetRef<IAccessible> AccClientObject(HWND wnd);
TTargetRef<IAccessible> AccObjectOf(IDispatch* object);
// The object a list's child acc is shown as, where its name answered nameHr. The
// platform's stand-in for a child window may answer not even its role (Wine's proxies
// answer E_NOTIMPL for window objects), while that window's own client object answers: the
// walk then shows the client object in its place, and window gets the window. Null for any
// other child, so an object that answers its name costs no call more. skip holds the
// windows never walked into (the walked one, and those walked into already); the window
// walked into is added to it, so each is walked once and no cycle of windows goes on.
TTargetRef<IAccessible> AccWindowClient(IAccessible* acc, HRESULT nameHr, std::vector<HWND>& skip,
                                        HWND* window);
// countHr, if given, gets what the child count returned; cut, which rule left children
// unlisted (None where there are none to list).
bool AccWalkDescends(IAccessible* acc, int depth, const std::vector<IUnknown*>& path,
                     HRESULT* countHr = nullptr, TAccCut* cut = nullptr);

// The walk proper, for callers that already hold the client object.
class TAccWalk {
public:
  TAccWalk(TAccTreeView& view, TAccWalkHost& host)
      : view_(view), host_(host), cancels_(TCallBoard::Instance().Cancels()) {}
  void AddAccChildren(IAccessible* object, TTreeNode parent);
  void AddAccObject(IDispatch* object, TTreeNode parent);
  bool Stopped() const { return stopped_; }
  // A window the walk does not walk into (AccWindowClient): the window walked, and the
  // ones walked into on the way to the object a walk of a part begins at.
  void SkipWindow(HWND wnd) { windows_.push_back(wnd); }

private:
  // The host's pump; false (and stopped) once it asks the walk to stop.
  bool Pump();

  TAccTreeView& view_;
  TAccWalkHost& host_;
  bool stopped_ = false;
  ULONGLONG lastPump_ = 0;  // GetTickCount64 when the host last handled messages
  int depth_ = 0;
  // A call the system cancelled meanwhile stops the walk: its program does not answer.
  std::uint32_t cancels_;
  // COM identities of the objects whose children are being listed, root first.
  std::vector<IUnknown*> path_;
  std::vector<HWND> windows_;
};

// A node's name under the walk's rules (the name, or "|Не удалось получить имя|" /
// "|Пустое имя|") and its rectangle (none where accLocation does not answer S_OK).
// hr, if given, gets what get_accName returned.
std::wstring AccNodeName(IAccessible* acc, LONG childId, HRESULT* hr = nullptr);
std::optional<TAccLocation> AccNodeLocation(IAccessible* acc, LONG childId);

// Frees the rects of node, of all its following siblings and of all their descendants.
void FreeNodeRects(TAccTreeView& view, TTreeNode node);
// FreeNodeRects of every node, then Clear: what a rebuild and a close do.
void ClearAccTree(TAccTreeView& view);

// The 27 state bits the state text is made of, in the order their texts are joined.
inline constexpr DWORD StateFlags[27] = {
    STATE_SYSTEM_UNAVAILABLE,   STATE_SYSTEM_SELECTED,   STATE_SYSTEM_FOCUSED,
    STATE_SYSTEM_PRESSED,       STATE_SYSTEM_CHECKED,    STATE_SYSTEM_MIXED,
    STATE_SYSTEM_READONLY,      STATE_SYSTEM_HOTTRACKED, STATE_SYSTEM_DEFAULT,
    STATE_SYSTEM_EXPANDED,      STATE_SYSTEM_COLLAPSED,  STATE_SYSTEM_BUSY,
    STATE_SYSTEM_MARQUEED,      STATE_SYSTEM_ANIMATED,   STATE_SYSTEM_INVISIBLE,
    STATE_SYSTEM_OFFSCREEN,     STATE_SYSTEM_SIZEABLE,   STATE_SYSTEM_MOVEABLE,
    STATE_SYSTEM_SELFVOICING,   STATE_SYSTEM_FOCUSABLE,  STATE_SYSTEM_SELECTABLE,
    STATE_SYSTEM_LINKED,        STATE_SYSTEM_TRAVERSED,  STATE_SYSTEM_MULTISELECTABLE,
    STATE_SYSTEM_EXTSELECTABLE, STATE_SYSTEM_PROTECTED,  STATE_SYSTEM_HASPOPUP,
};

enum class TAccField { Name, State, Role, DefAction };

// One text of the readout. Raw is the VARIANT the object answered for its state or role
// (null for the name, the default action and any failed query).
struct TAccFieldText {
  TAccField Field;
  const std::wstring& Text;
  const VARIANT* Raw;
};

struct TAccDescription {
  std::wstring Name;
  std::wstring State;
  std::wstring Role;
  std::wstring DefAction;
};

// Queries name, state, role and default action in that order, each once, and hands each
// text to sink as soon as its query has returned.
void DescribeAccObject(IAccessible* acc, const VARIANT& child,
                       const std::function<void(const TAccFieldText&)>& sink);
TAccDescription DescribeAccObject(IAccessible* acc, const VARIANT& child);

// The state text of a state value that came as VT_I4 (text fetches through fn).
std::wstring StateText(LONG state, PlatformTextFn fn = GetStateTextW);
// A VARIANT's string form; false where it has none (VT_NULL, a failed conversion).
bool VariantText(const VARIANT& v, std::wstring& text);
