// An accessible server for a described tree: IAccessible (and IEnumVARIANT for the
// children) over a tree of objects and simple elements, served as the client object of a
// window through WM_GETOBJECT. Rectangles are kept in the window's client coordinates and
// answered in screen pixels, so what a client reads matches what the window paints.
// Everything runs on the window's thread (an STA); there is no locking.
#pragma once

#include <ole2.h>
#include <oleacc.h>
#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What one member answers for a node in place of the node's own text: a program that has
// none of it (S_FALSE), an empty text (S_OK), or a failure (any other result).
struct TServeAnswer {
  std::string Member;  // "get_accValue", "get_accHelp", ..., "put_accValue"
  HRESULT Result = S_FALSE;
  bool EmptyText = false;  // S_OK with an empty text
};

// One object or simple element as described by the program that serves it.
struct TServeNode {
  std::wstring Name;
  // Anything but S_OK: get_accName answers it with no name (a name that cannot be read).
  HRESULT NameResult = S_OK;
  std::wstring Description;
  std::wstring Value;
  std::wstring Help;
  std::wstring Shortcut;  // the keyboard shortcut, "Alt+О"
  // put_accValue sets Value (else it answers E_NOTIMPL).
  bool ValueEditable = false;
  // Answers that replace the texts above, member by member (the first that names it).
  std::vector<TServeAnswer> Answers;
  LONG Role = ROLE_SYSTEM_CLIENT;
  LONG State = 0;
  std::wstring DefAction;  // empty: no default action
  RECT Rect = {};          // client coordinates of the serving window
  bool HasRect = true;
  // A simple element is answered by its parent with the element's child id.
  bool Simple = false;
  // An object listed as a VT_I4 id rather than VT_DISPATCH; get_accChild hands it out.
  bool ById = false;
  // The serving program's own tag for finding the node again; never shown to clients.
  std::wstring Key;
  // A program that lies about its children: get_accChildCount answers this count with S_OK
  // in place of the real one, and the enumerator's Next answers NextResult where that is a
  // failure (otherwise it lists the real entries).
  std::optional<long> ChildCountAnswer;
  HRESULT NextResult = S_OK;
  // A program whose tree does not hold together: an object its parent does not list (but
  // whose focus its parent's get_accFocus still names), get_accParent answering the
  // grandparent, accNavigate's first and last child swapped.
  bool Unlisted = false;
  bool WrongParent = false;
  bool NavigationSwapped = false;
  std::vector<TServeNode> Children;

  static TServeNode Object(std::wstring name, LONG role, RECT rect);
  static TServeNode Element(std::wstring name, LONG role, RECT rect);
  TServeNode& Add(TServeNode child);
  TServeNode& WithState(LONG state);
  TServeNode& WithAction(std::wstring action);
  TServeNode& WithKey(std::wstring key);
  TServeNode& WithoutRect();
  TServeNode& WithValue(std::wstring value, bool editable = false);
  TServeNode& WithDescription(std::wstring description);
  TServeNode& WithHelp(std::wstring help);
  TServeNode& WithShortcut(std::wstring shortcut);
};

// Index of a node in the served tree: 0 is the root, then depth first.
using TServeId = int;

// One member call as it arrived, before it is answered.
struct TServeCall {
  const char* Member;   // "get_accName", "accDoDefaultAction", "Next", ...
  TServeId Object;      // the object called
  LONG Child;           // child id passed, or the call's own number (count, flags)
  std::wstring Detail;  // what else the call carried ("215,140" for accHitTest), or empty
};

class TServeTree : public std::enable_shared_from_this<TServeTree> {
public:
  // Use Make: the COM objects keep the tree alive with shared ownership.
  static std::shared_ptr<TServeTree> Make(const TServeNode& root);
  ~TServeTree();
  TServeTree(const TServeTree&) = delete;
  TServeTree& operator=(const TServeTree&) = delete;

  // The window whose client coordinates the rectangles are in; null once it is gone, after
  // which locations and hit tests fail.
  void Attach(HWND wnd) { wnd_ = wnd; }
  HWND Window() const { return wnd_; }

  // The answer to WM_GETOBJECT: the root for OBJID_CLIENT, otherwise 0 (let DefWindowProc
  // answer). Never throws.
  LRESULT GetObjectResult(WPARAM wp, LPARAM lp) noexcept;
  // Disconnects remote clients from every object still alive (and frees what was handed
  // out but never collected), so a closing window leaves no stub answering for it. Lets go
  // of the references kept marshalled too (GetObjectResult).
  void Shutdown() noexcept;

  // Called for every IAccessible and IEnumVARIANT member call before it is answered.
  std::function<void(const TServeCall&)> OnCall;
  // Called as an object's last reference goes, before it is freed: for a remote client, in
  // the release that reached the program from it (RemRelease).
  std::function<void(TServeId)> OnLastRelease;
  // Called when accDoDefaultAction performs a node's default action (also for clicks the
  // program forwards through DoDefaultAction).
  std::function<void(TServeId)> OnDefaultAction;
  // Called after Select (accSelect, or the program itself) changed the selection or focus.
  std::function<void(TServeId, LONG flags)> OnSelect;
  // Called after a client's put_accValue changed a node's value.
  std::function<void(TServeId)> OnValueSet;

  std::size_t Size() const { return entries_.size(); }
  TServeNode& Node(TServeId id) { return entries_[static_cast<std::size_t>(id)].Data; }
  const TServeNode& Node(TServeId id) const { return entries_[static_cast<std::size_t>(id)].Data; }
  TServeId Parent(TServeId id) const { return entries_[static_cast<std::size_t>(id)].Parent; }
  const std::vector<TServeId>& Children(TServeId id) const {
    return entries_[static_cast<std::size_t>(id)].Children;
  }
  // The 1-based child id of the node within its parent (0 for the root).
  LONG ChildId(TServeId id) const { return entries_[static_cast<std::size_t>(id)].ChildId; }
  // Positions from the root, "1.2" for the second child of the first; "root" for the root.
  const std::wstring& Path(TServeId id) const {
    return entries_[static_cast<std::size_t>(id)].Path;
  }
  // -1 when no node has the key.
  TServeId Find(std::wstring_view key) const;
  // The deepest node with a rectangle under a client point, or -1 (what a click lands on).
  TServeId NodeAt(POINT client) const;
  // The node's rectangle in screen pixels; false without a rectangle or a window.
  bool ScreenRect(TServeId id, RECT& out) const;
  // Runs the node's default action as accDoDefaultAction would; false when it has none.
  bool DoDefaultAction(TServeId id);
  // Applies SELFLAG_* to a node; false when nothing applied (not focusable or selectable).
  // Raises EVENT_OBJECT_FOCUS, EVENT_OBJECT_SELECTION, EVENT_OBJECT_SELECTIONADD and
  // EVENT_OBJECT_SELECTIONREMOVE for what changed.
  bool Select(TServeId id, LONG flags);
  // The child id (within parent) that a client passed, as a node; -1 when it names none.
  // The root also takes every EventChildId.
  TServeId Resolve(TServeId object, const VARIANT& child) const;

  // Events name a node to the window's client object (OBJID_CLIENT) by this child id:
  // CHILDID_SELF for the root, the child id for the root's own children, and minus the
  // node's index for deeper ones, which the root resolves as well. So a client's
  // AccessibleObjectFromEvent reaches any node, an object or a simple element.
  LONG EventChildId(TServeId id) const;
  // NotifyWinEvent(event, the window, OBJID_CLIENT, EventChildId(id)); nothing without a
  // window.
  void Raise(DWORD event, TServeId id);
  // Changes that clients are told of: each raises its event when the value did change
  // (EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_STATECHANGE, EVENT_OBJECT_DEFACTIONCHANGE).
  void SetName(TServeId id, std::wstring name);
  void SetState(TServeId id, LONG state);
  void SetDefAction(TServeId id, std::wstring action);
  // EVENT_OBJECT_VALUECHANGE when it changed.
  void SetValue(TServeId id, std::wstring value);
  // Moves STATE_SYSTEM_FOCUSED to a focusable node, raising EVENT_OBJECT_FOCUS when it
  // moved; false when the node cannot take the focus.
  bool Focus(TServeId id);
  // The node that holds STATE_SYSTEM_FOCUSED, or -1.
  TServeId Focused() const;

  // The live COM object for an object node (made on first use, same identity while alive).
  // Null for a simple element. The caller gets a new reference.
  Microsoft::WRL::ComPtr<IAccessible> ObjectFor(TServeId id);

private:
  friend class TServeAcc;
  struct Entry {
    TServeNode Data;  // Children moved out into the entries
    TServeId Parent = -1;
    LONG ChildId = 0;
    std::wstring Path;
    std::vector<TServeId> Children;
    std::vector<TServeId> Unlisted;  // children the parent does not list (Unlisted)
    IAccessible* Live = nullptr;     // not owned: the object removes itself when it dies
  };
  TServeTree() = default;
  void Flatten(const TServeNode& node, TServeId parent, const std::wstring& path);

  // Keeps one reference of each interface served marshalled (the root's), for the tree's
  // life: Wine's apartment unregisters an interface with its last stub, and when that happens
  // inside a client's remote release it waits for the very call it is in, forever.
  void KeepInterfacesServed() noexcept;

  std::vector<Entry> entries_;
  HWND wnd_ = nullptr;
  std::vector<Microsoft::WRL::ComPtr<IStream>> served_;
  bool servedKept_ = false;
};
