// WinEvents as a client hooked out of context sees them (SetWinEventHook, then
// AccessibleObjectFromEvent for each event): accserve's rules in this process, and the
// demo program driven by the keyboard, the mouse and a client's calls from another one.
#include "accprops.h"
#include "accserve.h"
#include "fixtureprocess.h"
#include "oleacc.hpp"
#include "utf.h"
#include "windowclass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One event as the hook got it, and what the event's object said of itself when asked in
// the hook: the new name, state and default action.
struct TSeen {
  DWORD Event = 0;
  LONG Child = 0;
  std::wstring Name;
  LONG State = -1;  // -1: no VT_I4 state
  std::wstring DefAction;
  // Compares every field, so comparing two vectors of these checks the number, the order and the
  // content of the events at once.
  bool operator==(const TSeen& o) const {
    return Event == o.Event && Child == o.Child && Name == o.Name && State == o.State &&
           DefAction == o.DefAction;
  }
};

// Lists events for a failure message. The stream keeps its number base, so it is switched back to
// decimal before each child id, which may be negative.
std::string Describe(const std::vector<TSeen>& events) {
  std::ostringstream s;
  for (const TSeen& e : events)
    s << "\n  0x" << std::hex << e.Event << std::dec << " child " << e.Child << " \""
      << Utf8(e.Name) << "\" state 0x" << std::hex << e.State << std::dec << " action \""
      << Utf8(e.DefAction) << "\"";
  return s.str();
}

// The hook for one window's client-area events. The system's own focus event for the
// window itself (child CHILDID_SELF) is left out: the servers never raise one for the root.
class TEventHook {
public:
  // The system's callback has no parameter for user data, so it finds its hook through self_; that
  // must be set before the hook exists, and it allows one live TEventHook at a time. Being out of
  // context, events reach the thread that made the hook, and reach it while it handles messages.
  TEventHook(HWND wnd, DWORD process) : wnd_(wnd) {
    self_ = this;
    hook_ = SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, &TEventHook::Callback, process, 0,
                            WINEVENT_OUTOFCONTEXT);
  }
  ~TEventHook() {
    // Has to run on the thread that set the hook. self_ is cleared afterwards, and Callback
    // ignores a call that finds it null.
    if (hook_) UnhookWinEvent(hook_);
    self_ = nullptr;
  }
  TEventHook(const TEventHook&) = delete;
  TEventHook& operator=(const TEventHook&) = delete;

  bool Hooked() const { return hook_ != nullptr; }
  std::vector<TSeen> Seen;
  // Not cleared between the steps of a test, so one check at the end covers them all. A failed
  // event still has its entry in Seen, with an empty name and state -1.
  std::vector<HRESULT> Failures;  // AccessibleObjectFromEvent's, where it failed

private:
  static void CALLBACK Callback(HWINEVENTHOOK, DWORD event, HWND wnd, LONG object, LONG child,
                                DWORD, DWORD) {
    TEventHook* self = self_;
    if (!self || wnd != self->wnd_ || object != OBJID_CLIENT) return;
    if (event == EVENT_OBJECT_FOCUS && child == CHILDID_SELF) return;
    // Its place is taken before the readout: the calls of the readout wait in COM's modal
    // loop, which delivers the next events into this callback before they return.
    TSeen seen;
    seen.Event = event;
    seen.Child = child;
    // An index and not a reference, since a nested callback may push to Seen and move its storage.
    // If event A takes place 0 and B arrives during A's readout, B is written to place 1 first and
    // A still goes to place 0.
    const std::size_t index = self->Seen.size();
    self->Seen.push_back(seen);
    ComPtr<IAccessible> acc;
    Variant at;
    // Asks the window for its object by WM_GETOBJECT, as any client would, and gives back an
    // object together with the child id to use on it.
    const HRESULT hr = AccessibleObjectFromEvent(wnd, static_cast<DWORD>(object),
                                                 static_cast<DWORD>(child), &acc, at.Out());
    if (hr != S_OK || !acc) {
      self->Failures.push_back(hr);
    } else {
      Bstr name, action;
      // These calls answer with the state at the time of the readout, not at the time the event
      // was raised. That is why the expected focus event of a select already shows the object as
      // selected.
      if (acc->get_accName(at.Get(), name.Out()) == S_OK) seen.Name = name.Str();
      Variant state;
      if (acc->get_accState(at.Get(), state.Out()) == S_OK && state.Type() == VT_I4)
        seen.State = state.Get().lVal;
      if (acc->get_accDefaultAction(at.Get(), action.Out()) == S_OK) seen.DefAction = action.Str();
    }
    self->Seen[index] = std::move(seen);
  }

  static inline TEventHook* self_ = nullptr;
  HWND wnd_;
  HWINEVENTHOOK hook_ = nullptr;
};

// Handles this thread's messages for about ms milliseconds. Hook callbacks arrive in here, and so
// do requests to windows of this thread.
void PumpFor(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // The signed difference stays right when the tick count wraps: with end at 0x10 and the count
    // at 0xFFFFFFF0 it is 32, where a plain comparison would say the time is over. It needs ms to
    // be below 2^31.
    const LONG left = static_cast<LONG>(end - GetTickCount());
    if (left <= 0) return;
    // Wakes early for new messages. The queue is emptied first because this wait does not report
    // messages that were already looked at and left there.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
  }
}

// Until count events were seen (or 5 s passed), then a little longer for any extra one.
void PumpUntil(const TEventHook& hook, std::size_t count) {
  // 250 rounds of 20 ms make the 5 s. With a count of 0 the loop is skipped, and the 150 ms below
  // are the whole time an unwanted event has to show up.
  for (int i = 0; i < 250 && hook.Seen.size() < count; ++i) PumpFor(20);
  PumpFor(150);
}

// ---- accserve in this process ----

// A hidden window serving a tree as its client object.
class TServedWindow {
public:
  explicit TServedWindow(std::shared_ptr<TServeTree> tree) : tree_(std::move(tree)) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ServedForEvents";
    // The class outlives the window, so a second window in this process finds it already
    // registered; the result is ignored and CreateWindowExW uses the class that is there.
    RegisterClassExW(&wc);
    // Messages arrive in Proc while this call is still running, before wnd_ is set. The object
    // itself goes along as the creation parameter, for Proc to get from the window.
    wnd_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                           wc.hInstance, this);
    tree_->Attach(wnd_);
  }
  ~TServedWindow() {
    // The tree is shut down while its window still exists. The tests hold the tree as well, so it
    // may outlive this object.
    tree_->Shutdown();
    DestroyWindow(wnd_);
  }
  TServedWindow(const TServedWindow&) = delete;
  TServedWindow& operator=(const TServedWindow&) = delete;
  HWND Hwnd() const { return wnd_; }

private:
  static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = WindowObject<TServedWindow>(wnd, msg, lp);
    if (msg == WM_GETOBJECT && self) {
      // Zero means the tree has no answer to this request, which then gets the default handling
      // like any other message.
      const LRESULT r = self->tree_->GetObjectResult(wp, lp);
      if (r) return r;
    }
    return DefWindowProcW(wnd, msg, wp, lp);
  }
  std::shared_ptr<TServeTree> tree_;
  HWND wnd_ = nullptr;
};

constexpr LONG kItem = STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_SELECTABLE;

// Objects and simple elements at every depth the ids have to reach.
TServeNode NestedTree() {
  TServeNode root = TServeNode::Object(L"корень", ROLE_SYSTEM_CLIENT, {0, 0, 300, 200});
  TServeNode& panel =
      root.Add(TServeNode::Object(L"Панель", ROLE_SYSTEM_PANE, {0, 0, 300, 100}).WithKey(L"panel"));
  TServeNode& group = panel.Add(
      TServeNode::Object(L"Группа", ROLE_SYSTEM_GROUPING, {0, 0, 300, 50}).WithKey(L"group"));
  group.Add(TServeNode::Object(L"Кнопка 𝄞", ROLE_SYSTEM_PUSHBUTTON, {0, 0, 50, 20})
                .WithState(STATE_SYSTEM_FOCUSABLE)
                .WithKey(L"button"));
  group.Add(TServeNode::Element(L"лист", ROLE_SYSTEM_STATICTEXT, {60, 0, 90, 20}).WithKey(L"leaf"));
  TServeNode& list = root.Add(
      TServeNode::Object(L"Список", ROLE_SYSTEM_LIST, {0, 100, 300, 200}).WithKey(L"list"));
  list.Add(TServeNode::Element(L"Один", ROLE_SYSTEM_LISTITEM, {0, 100, 300, 120})
               .WithState(kItem)
               .WithKey(L"one"));
  list.Add(TServeNode::Element(L"Два", ROLE_SYSTEM_LISTITEM, {0, 120, 300, 140})
               .WithState(kItem)
               .WithKey(L"two"));
  root.Add(TServeNode::Element(L"Строка", ROLE_SYSTEM_STATICTEXT, {0, 180, 300, 200})
               .WithKey(L"status"));
  return root;
}

TEST(ServedEvents, TheChildIdOfAnEventReachesEveryNodeThroughTheClientObject) {
  std::shared_ptr<TServeTree> tree = TServeTree::Make(NestedTree());
  TServedWindow window(tree);
  // Ids run from 0, the root, to Size() - 1, so this visits the whole tree.
  for (TServeId id = 0; id < static_cast<TServeId>(tree->Size()); ++id) {
    const TServeNode& node = tree->Node(id);
    SCOPED_TRACE(Utf8(node.Name));
    const LONG child = tree->EventChildId(id);
    // The root's own children keep the child id every client knows them by.
    if (tree->Parent(id) == 0) {
      EXPECT_EQ(child, tree->ChildId(id));
    }
    ComPtr<IAccessible> acc;
    Variant at;
    // Goes the way a hook's callback does: through the window's WM_GETOBJECT and then by the child
    // id, not straight to the tree.
    ASSERT_EQ(AccessibleObjectFromEvent(window.Hwnd(), static_cast<DWORD>(OBJID_CLIENT),
                                        static_cast<DWORD>(child), &acc, at.Out()),
              S_OK);
    ASSERT_TRUE(acc);
    ASSERT_EQ(at.Type(), VT_I4);
    if (node.Simple) {
      // An element is answered by the client object under the event's own id.
      EXPECT_EQ(at.Get().lVal, child);
    } else {
      // A node with an object of its own is handed out as that object, which then speaks for
      // itself.
      EXPECT_EQ(at.Get().lVal, CHILDID_SELF);
      // COM promises equal pointers for the same object only for IUnknown, so both sides are asked
      // for that before they are compared.
      ComPtr<IUnknown> got, expected;
      acc.As(&got);
      tree->ObjectFor(id).As(&expected);
      EXPECT_EQ(got.Get(), expected.Get());
    }
    Bstr name;
    ASSERT_EQ(acc->get_accName(at.Get(), name.Out()), S_OK);
    EXPECT_EQ(name.Str(), node.Name);
    Variant role;
    ASSERT_EQ(acc->get_accRole(at.Get(), role.Out()), S_OK);
    EXPECT_EQ(role.Get().lVal, node.Role);
  }
  // Ids no node has are refused, not taken for another node.
  ComPtr<IAccessible> root = tree->ObjectFor(0);
  // With nine nodes the first is -9, the negative of an id one past the last. 0x80000000 is the
  // lowest LONG, whose negation does not fit in a LONG, and 4 is one past the root's three
  // children.
  for (LONG bad : {-static_cast<LONG>(tree->Size()), LONG(-1000000), LONG(0x80000000), LONG(4)}) {
    Bstr name;
    EXPECT_EQ(root->get_accName(Variant(bad).Get(), name.Out()), E_INVALIDARG) << bad;
  }
  // Only the client object takes the ids of deeper nodes.
  ComPtr<IAccessible> panel = tree->ObjectFor(tree->Find(L"panel"));
  // leaf lies below panel, and still panel's own object refuses the id by which the root reaches
  // it.
  Bstr name;
  EXPECT_EQ(panel->get_accName(Variant(tree->EventChildId(tree->Find(L"leaf"))).Get(), name.Out()),
            E_INVALIDARG);
}

TEST(ServedEvents, EachChangeRaisesItsEventOnceAndOnlyWhenSomethingChanged) {
  std::shared_ptr<TServeTree> tree = TServeTree::Make(NestedTree());
  TServedWindow window(tree);
  // Hooks this very process. The events of a change wait until PumpUntil handles messages, by
  // which time the change is complete.
  TEventHook hook(window.Hwnd(), GetCurrentProcessId());
  ASSERT_TRUE(hook.Hooked());
  const TServeId one = tree->Find(L"one"), two = tree->Find(L"two"), button = tree->Find(L"button");
  const TServeId status = tree->Find(L"status"), group = tree->Find(L"group");
  const LONG idOne = tree->EventChildId(one), idTwo = tree->EventChildId(two);
  const LONG idButton = tree->EventChildId(button), idStatus = tree->EventChildId(status);
  constexpr LONG kSel = STATE_SYSTEM_SELECTED, kFoc = STATE_SYSTEM_FOCUSED;
  struct Case {
    const char* What;
    std::function<void()> Change;
    std::vector<TSeen> Expected;
  };
  // The cases run in order on one tree, and each starts from what the last one left. After the
  // first, one has both focus and selection. Moving the selection to two raises a single event,
  // with none for one losing it, and leaves the focus on one; so adding one back shows it selected
  // and focused. Removing two then leaves it with plain kItem. group has no focusable state, so
  // Focus refuses it. status was made without a state, which reads as 0 and not as the -1 of a
  // missing one.
  const Case cases[] = {
      {"focus and select an element",
       [&] { tree->Select(one, SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION); },
       {{EVENT_OBJECT_FOCUS, idOne, L"Один", kItem | kSel | kFoc, L""},
        {EVENT_OBJECT_SELECTION, idOne, L"Один", kItem | kSel | kFoc, L""}}},
      {"the same again", [&] { tree->Select(one, SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION); }, {}},
      {"the selection moves",
       [&] { tree->Select(two, SELFLAG_TAKESELECTION); },
       {{EVENT_OBJECT_SELECTION, idTwo, L"Два", kItem | kSel, L""}}},
      {"added to it",
       [&] { tree->Select(one, SELFLAG_ADDSELECTION); },
       {{EVENT_OBJECT_SELECTIONADD, idOne, L"Один", kItem | kSel | kFoc, L""}}},
      {"added again", [&] { tree->Select(one, SELFLAG_ADDSELECTION); }, {}},
      {"taken out",
       [&] { tree->Select(two, SELFLAG_REMOVESELECTION); },
       {{EVENT_OBJECT_SELECTIONREMOVE, idTwo, L"Два", kItem, L""}}},
      {"taken out again", [&] { tree->Select(two, SELFLAG_REMOVESELECTION); }, {}},
      {"focus to an object two levels down",
       [&] { tree->Focus(button); },
       {{EVENT_OBJECT_FOCUS, idButton, L"Кнопка 𝄞", STATE_SYSTEM_FOCUSABLE | kFoc, L""}}},
      {"focus to what cannot take it", [&] { EXPECT_FALSE(tree->Focus(group)); }, {}},
      {"a name",
       [&] { tree->SetName(status, L"Готово\n1"); },
       {{EVENT_OBJECT_NAMECHANGE, idStatus, L"Готово\n1", 0, L""}}},
      {"the same name", [&] { tree->SetName(status, L"Готово\n1"); }, {}},
      {"a state",
       [&] { tree->SetState(status, STATE_SYSTEM_READONLY); },
       {{EVENT_OBJECT_STATECHANGE, idStatus, L"Готово\n1", STATE_SYSTEM_READONLY, L""}}},
      {"the same state", [&] { tree->SetState(status, STATE_SYSTEM_READONLY); }, {}},
      {"a default action",
       [&] { tree->SetDefAction(status, L"Прочесть"); },
       {{EVENT_OBJECT_DEFACTIONCHANGE, idStatus, L"Готово\n1", STATE_SYSTEM_READONLY,
         L"Прочесть"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Cleared before the change, so that leftovers of the case before are not counted for this
    // one.
    hook.Seen.clear();
    c.Change();
    PumpUntil(hook, c.Expected.size());
    // An empty Expected passes only if nothing at all arrived, which is how the repeated changes
    // are checked.
    EXPECT_TRUE(hook.Seen == c.Expected)
        << "seen:" << Describe(hook.Seen) << "\nexpected:" << Describe(c.Expected);
  }
  EXPECT_TRUE(hook.Failures.empty());
}

// ---- the demo, in a process of its own ----

class DemoEvents : public ::testing::Test {
protected:
  void SetUp() override {
    // Not const: CreateProcessW may write into the command line it is given.
    std::wstring command = L"\"" + WinePath(ACCDEMO_EXE) + L"\" --pos 560,380";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi));
    process_.reset(pi.hProcess);
    // The thread handle is not needed, and this closes it at the end of SetUp.
    const KernelHandle thread(pi.hThread);
    pid_ = pi.dwProcessId;
    // The program may be idle before its windows can be found, so the loop below still polls, for
    // up to 200 times 50 ms, or 10 s.
    WaitForInputIdle(process_.Get(), 10000);
    for (int i = 0; i < 200 && !panel_; ++i) {
      // Another copy of the demo may be running, so all top-level windows of the class are gone
      // through until one belongs to the process started here.
      for (HWND top = FindWindowW(L"AccDemoFrame", nullptr); top && !panel_;
           top = FindWindowExW(nullptr, top, L"AccDemoFrame", nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(top, &pid);
        if (pid == pid_) {
          frame_ = top;
          // May still be null when the frame exists but its child does not yet; the outer loop
          // then tries again.
          panel_ = FindWindowExW(top, nullptr, L"DirectUIHWND", nullptr);
        }
      }
      if (!panel_) Sleep(50);
    }
    // A failure here skips the test's body but not TearDown, which is why TearDown checks every
    // handle.
    ASSERT_NE(panel_, nullptr);
    // A window of ours to take the focus away, so that handing it back is an event.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DemoEventsOther";
    RegisterClassW(&wc);
    other_ = CreateWindowExW(0, wc.lpszClassName, L"other", WS_POPUP | WS_VISIBLE, 0, 900, 100, 100,
                             nullptr, nullptr, wc.hInstance, nullptr);
    // origin_ starts as (0, 0) and becomes the screen position of the panel's client corner. Click
    // adds to it, so the demo must not move after this.
    ClientToScreen(panel_, &origin_);
  }
  void TearDown() override {
    if (other_) DestroyWindow(other_);
    if (process_) {
      // Posted, so a demo that hangs cannot block this thread. If it has not ended after 5 s it is
      // killed, so that it does not stay to take the focus in the next test.
      if (frame_) PostMessageW(frame_, WM_CLOSE, 0, 0);
      if (WaitForSingleObject(process_.Get(), 5000) != WAIT_OBJECT_0)
        TerminateProcess(process_.Get(), 1);
    }
  }

  // Keys and clicks as a user gives them, to the demo in the foreground.
  static void Key(WORD vk, bool shift = false) {
    // Shift goes down first and up last, around the key. All of it is sent in one SendInput call,
    // so no other input can come in between. It goes to whatever window has the keyboard, so the
    // demo must be in front.
    std::vector<INPUT> in;
    auto add = [&](WORD k, bool up) {
      INPUT i = {};
      i.type = INPUT_KEYBOARD;
      i.ki.wVk = k;
      i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
      in.push_back(i);
    };
    if (shift) add(VK_SHIFT, false);
    add(vk, false);
    add(vk, true);
    if (shift) add(VK_SHIFT, true);
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
  }
  // Takes the point in client coordinates of the panel.
  void Click(LONG x, LONG y) {
    SetCursorPos(origin_.x + x, origin_.y + y);
    INPUT in[3] = {};
    in[0].type = in[1].type = in[2].type = INPUT_MOUSE;
    // The offsets are zero, so this moves nothing; SetCursorPos has already put the pointer in
    // place.
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(3, in, sizeof(INPUT));
  }
  // A client's calls from a thread of its own, while this one takes the events.
  void AsClient(const std::function<HRESULT(IAccessible* root)>& act) {
    // Set as the client's last act. Until then this thread pumps instead of blocking in join, so
    // the hook gets the events while the client's calls are under way.
    std::atomic<bool> done{false};
    // Stays a failure if the root object cannot be had, so the check at the end fails even though
    // act never ran.
    HRESULT hr = E_FAIL;
    std::thread client([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      {
        // The inner scope releases the root object before CoUninitialize; releasing it afterwards
        // would be a call into COM already shut down on this thread.
        ComPtr<IAccessible> root;
        if (AccessibleObjectFromWindow(panel_, static_cast<DWORD>(OBJID_CLIENT),
                                       IID_PPV_ARGS(&root)) == S_OK)
          hr = act(root.Get());
      }
      CoUninitialize();
      done = true;
    });
    while (!done) PumpFor(10);
    client.join();
    EXPECT_EQ(hr, S_OK);
  }

  KernelHandle process_;
  DWORD pid_ = 0;
  HWND frame_ = nullptr, panel_ = nullptr, other_ = nullptr;
  POINT origin_ = {0, 0};
};

TEST_F(DemoEvents, EachChangeReachesAHookInAnotherProcessWithItsNewNameAndState) {
  TEventHook hook(panel_, pid_);
  ASSERT_TRUE(hook.Hooked());
  // Takes the focus off the demo and lets the events of that pass, so that the first step begins
  // with the focus elsewhere.
  SetForegroundWindow(other_);
  PumpFor(200);

  // The tree's ids: the root's own children by their child ids, the cities by the negative
  // ids of nodes below those.
  constexpr LONG kSms = 3, kOrder = 4, kReset = 5, kLink = 7, kStatus = 8;
  constexpr LONG kMoscow = -3, kAthens = -4, kTokyo = -5;
  constexpr LONG kF = STATE_SYSTEM_FOCUSABLE, kFoc = STATE_SYSTEM_FOCUSED;
  constexpr LONG kSel = STATE_SYSTEM_SELECTED, kReadOnly = STATE_SYSTEM_READONLY;
  constexpr LONG kCity = STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_SELECTABLE;
  struct Step {
    const char* What;
    std::function<void()> Do;
    std::vector<TSeen> Expected;
  };
  // The steps run in order on one running demo and build on each other. The first focuses Москва
  // without selecting it, so Down goes on to Αθήνα. Enter places the order although the checkbox
  // has the focus. The reset clears the selection and the checkbox but not the order count: the
  // next order is №2, with SMS off. The client's two default actions raise no focus event, so the
  // focus is still in the list when Shift+Tab leaves it.
  const Step steps[] = {
      {"the window takes the keyboard: the focus lands in the list",
       [&] { SetForegroundWindow(frame_); },
       {{EVENT_OBJECT_FOCUS, kMoscow, L"Москва", kCity | kFoc, L"Выбрать"}}},
      {"Down selects the next city",
       [&] { Key(VK_DOWN); },
       {{EVENT_OBJECT_FOCUS, kAthens, L"Αθήνα", kCity | kFoc | kSel, L"Выбрать"},
        {EVENT_OBJECT_SELECTION, kAthens, L"Αθήνα", kCity | kFoc | kSel, L"Выбрать"},
        {EVENT_OBJECT_NAMECHANGE, kStatus, L"Выбрано: Αθήνα", kReadOnly, L""}}},
      {"Tab goes to the checkbox",
       [&] { Key(VK_TAB); },
       {{EVENT_OBJECT_FOCUS, kSms, L"Уведомить по SMS", kF | kFoc, L"Отметить"}}},
      {"Space checks it",
       [&] { Key(VK_SPACE); },
       {{EVENT_OBJECT_STATECHANGE, kSms, L"Уведомить по SMS", kF | kFoc | STATE_SYSTEM_CHECKED,
         L"Снять отметку"},
        {EVENT_OBJECT_DEFACTIONCHANGE, kSms, L"Уведомить по SMS", kF | kFoc | STATE_SYSTEM_CHECKED,
         L"Снять отметку"}}},
      {"Enter presses the default button",
       [&] { Key(VK_RETURN); },
       {{EVENT_OBJECT_NAMECHANGE, kStatus, L"Заказ №1 оформлен: Αθήνα, SMS: да", kReadOnly, L""}}},
      {"a click on the reset button",
       [&] { Click(393, 105); },
       {{EVENT_OBJECT_FOCUS, kReset, L"Сбросить", kF | kFoc, L"Нажать"},
        {EVENT_OBJECT_SELECTIONREMOVE, kAthens, L"Αθήνα", kCity, L"Выбрать"},
        {EVENT_OBJECT_STATECHANGE, kSms, L"Уведомить по SMS", kF, L"Отметить"},
        {EVENT_OBJECT_DEFACTIONCHANGE, kSms, L"Уведомить по SMS", kF, L"Отметить"},
        {EVENT_OBJECT_NAMECHANGE, kStatus, L"Статус: выберите направление", kReadOnly, L""}}},
      {"a client selects a city of the list by accSelect",
       [&] {
         // The list is the root's child 2, and Variant(3) counts within the list. The same city
         // that is 3 to its list is -5 to the root, which is the id its events carry.
         AsClient([](IAccessible* root) {
           ComPtr<IDispatch> list;
           HRESULT hr = root->get_accChild(Variant(2).Get(), &list);
           if (hr != S_OK) return hr;
           ComPtr<IAccessible> acc;
           list.As(&acc);
           return acc->accSelect(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION, Variant(3).Get());
         });
       },
       {{EVENT_OBJECT_FOCUS, kTokyo, L"東京", kCity | kFoc | kSel, L"Выбрать"},
        {EVENT_OBJECT_SELECTION, kTokyo, L"東京", kCity | kFoc | kSel, L"Выбрать"},
        {EVENT_OBJECT_NAMECHANGE, kStatus, L"Выбрано: 東京", kReadOnly, L""}}},
      {"a client follows the link",
       [&] {
         AsClient([](IAccessible* root) { return root->accDoDefaultAction(Variant(kLink).Get()); });
       },
       {{EVENT_OBJECT_NAMECHANGE, kStatus, L"Открыта ссылка «Правила перевозки»", kReadOnly, L""}}},
      {"a client presses the order button",
       [&] {
         AsClient(
             [](IAccessible* root) { return root->accDoDefaultAction(Variant(kOrder).Get()); });
       },
       {{EVENT_OBJECT_NAMECHANGE, kStatus, L"Заказ №2 оформлен: 東京, SMS: нет", kReadOnly, L""}}},
      {"Shift+Tab from the list goes round to the link",
       [&] { Key(VK_TAB, true); },
       {{EVENT_OBJECT_FOCUS, kLink, L"Правила перевозки", STATE_SYSTEM_LINKED | kF | kFoc,
         L"Перейти"}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.What);
    hook.Seen.clear();
    // For keys and clicks this returns once the input is queued, before the demo has acted on it;
    // PumpUntil gives it the time.
    step.Do();
    PumpUntil(hook, step.Expected.size());
    EXPECT_TRUE(hook.Seen == step.Expected)
        << "seen:" << Describe(hook.Seen) << "\nexpected:" << Describe(step.Expected);
  }
  EXPECT_TRUE(hook.Failures.empty());
}

// What the demo adds for the properties real programs have: an edit whose value is what
// was typed into it (and what a client's put_accValue set), a progress bar's value, a
// button's description and shortcut, the edit's help; read through the table from here.
TEST_F(DemoEvents, TheEditsValueIsWhatWasTypedAndWhatAClientSet) {
  // A child id is one more than the zero-based place in the path: path 3 is child 4, path 9 is
  // child 10.
  constexpr LONG kOrder = 4, kPassenger = 10, kProgress = 11;  // child ids: paths 3, 9, 10
  TEventHook hook(panel_, pid_);
  ASSERT_TRUE(hook.Hooked());
  // The keys and clicks below go to the foreground window, so the demo has to have become that
  // first.
  SetForegroundWindow(frame_);
  PumpFor(200);
  Click(338, 198);  // into the passenger's name
  PumpFor(200);
  // The click must leave the caret at the end of the text. The space before the deleted name
  // stays, so typing "Пётр" gives "Иванов Пётр".
  for (int i = 0; i < 4; ++i) Key(VK_BACK);  // "Иванов Иван" loses "Иван"
  std::vector<INPUT> typed;
  // Sent as UTF-16 units and not as virtual keys, so the result does not depend on the keyboard
  // layout. Four letters, each down and up, make eight inputs.
  for (wchar_t c : std::wstring(L"Пётр")) {
    for (bool up : {false, true}) {
      INPUT in = {};
      in.type = INPUT_KEYBOARD;
      in.ki.wScan = c;
      in.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
      typed.push_back(in);
    }
  }
  SendInput(static_cast<UINT>(typed.size()), typed.data(), sizeof(INPUT));
  // Lets the demo work through the keys before its value is read.
  PumpFor(500);

  // Reads one property of one of the root's children as text; a property without a value comes out
  // as "none", as the order button's does below.
  const auto text = [](IAccessible* root, LONG id, TAccProp prop) {
    return PropText(ReadAccProp(root, id, prop), TPropForm::Dump);
  };
  AsClient([&](IAccessible* root) {
    EXPECT_EQ(text(root, kPassenger, TAccProp::Value), L"Иванов Пётр");
    EXPECT_EQ(text(root, kPassenger, TAccProp::Help), L"Фамилия и имя, как в паспорте");
    EXPECT_EQ(text(root, kProgress, TAccProp::Value), L"40%");
    EXPECT_EQ(text(root, kOrder, TAccProp::Description), L"Оформляет билет в выбранный город");
    EXPECT_EQ(text(root, kOrder, TAccProp::Shortcut), L"Alt+О");
    EXPECT_EQ(text(root, kOrder, TAccProp::Value), L"none");
    // The progress bar has a value to read but does not let a client set it.
    EXPECT_EQ(root->put_accValue(Variant(kProgress).Get(), nullptr), E_NOTIMPL);
    const Bstr name(SysAllocString(L"Петров Пётр"));
    // AsClient checks this result, so a refused value fails the test.
    return root->put_accValue(Variant(kPassenger).Get(), name.Get());
  });
  // Reads back through a root object obtained anew, and handles messages once more before the
  // events are counted.
  AsClient([&](IAccessible* root) {
    EXPECT_EQ(text(root, kPassenger, TAccProp::Value), L"Петров Пётр");
    return S_OK;
  });
  // Seen was not cleared in this test, so it also holds focus and other events; those are passed
  // over.
  std::size_t changes = 0;
  for (const TSeen& seen : hook.Seen)
    if (seen.Event == EVENT_OBJECT_VALUECHANGE && seen.Child == kPassenger) ++changes;
  // Four deletions, four letters and one put_accValue make nine; the key releases add none.
  EXPECT_EQ(changes, 4u + 4u + 1u) << "each key and the client's change, each told";
}

}  // namespace
