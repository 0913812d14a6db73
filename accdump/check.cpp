// accdump --check: the rule table, the checks each node gets as the walk adds it, and the
// command that streams the findings (text) or writes them as one SARIF log at the end.
#include "check.h"

#include "accprops.h"
#include "answercheck.h"
#include "callboard.h"
#include "commands.h"
#include "nodepath.h"
#include "scopeend.h"
#include "utf.h"

#include <atomic>
#include <cstdio>
#include <iterator>
#include <optional>
#include <utility>

// clang-format off
const TCheckRule kCheckRules[static_cast<std::size_t>(TCheckRuleId::BadCharacters) + 1] = {
  {TCheckRuleId::NameMissing, "name-missing", TCheckLevel::Error,
   "A focusable object, or a control a user acts on, has no name.",
   "A screen reader announces it by its role alone (\"button\"), so its user cannot tell what it does."},
  {TCheckRuleId::NameIsRole, "name-is-role", TCheckLevel::Warning,
   "A focusable object, or a control a user acts on, is named by its role's text.",
   "A screen reader says the role twice (\"button button\") and nothing of what the control does."},
  {TCheckRuleId::NoDefaultAction, "no-default-action", TCheckLevel::Error,
   "A push button, check box, radio button, link or menu item answers no default action.",
   "Screen readers and voice control press a control through its default action; without one a user who cannot use the mouse cannot press it."},
  {TCheckRuleId::StateContradiction, "state-contradiction", TCheckLevel::Error,
   "The object's state bits contradict each other or its role.",
   "A screen reader announces states the object cannot have (focused but not focusable, checked on a control that cannot be checked), so its user trusts a false picture of the window."},
  {TCheckRuleId::FocusMultiple, "focus-multiple", TCheckLevel::Error,
   "More than one object of the window is in the focused state.",
   "Only one object has the keyboard focus; a screen reader that finds several cannot say where the user's keys go."},
  {TCheckRuleId::FocusUnknown, "focus-unknown", TCheckLevel::Error,
   "get_accFocus of the window's client object names an object the tree does not hold.",
   "A screen reader follows the focus to an object its user cannot reach by exploring the window, and cannot say where it is."},
  {TCheckRuleId::RectOutsideParent, "rect-outside-parent", TCheckLevel::Warning,
   "A visible object's rectangle lies outside its visible parent's.",
   "Screen magnifiers and screen readers that follow the focus show or point at a place where the object is not drawn."},
  {TCheckRuleId::RectEmpty, "rect-empty", TCheckLevel::Error,
   "A visible focusable object has an empty rectangle or none.",
   "A screen magnifier cannot follow it, and a user who touches or clicks to explore never finds it."},
  {TCheckRuleId::ParentMismatch, "parent-mismatch", TCheckLevel::Error,
   "get_accParent of a child object does not give back the object that lists it.",
   "Screen readers walk up from the focused object to tell where it is; a wrong parent tells the user the wrong context, or none."},
  {TCheckRuleId::NavigationMismatch, "navigation-mismatch", TCheckLevel::Warning,
   "accNavigate to the first or last child disagrees with the children AccessibleChildren lists.",
   "Assistive programs that move through the tree by navigation reach other objects than those that explore it by its lists, and skip or repeat controls."},
  {TCheckRuleId::DuplicateName, "duplicate-name", TCheckLevel::Warning,
   "Siblings of one role (push button, link, tab, menu item) have the same name and no description.",
   "A screen reader user hears several identical controls and cannot tell which one acts on what."},
  {TCheckRuleId::BadCharacters, "bad-characters", TCheckLevel::Warning,
   "A name or value holds control characters, private-use characters, noncharacters or unpaired surrogates.",
   "Screen readers and braille displays speak such characters as noise or nothing (an icon font's glyph, a stray control code), so the text heard is not the text shown."},
};
// clang-format on

const TCheckRule& CheckRule(TCheckRuleId rule) {
  // The table is in the enumeration's order (the rule table's test says so).
  return kCheckRules[static_cast<std::size_t>(rule)];
}

const TCheckRule* FindCheckRule(const std::string& id) {
  // The comparison is exact, case included. Null for an unknown id is what lets ParseCheckIgnore
  // refuse a misspelt rule.
  for (const TCheckRule& r : kCheckRules)
    if (id == r.Id) return &r;
  return nullptr;
}

const char* CheckLevelText(TCheckLevel level) {
  return level == TCheckLevel::Error ? "error" : "warning";
}

bool TCheckOptions::Runs(const TCheckRule& rule) const {
  // With an empty Ignore list every rule runs; an id listed twice has no further effect.
  for (const std::string& id : Ignore)
    if (id == rule.Id) return false;
  return true;
}

std::string CheckFindingLine(const TCheckFinding& f) {
  // f.Rule must not be null. TChecker::Find points it into kCheckRules, a static table, so
  // findings kept for the SARIF log stay valid after the checker is gone.
  return std::string(CheckLevelText(f.Rule->Level)) + " " + f.Rule->Id + " at " + f.Path + " \"" +
         VisibleText(f.Name) + "\" (" + VisibleText(f.Role) + "): " + f.Message + "\n";
}

std::wstring CheckStallText(const TCheckStall& stall) {
  const std::wstring node = stall.Path == kCheckRootPath
                                ? std::wstring(L"the client object")
                                : L"\"" + stall.Name + L"\" (" + Utf16(stall.Path) + L")";
  return stall.Call + (stall.InList ? L" among the children of " : L" of ") + node;
}

std::string CheckCutLine(const TCheckCut& cut) {
  return "!! cut: depth " + std::to_string(kMaxAccDepth) + " at " + cut.Path + " \"" +
         VisibleText(cut.Name) + "\"\n";
}

std::string CheckSummaryLine(const TCheckSummary& s) {
  const auto count = [](std::size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  const std::string cuts = s.Cuts.empty()
                               ? std::string()
                               : " (" + std::to_string(s.Cuts.size()) + " cut at depth " +
                                     std::to_string(kMaxAccDepth) + ")";
  return "summary: " + count(s.Rules, "rule") + " run, " + count(s.Nodes, "node") + " checked" +
         cuts + "; " + count(s.Errors, "error") + ", " + count(s.Warnings, "warning") +
         (s.Incomplete.empty() ? "" : " (incomplete)") + "\n";
}

namespace {

const TCheckRule& Rule(TCheckRuleId id) { return CheckRule(id); }

bool RoleIn(LONG role, std::initializer_list<LONG> roles) {
  for (LONG r : roles)
    if (r == role) return true;
  return false;
}

// Controls a user acts on, which need a name whatever their focus state.
bool ActedOn(LONG role) {
  return RoleIn(role, {ROLE_SYSTEM_PUSHBUTTON, ROLE_SYSTEM_CHECKBUTTON, ROLE_SYSTEM_RADIOBUTTON,
                       ROLE_SYSTEM_LINK, ROLE_SYSTEM_MENUITEM, ROLE_SYSTEM_LISTITEM,
                       ROLE_SYSTEM_PAGETAB, ROLE_SYSTEM_COMBOBOX, ROLE_SYSTEM_TEXT});
}

bool NeedsAction(LONG role) {
  // Narrower than ActedOn: list items, tabs, combo boxes and text fields need a name but are not
  // reported for lacking a default action.
  return RoleIn(role, {ROLE_SYSTEM_PUSHBUTTON, ROLE_SYSTEM_CHECKBUTTON, ROLE_SYSTEM_RADIOBUTTON,
                       ROLE_SYSTEM_LINK, ROLE_SYSTEM_MENUITEM});
}

// Roles that carry a checked state (toggle buttons as push buttons, checkable list and tree
// items, cells and rows of checkable grids).
bool Checkable(LONG role) {
  return RoleIn(role, {ROLE_SYSTEM_CHECKBUTTON, ROLE_SYSTEM_RADIOBUTTON, ROLE_SYSTEM_MENUITEM,
                       ROLE_SYSTEM_PUSHBUTTON, ROLE_SYSTEM_BUTTONDROPDOWN, ROLE_SYSTEM_BUTTONMENU,
                       ROLE_SYSTEM_LISTITEM, ROLE_SYSTEM_OUTLINEITEM, ROLE_SYSTEM_CELL,
                       ROLE_SYSTEM_ROW, ROLE_SYSTEM_PAGETAB});
}

bool Distinguishable(LONG role) {
  return RoleIn(
      role, {ROLE_SYSTEM_PUSHBUTTON, ROLE_SYSTEM_LINK, ROLE_SYSTEM_PAGETAB, ROLE_SYSTEM_MENUITEM});
}

// Unicode's white space, and the zero-width characters that show as nothing too (by hand:
// the C runtime's iswspace is no import of Windows 7's msvcrt).
bool IsBlankCharacter(wchar_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

bool IsBlank(const std::wstring& s) {
  // An empty string counts as blank, as no character in it speaks against that.
  for (wchar_t c : s)
    if (!IsBlankCharacter(c)) return false;
  return true;
}

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
  // An ordinal comparison does not depend on the user's locale. "Button" and "button" are equal; a
  // failed call returns 0, which is not CSTR_EQUAL, and so reads as different.
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The first character a screen reader cannot speak, as "U+E717 (a private-use character)
// at 7", or empty. Line breaks and tabs are a value's own (a multi-line edit's text).
std::string BadCharacter(const std::wstring& text, bool value) {
  std::string found;
  std::size_t at = 0;
  ForEachCodePoint(text, [&](char32_t c, bool lone) {
    if (!found.empty()) return;
    const char* what = nullptr;
    if (lone)
      what = "an unpaired surrogate";
    else if ((c < 0x20 || (c >= 0x7F && c <= 0x9F)) &&
             !(value && (c == U'\t' || c == U'\r' || c == U'\n')))
      what = "a control character";
    else if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000)
      what = "a private-use character";
    else if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
      what = "a noncharacter";
    if (what) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      found = std::string(code) + " (" + what + ") at " + std::to_string(at);
    }
    at += c >= 0x10000 ? 2 : 1;
  });
  return found;
}

bool IsComboBoxEdit(HWND wnd) {
  wchar_t own[16] = {}, parent[16] = {};
  GetClassNameW(wnd, own, 16);
  GetClassNameW(GetParent(wnd), parent, 16);
  return CompareStringOrdinal(own, -1, L"Edit", -1, TRUE) == CSTR_EQUAL &&
         CompareStringOrdinal(parent, -1, L"ComboBox", -1, TRUE) == CSTR_EQUAL;
}

bool Empty(const TAccLocation* r) { return !r || r->Width <= 0 || r->Height <= 0; }

bool Inside(const TAccLocation& in, const TAccLocation& out) {
  // Shared edges count as inside: left 10 and width 20 fit a parent of left 0 and width 30, since
  // both end at 30. One edge past the parent is enough for false, so a child that sticks out only
  // in part is reported as well.
  return in.Left >= out.Left && in.Top >= out.Top && in.Left + in.Width <= out.Left + out.Width &&
         in.Top + in.Height <= out.Top + out.Height;
}

std::string RectWords(const TAccLocation& r) { return RectText(&r); }

// What an object answers for itself, for telling it again where its identity differs: the
// platform's proxies are made anew for each request, so one object comes as several.
struct TLooks {
  std::wstring Name;
  bool HasRole = false;
  LONG Role = 0;
  std::optional<TAccLocation> Rect;
  bool Same(const TLooks& o) const {
    const bool rects = Rect.has_value() == o.Rect.has_value() &&
                       (!Rect || (Rect->Left == o.Rect->Left && Rect->Top == o.Rect->Top &&
                                  Rect->Width == o.Rect->Width && Rect->Height == o.Rect->Height));
    // Both sides must have answered a role; otherwise two objects that answer nothing would pass
    // for the same one. Two missing rectangles match, a missing and a present one do not.
    return HasRole && o.HasRole && Role == o.Role && Name == o.Name && rects;
  }
};

// Makes three separate reads from the target, so it is kept for the root, the focus targets and a
// parent whose identity differs. Node fills its own TLooks from the walk's readout instead.
TLooks LooksOf(IAccessible* acc) {
  TLooks l;
  l.Name = AccNodeName(acc, CHILDID_SELF);
  const TPropValue role = ReadAccProp(acc, CHILDID_SELF, TAccProp::Role);
  l.HasRole = role.HasNumber;
  l.Role = role.Number;
  l.Rect = AccNodeLocation(acc, CHILDID_SELF);
  return l;
}

// A child as the walk listed it, for the comparison with navigation.
struct TChildKey {
  bool Known = false;   // false: a child that refused IAccessible
  bool Simple = false;  // a simple element, by ChildId
  LONG ChildId = 0;
  TTargetRef<IUnknown> Id;  // an object's identity
};

struct TSibling {
  LONG Role;
  std::wstring Name;
  bool Described;
  std::string Path;
};

// An object whose children the walk is listing.
struct TOpenList {
  TTreeNode Node = nullptr;  // null: the window's client object
  TTargetRef<IAccessible> Acc;
  TTargetRef<IUnknown> Id;
  TLooks Looks;
  std::string Path;
  std::wstring Name, Role;
  bool Visible = false;
  bool HasRect = false;
  TAccLocation Rect;
  // Includes children that refused IAccessible, so the number in a navigation finding is that of
  // all children the walk handed over for this list.
  std::size_t Children = 0;
  // The two ends are all that CheckNavigation compares, so the children between them are not
  // remembered. Last is overwritten with each new child and is final only when the list closes.
  TChildKey First, Last;
  // Earlier siblings with a role Distinguishable accepts and a real name, in walk order;
  // duplicate-name looks each new sibling up here.
  std::vector<TSibling> Named;
};

// The object the walk added last, which may be the next to have its children listed.
struct TLastObject {
  TTreeNode Node = nullptr;
  TOpenList List;
};

// One target named by the root's get_accFocus.
struct TFocusTarget {
  TTargetRef<IUnknown> Id;  // an object, or null for a child id
  TLooks Looks;
  LONG ChildId = CHILDID_SELF;
  std::wstring Text;  // as the finding names it
  bool Found = false;
};

// Where the walk stands, for the mark of a call that never returns: the node being added,
// the one added last, and the one whose list is being walked. Changed under the cut's lock,
// as the watcher reads it while the walk's thread is stuck in the call.
class TCheckPlace {
public:
  explicit TCheckPlace(TCommandCut* cut) : cut_(cut) {}
  void Adding(const TDumpTree& tree, TTreeNode parent, std::wstring_view name) {
    const auto hold = Hold();
    const std::size_t position = parent ? tree.Info(tree.Index(parent)).Children : tops_;
    adding_ = (parent ? DumpNodePathText(tree, tree.Index(parent)) + "/" : std::string()) +
              std::to_string(position);
    addingName_.assign(name);
    listing_ = parent ? DumpNodePathText(tree, tree.Index(parent)) : std::string(kCheckRootPath);
    listingName_ = parent ? tree.Nodes()[tree.Index(parent)].Text : std::wstring();
    listed_ = true;
  }
  void Added(TTreeNode parent) {
    const auto hold = Hold();
    if (!parent) ++tops_;
    last_ = std::move(adding_);
    lastName_ = std::move(addingName_);
    adding_.clear();
  }
  // The checker's own calls about a node other than the one being added (its list's
  // navigation), until Asked.
  void Asking(const std::string& path, const std::wstring& name) {
    const auto hold = Hold();
    asking_ = path;
    askingName_ = name;
  }
  void Asked() {
    const auto hold = Hold();
    asking_.clear();
  }
  void Listing(const TDumpTree& tree, TTreeNode node) {
    const auto hold = Hold();
    listed_ = true;
    listing_ = node ? DumpNodePathText(tree, tree.Index(node)) : std::string(kCheckRootPath);
    listingName_ = node ? tree.Nodes()[tree.Index(node)].Text : std::wstring();
  }
  // Under the cut's lock: the node call was made for ("(root)" before the walk), or the one
  // whose list it was made in.
  void Place(TCheckStall& stall) const {
    if (!asking_.empty()) {
      stall.Path = asking_;
      stall.Name = askingName_;
      stall.InList = true;
    } else if (!adding_.empty()) {
      stall.Path = adding_;
      stall.Name = addingName_;
    } else if (stall.Call == L"get_accChildCount" && !last_.empty()) {
      // A count is asked only of the client object and of the object just added.
      stall.Path = last_;
      stall.Name = lastName_;
    } else {
      stall.Path = listing_;
      stall.Name = listingName_;
      stall.InList = listed_;
    }
  }

private:
  std::unique_lock<std::mutex> Hold() {
    return cut_ ? cut_->Hold() : std::unique_lock<std::mutex>();
  }
  TCommandCut* cut_;
  std::size_t tops_ = 0;
  bool listed_ = false;  // the walk is past the client object's own properties
  std::string adding_, last_, listing_ = kCheckRootPath;
  std::string asking_;
  std::wstring addingName_, lastName_, listingName_, askingName_;
};

// The checks, fed by the walk through TCheckView.
class TChecker {
public:
  using TEmit = std::function<void(TCheckFinding&&)>;
  TChecker(HWND wnd, const TCheckOptions& options, TCheckPlace& place, TEmit emit)
      : wnd_(wnd), options_(options), place_(place), emit_(std::move(emit)) {}

  // Before the walk: the root's own properties and what its focus names.
  void Begin(IAccessible* client);
  void Node(const TDumpTree& tree, TTreeNode parent, TTreeNode node, const TAccNodeSource& source);
  void ListingBegins(TTreeNode node);
  // After a walk that was not stopped: the lists still open, and the focus not found.
  void End();
  // Lets go of every reference (a walk that stopped).
  void Drop() {
    lists_.clear();
    last_ = TLastObject();
    focus_.clear();
  }
  std::size_t Nodes() const { return nodes_.load(); }
  // Told of each node the depth limit cut, as the walk meets it.
  std::function<void(TCheckCut&&)> OnCut;

private:
  bool Runs(TCheckRuleId id) const { return options_.Runs(Rule(id)); }
  void Find(TCheckRuleId id, const std::string& path, const std::wstring& name,
            const std::wstring& role, std::string message);
  void CloseTo(TTreeNode parent);
  void CloseList(TOpenList& list);
  void CheckNavigation(TOpenList& list);
  void CheckParent(IAccessible* acc, HWND window, const TOpenList& parent, const std::string& path,
                   const std::wstring& name, const std::wstring& role);

  HWND wnd_;
  const TCheckOptions& options_;
  TCheckPlace& place_;
  TEmit emit_;
  std::vector<TOpenList> lists_;  // the root first
  TLastObject last_;
  std::vector<TFocusTarget> focus_;
  std::string firstFocused_;
  std::atomic<std::size_t> nodes_{0};  // read by the watcher too
};

void TChecker::Find(TCheckRuleId id, const std::string& path, const std::wstring& name,
                    const std::wstring& role, std::string message) {
  // A target gone answers every later call with a failure it never meant.
  if (!Runs(id) || !IsWindow(wnd_)) return;
  TCheckFinding f;
  f.Rule = &Rule(id);
  f.Path = path;
  f.Name = name;
  f.Role = role;
  f.Message = std::move(message);
  emit_(std::move(f));
}

void TChecker::Begin(IAccessible* client) {
  TOpenList root;
  root.Acc = TTargetRef<IAccessible>(client);
  root.Id = Identity(client);
  root.Path = kCheckRootPath;
  // Each asked once: its looks, to tell it again, are made of the same answers.
  root.Looks.Name = AccNodeName(client, CHILDID_SELF);
  const TPropValue role = ReadAccProp(client, CHILDID_SELF, TAccProp::Role);
  root.Looks.HasRole = role.HasNumber;
  root.Looks.Role = role.Number;
  const TPropValue where = ReadAccProp(client, CHILDID_SELF, TAccProp::Location);
  if (where.Outcome == TPropOutcome::Answer) root.Looks.Rect = where.Location;
  root.Name = root.Looks.Name;
  root.Role = role.Outcome == TPropOutcome::Answer ? role.Text : L"-";
  if (Runs(TCheckRuleId::RectOutsideParent)) {
    const TPropValue state = ReadAccProp(client, CHILDID_SELF, TAccProp::State);
    root.Visible =
        state.HasNumber && !(state.Number & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN));
    root.HasRect = where.Outcome == TPropOutcome::Answer;
    root.Rect = where.Location;
  }
  if (Runs(TCheckRuleId::FocusUnknown)) {
    TPropValue focus = ReadAccProp(client, CHILDID_SELF, TAccProp::Focus);
    for (TPropTarget& t : focus.Targets) {
      TFocusTarget target;
      if (t.Object) {
        target.Id = Identity(t.Object.Get());
        target.Looks = LooksOf(t.Object.Get());
        // One that answers not even its role (the platform's stand-in for a child window
        // under Wine, made anew for each request) cannot be told again: nothing to say.
        if (!target.Looks.HasRole) continue;
        target.Text = L"«" + t.ObjectName + L"»";
      } else if (t.ChildId != CHILDID_SELF) {
        target.ChildId = t.ChildId;
        target.Text = L"child id " + std::to_wstring(t.ChildId);
        // An object may be named by its child id too: then it is looked for as an object.
        const TAccEntry entry = ResolveAccEntry(client, Variant(t.ChildId).Get());
        if (!entry.Simple && entry.Object) {
          TTargetRef<IAccessible> acc = AccObjectOf(entry.Object.Get());
          if (acc) {
            target.Id = Identity(acc.Get());
            target.Looks = LooksOf(acc.Get());
            acc.Reset();
          }
        }
      } else {
        continue;  // the root itself has the focus
      }
      focus_.push_back(std::move(target));
    }
  }
  lists_.push_back(std::move(root));
}

void TChecker::ListingBegins(TTreeNode node) {
  if (!node || last_.Node != node) return;  // the root's list was opened by Begin
  // The object added last becomes the open list its children go to. Clearing last_ afterwards
  // keeps a second call with the same node from opening the list again.
  lists_.push_back(std::move(last_.List));
  last_ = TLastObject();
}

void TChecker::CloseTo(TTreeNode parent) {
  // With root, A and B open and a new node under A, B is closed and A stays. The root is never
  // popped here, since the loop stops at one entry; End closes it.
  while (lists_.size() > 1 && lists_.back().Node != parent) {
    CloseList(lists_.back());
    lists_.pop_back();
  }
}

void TChecker::CloseList(TOpenList& list) {
  if (!Runs(TCheckRuleId::NavigationMismatch) || list.Children == 0 || !list.Acc) return;
  place_.Asking(list.Path, list.Name);
  const AtScopeEnd asked([this] { place_.Asked(); });
  CheckNavigation(list);
}

// What accNavigate answered, in words, and whether it is the child key.
struct TNavAnswer {
  bool Supported = false;  // a failure: navigation not kept, nothing to compare
  bool Agrees = true;
  std::string Text;
};

std::string KeyText(const TChildKey& key) {
  return key.Simple ? "child id " + std::to_string(key.ChildId) : std::string("an object");
}

TNavAnswer Navigate(IAccessible* acc, long dir, const TChildKey& key) {
  TNavAnswer a;
  Variant out;
  // Clearing the VARIANT may release an object that lives in the target, so it gets its own
  // TTargetCall. The guard is declared after out and therefore runs before the destructor of out,
  // on each return path.
  const AtScopeEnd release([&out] {
    TTargetCall call(L"Release");
    out.Clear();
  });
  HRESULT hr;
  {
    const Variant self(CHILDID_SELF);
    TTargetCall call(L"accNavigate");
    hr = acc->accNavigate(dir, self.Get(), out.Out());
  }
  // Supported is still false here, which makes CheckNavigation pass over the answer: a server need
  // not implement accNavigate, and a refusal contradicts no list.
  if (FAILED(hr)) return a;
  a.Supported = true;
  const VARIANT& v = out.Get();
  // "None" is always a disagreement, because the caller asks only about a child that was listed
  // and is known.
  if (hr == S_FALSE || v.vt == VT_EMPTY) {
    a.Agrees = false;
    a.Text = "none";
  } else if (v.vt == VT_I4) {
    a.Text = "child id " + std::to_string(v.lVal);
    // An object listed by id may be named by its id too: not told apart here.
    a.Agrees = !key.Simple || key.ChildId == v.lVal;
  } else if (v.vt == VT_DISPATCH && v.pdispVal) {
    a.Text = "another object";
    TTargetRef<IUnknown> id = Identity(v.pdispVal);
    // COM requires one object to give the same IUnknown pointer each time it is asked, so
    // comparing pointers tells whether it is the same object. A simple element can never match an
    // object answer.
    a.Agrees = !key.Simple && key.Id && id.Get() == key.Id.Get();
    id.Reset();
    if (a.Agrees) a.Text = "it";
  } else {
    a.Agrees = false;
    a.Text = "a VARIANT of type " + std::to_string(v.vt);
  }
  return a;
}

void TChecker::CheckNavigation(TOpenList& list) {
  std::string message;
  const struct {
    long Dir;
    const char* Name;
    const char* Which;
    const TChildKey& Key;
  } ends[] = {{NAVDIR_FIRSTCHILD, "NAVDIR_FIRSTCHILD", "first", list.First},
              {NAVDIR_LASTCHILD, "NAVDIR_LASTCHILD", "last", list.Last}};
  for (const auto& end : ends) {
    if (!end.Key.Known) continue;
    const TNavAnswer a = Navigate(list.Acc.Get(), end.Dir, end.Key);
    if (!a.Supported || a.Agrees) continue;
    if (!message.empty()) message += "; ";
    message += std::string("accNavigate(") + end.Name + ") gives " + a.Text + ", but the " +
               end.Which + " of the " + std::to_string(list.Children) +
               " children AccessibleChildren lists is " + KeyText(end.Key);
  }
  if (!message.empty())
    Find(TCheckRuleId::NavigationMismatch, list.Path, list.Name, list.Role, message);
}

void TChecker::CheckParent(IAccessible* acc, HWND window, const TOpenList& parent,
                           const std::string& path, const std::wstring& name,
                           const std::wstring& role) {
  TTargetRef<IDispatch> answer;
  HRESULT hr;
  {
    TTargetCall call(L"get_accParent");
    hr = acc->get_accParent(answer.ReleaseAndGetAddressOf());
  }
  if (hr != S_OK || !answer) {
    Find(TCheckRuleId::ParentMismatch, path, name, role,
         hr == S_OK || hr == S_FALSE ? "get_accParent gives no parent"
                                     : "get_accParent fails: " + Utf8(HresultText(hr)));
    return;
  }
  if (window) {
    // A child window's client object, shown in place of its window's object: that object,
    // which the walk passed over, is its parent.
    HWND of = nullptr;
    TTargetRef<IAccessible> up = AccObjectOf(answer.Get());
    if (up) {
      TTargetCall call(L"WindowFromAccessibleObject");
      if (WindowFromAccessibleObject(up.Get(), &of) != S_OK) of = nullptr;
    }
    up.Reset();
    if (of != window)
      Find(TCheckRuleId::ParentMismatch, path, name, role,
           "get_accParent gives another object than its window's own object");
    return;
  }
  TTargetRef<IUnknown> id = Identity(answer.Get());
  bool same = id && id.Get() == parent.Id.Get();
  id.Reset();
  if (!same) {
    // Another identity with the parent's own answers is the parent made anew.
    TTargetRef<IAccessible> acc = AccObjectOf(answer.Get());
    same = acc && LooksOf(acc.Get()).Same(parent.Looks);
    acc.Reset();
  }
  if (!same)
    Find(TCheckRuleId::ParentMismatch, path, name, role,
         "get_accParent gives another object than " +
             (parent.Node ? "its parent " + parent.Path
                          : std::string("the window's client object")));
}

void TChecker::Node(const TDumpTree& tree, TTreeNode parent, TTreeNode node,
                    const TAccNodeSource& source) {
  const std::size_t index = TDumpTree::Index(node);
  const TDumpNodeInfo& info = tree.Info(index);
  if (info.AfterEnd) return;
  CloseTo(parent);
  TOpenList& list = lists_.back();
  ++nodes_;
  ++list.Children;
  const TMemTree::Node n = tree.Nodes()[index];
  const std::wstring& name = n.Text;
  const std::string path = DumpNodePathText(tree, index);
  const TDumpReadout& r = info.Readout;
  const bool object = source.ChildId == CHILDID_SELF;

  TChildKey key;
  if (!r.Present || !source.Acc) {
    list.Last = std::move(key);  // refused IAccessible: nothing to ask, nothing to compare
    if (list.Children == 1) list.First.Known = false;
    return;
  }
  key.Known = true;
  key.Simple = !object;
  key.ChildId = source.ChildId;
  if (object) key.Id = Identity(source.Acc);

  const TPropRead& roleRead = r[TAccProp::Role];
  const TPropRead& stateRead = r[TAccProp::State];
  const std::wstring role = ShownText(roleRead);
  const std::wstring action = ShownText(r[TAccProp::DefAction]);
  const bool hasRole = roleRead.HasNumber && roleRead.Hr == S_OK;
  const bool hasState = stateRead.HasNumber && stateRead.Hr == S_OK;
  const LONG roleNumber = roleRead.Number;
  const LONG state = hasState ? stateRead.Number : 0;
  const bool focusable = state & STATE_SYSTEM_FOCUSABLE;
  const bool visible = hasState && !(state & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN));
  const bool realName = name != kNameFailedText && name != kNameEmptyText;
  // A child window's client object that has only the generic role: the platform's proxy
  // for a class it does not know (under Wine every class but the edit) calls every enabled
  // window focusable, labels and separators too, so that state says nothing of the program.
  const bool proxyFocusable =
      focusable && source.Window && hasRole && roleNumber == ROLE_SYSTEM_CLIENT;
  // A combo box's own edit is spoken as part of its combo box, which has the name where the
  // program gives one; the platform's proxy names the edit only from a label before it.
  const bool comboEdit = source.Window && IsComboBoxEdit(source.Window);

  // Names.
  if (((focusable && !proxyFocusable) || (hasRole && ActedOn(roleNumber))) && !comboEdit) {
    if (name == kNameFailedText && !CallFailed(r[TAccProp::Name].Hr))
      Find(TCheckRuleId::NameMissing, path, name, role,
           "it has no name (get_accName answers none)");
    else if (name == kNameFailedText)
      Find(TCheckRuleId::NameMissing, path, name, role,
           "its name cannot be read (get_accName fails)");
    else if (name == kNameEmptyText)
      Find(TCheckRuleId::NameMissing, path, name, role, "its name is empty");
    else if (IsBlank(name))
      Find(TCheckRuleId::NameMissing, path, name, role, "its name is only white space");
    else if (!role.empty() && role != kReadoutErrorText && SameTextIgnoringCase(name, role))
      Find(TCheckRuleId::NameIsRole, path, name, role, "its name is its role's text");
  }
  if (hasRole && NeedsAction(roleNumber) && (action.empty() || action == kReadoutErrorText))
    Find(TCheckRuleId::NoDefaultAction, path, name, role,
         action.empty() ? "its default action is empty"
                        : "it answers no default action (get_accDefaultAction)");

  // States.
  if (hasState) {
    std::string clash;
    auto add = [&clash](const char* what) {
      clash += (clash.empty() ? "" : "; ") + std::string(what);
    };
    if ((state & STATE_SYSTEM_FOCUSED) && !focusable) add("focused but not focusable");
    if ((state & STATE_SYSTEM_SELECTED) && !(state & STATE_SYSTEM_SELECTABLE))
      add("selected but not selectable");
    if ((state & STATE_SYSTEM_FOCUSED) && (state & STATE_SYSTEM_UNAVAILABLE))
      add("focused and unavailable");
    if ((state & STATE_SYSTEM_FOCUSED) && (state & STATE_SYSTEM_INVISIBLE))
      add("focused and invisible");
    if ((state & STATE_SYSTEM_CHECKED) && hasRole && !Checkable(roleNumber))
      add("checked, on a role that cannot be checked");
    if (!clash.empty()) Find(TCheckRuleId::StateContradiction, path, name, role, clash);
    if (state & STATE_SYSTEM_FOCUSED) {
      if (firstFocused_.empty())
        firstFocused_ = path;
      else
        Find(TCheckRuleId::FocusMultiple, path, name, role,
             "it is in the focused state, as " + firstFocused_ + " is");
    }
  }
  TLooks looks;
  if (object) {
    looks.Name = name;
    looks.HasRole = hasRole;
    looks.Role = roleNumber;
    if (n.Rect) looks.Rect = *n.Rect;
  }
  for (TFocusTarget& t : focus_) {
    if (t.Found) continue;
    if (t.Id ? object && (key.Id.Get() == t.Id.Get() || looks.Same(t.Looks))
             : !object && lists_.size() == 1 && source.ChildId == t.ChildId)
      t.Found = true;
  }

  // Rectangles.
  if (visible && !Empty(n.Rect) && list.Visible && list.HasRect && !Empty(&list.Rect) &&
      !Inside(*n.Rect, list.Rect))
    Find(TCheckRuleId::RectOutsideParent, path, name, role,
         "its rectangle " + RectWords(*n.Rect) + " lies outside its parent's " +
             RectWords(list.Rect));
  if (visible && focusable && !proxyFocusable && Empty(n.Rect))
    Find(TCheckRuleId::RectEmpty, path, name, role,
         n.Rect
             ? "it is visible and focusable, but its rectangle " + RectWords(*n.Rect) + " is empty"
             : "it is visible and focusable, but accLocation gives no rectangle");

  // The tree's own structure.
  // An object that answers not even its role (the platform's stand-in for a child window
  // under Wine) has no parent to tell either: its fault is another.
  if (object && hasRole && Runs(TCheckRuleId::ParentMismatch))
    CheckParent(source.Acc, source.Window, list, path, name, role);
  if (Runs(TCheckRuleId::DuplicateName) && hasRole && Distinguishable(roleNumber) && realName) {
    const bool described = r[TAccProp::Description].Outcome == TPropOutcome::Answer;
    for (const TSibling& s : list.Named) {
      if (s.Role != roleNumber || s.Name != name || s.Described || described) continue;
      Find(TCheckRuleId::DuplicateName, path, name, role,
           "its sibling " + s.Path + " has the same role and name, and neither has a description");
      break;
    }
    list.Named.push_back({roleNumber, name, described, path});
  }

  // Texts.
  if (Runs(TCheckRuleId::BadCharacters)) {
    std::string bad = realName ? BadCharacter(name, false) : std::string();
    if (!bad.empty()) {
      Find(TCheckRuleId::BadCharacters, path, name, role, "its name holds " + bad);
    } else {
      const TPropRead& v = r[TAccProp::Value];
      if (v.Outcome == TPropOutcome::Answer) bad = BadCharacter(v.Text, true);
      if (!bad.empty())
        Find(TCheckRuleId::BadCharacters, path, name, role, "its value holds " + bad);
    }
  }

  // The list's first and last child, for navigation; the object, for its own list.
  if (object) {
    last_ = TLastObject();
    last_.Node = node;
    TOpenList& own = last_.List;
    own.Node = node;
    own.Acc = TTargetRef<IAccessible>(source.Acc);
    if (key.Id) own.Id = TTargetRef<IUnknown>(key.Id);
    own.Looks = looks;
    own.Path = path;
    own.Name = name;
    own.Role = role;
    own.Visible = visible;
    own.HasRect = n.Rect != nullptr;
    if (n.Rect) own.Rect = *n.Rect;
  }
  if (list.Children == 1) {
    list.First.Known = key.Known;
    list.First.Simple = key.Simple;
    list.First.ChildId = key.ChildId;
    if (key.Id) list.First.Id = TTargetRef<IUnknown>(key.Id);
  }
  list.Last = std::move(key);
}

void TChecker::End() {
  last_ = TLastObject();
  CloseTo(nullptr);
  if (!lists_.empty()) {
    TOpenList& root = lists_.front();
    CloseList(root);
    for (const TFocusTarget& t : focus_)
      if (!t.Found)
        Find(TCheckRuleId::FocusUnknown, root.Path, root.Name, root.Role,
             "get_accFocus names " + Utf8(t.Text) +
                 ", which is not among the objects the walk found");
  }
  Drop();
}

// The dump tree as the walk sees it, with each node handed to the checker once it is added.
class TCheckView : public TAccTreeView {
public:
  TCheckView(TDumpTree& tree, TChecker& checker, TCheckPlace& place)
      : tree_(tree), checker_(checker), place_(place) {}
  TTreeNode FirstTop() override { return tree_.FirstTop(); }
  TTreeNode FirstChild(TTreeNode node) override { return tree_.FirstChild(node); }
  TTreeNode NextSibling(TTreeNode node) override { return tree_.NextSibling(node); }
  bool HasChildren(TTreeNode node) override { return tree_.HasChildren(node); }
  TAccLocation* Rect(TTreeNode node) override { return tree_.Rect(node); }
  void FreeRect(TTreeNode node) override { tree_.FreeRect(node); }
  void Clear() override { tree_.Clear(); }
  TTreeNode AddChild(TTreeNode parent, std::wstring_view text,
                     const std::optional<TAccLocation>& rect,
                     const TAccNodeSource& source) override {
    place_.Adding(tree_, parent, text);
    TTreeNode node = tree_.AddChild(parent, text, rect, source);
    checker_.Node(tree_, parent, node, source);
    place_.Added(parent);
    return node;
  }
  void BeginUpdate() override { tree_.BeginUpdate(); }
  void EndUpdate() override { tree_.EndUpdate(); }
  void ChildrenRefused(TTreeNode node, LONG count) override { tree_.ChildrenRefused(node, count); }
  void ChildrenCut(TTreeNode node, TAccCut why) override {
    tree_.ChildrenCut(node, why);
    // An object met again above has been checked there: only the depth loses nodes.
    if (why != TAccCut::Depth || !checker_.OnCut) return;
    const std::size_t index = TDumpTree::Index(node);
    checker_.OnCut({DumpNodePathText(tree_, index), tree_.Nodes()[index].Text});
  }
  void ListingBegins(TTreeNode node) override {
    place_.Listing(tree_, node);
    tree_.ListingBegins(node);
    checker_.ListingBegins(node);
  }

private:
  TDumpTree& tree_;
  TChecker& checker_;
  TCheckPlace& place_;
};

// Bytes go nowhere: the check walks as the dump does but prints its findings instead.
class TNullSink : public TDumpSink {
public:
  bool Write(std::string_view) override { return true; }
};

// The walk of the window's client object, as BuildAccTree makes it, through the checker.
TAccWalkResult CheckWalk(HWND wnd, TDumpTree& tree, TAccWalkHost& host, TChecker& checker,
                         TCheckPlace& place) {
  ClearAccTree(tree);
  TTargetRef<IAccessible> client = AccClientObject(wnd);
  if (!client) {
    host.ReportError(kNoClientObjectText);
    return TAccWalkResult::NoClientObject;
  }
  const AtScopeEnd releaseClient([&client, &checker] {
    checker.Drop();
    client.Reset();
  });
  checker.Begin(client.Get());
  TCheckView view(tree, checker, place);
  TAccWalk walk(view, host);
  walk.SkipWindow(wnd);
  view.BeginUpdate();
  {
    const AtScopeEnd endUpdate([&view] { view.EndUpdate(); });
    walk.AddAccChildren(client.Get(), nullptr);
  }
  if (walk.Stopped()) return TAccWalkResult::Stopped;
  checker.End();
  return TAccWalkResult::Completed;
}

bool ParseLevel(const std::wstring& text, TCheckLevel& level) {
  // Only these exact lower-case words are taken; for other text level keeps its value, which
  // leaves the default of FailOn in place.
  if (text == L"error")
    level = TCheckLevel::Error;
  else if (text == L"warning")
    level = TCheckLevel::Warning;
  else
    return false;
  return true;
}

}  // namespace

bool ParseCheckIgnore(const std::wstring& list, TCheckOptions& options, std::wstring& error) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(L',', start);
    // For "rect-empty,bad-characters" the comma is at 10, so the first id is 10 characters long
    // and the next starts at 11. At the last id comma is npos, and the huge count makes substr
    // take the rest. An empty item, as after a trailing comma, is refused because no rule has an
    // empty id.
    const std::wstring id = list.substr(start, comma - start);
    if (!FindCheckRule(Utf8(id))) {
      error = L"--ignore takes rule ids by comma (accdump --rules lists them), not \"" + id + L"\"";
      return false;
    }
    // Ids are stored as they are read, so after an error options already holds those that came
    // before the bad one.
    options.Ignore.push_back(Utf8(id));
    if (comma == std::wstring::npos) return true;
    start = comma + 1;
  }
}

bool ParseCheckFailOn(const std::wstring& text, TCheckOptions& options, std::wstring& error) {
  if (ParseLevel(text, options.FailOn)) return true;
  error = L"--fail-on is error or warning, not \"" + text + L"\"";
  return false;
}

namespace {

// The end of the text form: the marks of a walk that stopped short, then the summary.
std::string CheckTextEnd(const TCheckSummary& summary, const std::wstring& stall) {
  std::string text;
  if (!stall.empty()) text += "!! stopped here: " + Utf8(stall) + " gave no answer\n";
  if (!summary.Incomplete.empty()) text += "!! incomplete: " + Utf8(summary.Incomplete) + "\n";
  return text + CheckSummaryLine(summary);
}

}  // namespace

int RunCheck(const TPlan& plan, HWND wnd, const TCommandIo& io) {
  const TCheckOptions& options = plan.Check;
  TCheckSummary summary;
  for (const TCheckRule& r : kCheckRules)
    if (options.Runs(r)) ++summary.Rules;
  std::vector<TCheckFinding> kept;  // SARIF: the log is written whole at the end
  bool written = true;
  const TDumpWindow window = DescribeDumpWindow(wnd);
  TCommandCut* cut = io.Cut;
  const auto hold = [cut] { return cut ? cut->Hold() : std::unique_lock<std::mutex>(); };
  auto out = [&io, &written](const std::string& text) {
    if (written && !io.Out(text)) written = false;
    if (!written) throw TDumpWriteFailed();  // the walk stops before its next call
  };
  TCheckPlace place(cut);
  TChecker checker(wnd, options, place, [&](TCheckFinding&& f) {
    const auto held = hold();
    ++(f.Rule->Level == TCheckLevel::Error ? summary.Errors : summary.Warnings);
    if (options.Sarif)
      kept.push_back(std::move(f));
    else
      out(CheckFindingLine(f));
  });
  checker.OnCut = [&](TCheckCut&& c) {
    const auto held = hold();
    if (!options.Sarif) out(CheckCutLine(c));
    summary.Cuts.push_back(std::move(c));
  };
  if (cut) {
    const auto held = hold();
    // A call that never returns: the findings so far, and the node and call it stopped at.
    cut->Set([&](const std::wstring& call, const std::wstring& /*why*/) {
      TCheckStall stall;
      stall.Call = call;
      place.Place(stall);
      TCheckSummary s = summary;
      s.Nodes = checker.Nodes();
      wchar_t seconds[32];
      std::swprintf(seconds, 32, L"%g", plan.Dump.Timeout);
      s.Incomplete = L"the target stopped answering: " + CheckStallText(stall) +
                     L" gave no answer within " + seconds +
                     L" s; the findings before that are given";
      if (options.Sarif) return CheckSarif(window, options, kept, s, &stall);
      return written ? CheckTextEnd(s, CheckStallText(stall)) : std::string();
    });
  }

  TDumpOptions quiet = plan.Dump;
  quiet.Json = false;
  quiet.Depth = kDumpAllDepths;
  quiet.Paths = false;
  TNullSink sink;
  TDumpSession session(quiet, sink);
  TDumpWalkHooks hooks;
  hooks.Walker = [&checker, &place](HWND w, TDumpTree& tree, TAccWalkHost& host) {
    return CheckWalk(w, tree, host, checker, place);
  };
  TDumpStatus status;
  hooks.Status = &status;
  if (!options.Sarif) {
    try {
      const auto held = hold();
      out("window: class " + JsonString(window.Class) + ", title " + JsonString(window.Title) +
          "\n");
    } catch (const TDumpWriteFailed&) {
      return kDumpFailed;
    }
  }
  const int code = DumpWindow(wnd, quiet, session, &hooks);
  const std::wstring messages = session.Messages();
  const auto held = hold();
  // The watcher printed the end already, and ends the process.
  if (cut && cut->Taken()) return kDumpNoAnswer;
  if (cut) cut->Set(nullptr);
  if (!written) return kDumpFailed;
  if (code == kDumpNoClientObject) {
    io.Err(messages);
    return code;
  }
  summary.Nodes = checker.Nodes();
  if (code != kDumpOk)
    summary.Incomplete = status.Incomplete.empty() ? L"the walk stopped short" : status.Incomplete;
  const std::string text = options.Sarif ? CheckSarif(window, options, kept, summary)
                                         : CheckTextEnd(summary, std::wstring());
  if (!io.Out(text)) return kDumpFailed;
  if (!messages.empty()) io.Err(messages);
  if (code != kDumpOk) return code;
  const std::size_t counted =
      summary.Errors + (options.FailOn == TCheckLevel::Warning ? summary.Warnings : 0);
  return counted > 0 ? kCheckFindings : kDumpOk;
}

int RunRules(const TPlan& plan, const TCommandIo& io) {
  std::string out;
  for (const TCheckRule& r : kCheckRules) {
    // Ignored rules are listed too, with a mark, so the output shows the effect of --ignore and
    // still names every id it accepts.
    out += std::string(r.Id) + " (" + CheckLevelText(r.Level) + ")" +
           (plan.Check.Runs(r) ? "" : " [ignored]") + ": " + r.Short + "\n";
    out += std::string("    ") + r.Why + "\n";
  }
  return io.Out(out) ? kDumpOk : kDumpFailed;
}
