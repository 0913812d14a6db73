// The finder drag and the window commands on the real TForm1, with real mouse input, over an
// accessible "DirectUIHWND" window of this process.
#include "accserver.h"
#include "callboard.h"
#include "fakeacc.h"
#include "fixtureprocess.h"
#include "formtest.h"
#include "recordcount.h"
#include "watchdog.h"
#include "windowclass.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

FakeValue I4(LONG value) {
  FakeValue v;
  v.Vt = VT_I4;
  v.I4 = value;
  return v;
}

constexpr RECT kServerRect = {900, 40, 1200, 240};

std::wstring RoleText(DWORD role) {
  wchar_t buffer[256] = {};
  GetRoleTextW(role, buffer, 256);
  return buffer;
}

std::wstring StateBitText(DWORD bit) {
  wchar_t buffer[256] = {};
  GetStateTextW(bit, buffer, 256);
  return buffer;
}

COLORREF LStatTextColour(TForm1& form) {
  WindowDC dc(form.LStat, WindowDC::Client);
  SendMessageW(form.Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.Get()),
               reinterpret_cast<LPARAM>(form.LStat));
  return GetTextColor(dc.Get());
}

// A top-level window of the test that counts its repaints.
class PaintCounter {
public:
  explicit PaintCounter(RECT r, COLORREF colour = RGB(200, 40, 40))
      : brush_(CreateSolidBrush(colour)) {
    RegisterWindowClass(GetModuleHandleW(nullptr),
                        {.Name = L"PaintCounter", .Proc = Proc, .Cursor = nullptr});
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST, L"PaintCounter", L"", WS_POPUP | WS_VISIBLE, r.left,
                            r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
    PumpPending();
  }
  ~PaintCounter() { DestroyWindow(hwnd_); }
  HWND Hwnd() const { return hwnd_; }
  int Paints = 0;

private:
  static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = WindowObject<PaintCounter>(wnd, msg, lp);
    if (msg == WM_PAINT && self) {
      ++self->Paints;
      PaintDC paint(wnd);
      RECT r;
      GetClientRect(wnd, &r);
      FillRect(paint.Get(), &r, self->brush_.Get());
      return 0;
    }
    if (msg == WM_ERASEBKGND) return 1;
    return DefWindowProcW(wnd, msg, wp, lp);
  }
  GdiObject<HBRUSH> brush_;
  HWND hwnd_ = nullptr;
};

class Finder : public FormTest {
protected:
  void SetUp() override {
    FormTest::SetUp();
    root = FakeAcc::Make(L"root", &log);
    root->Name[0] = {S_OK, L"Кнопка пуск"};
    root->Name[3] = {S_OK, L"Элемент три"};
    root->State[0] = I4(STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_SELECTED);
    root->State[3] = I4(0);
    root->Role[0] = I4(ROLE_SYSTEM_PUSHBUTTON);
    root->Role[3] = I4(ROLE_SYSTEM_LISTITEM);
    root->DefaultAction[0] = {S_OK, L"Нажать"};
    root->DefaultAction[3] = {S_OK, L"Выбрать"};
    server.emplace(root.Get(), kServerRect, L"DirectUIHWND", true);
  }
  void TearDown() override {
    if (GetCapture()) MouseButton(MOUSEEVENTF_LEFTUP);
    Pump(form);
    FormTest::TearDown();
    server.reset();
  }

  POINT Pen() { return CenterOnScreen(form.ImWnd); }
  POINT Monitor() {  // on the monitor's bezel, off the pen
    RECT r;
    GetWindowRect(form.ImBack, &r);
    return {r.left + 3, r.bottom - 3};
  }
  POINT OverServer() {
    return {(kServerRect.left + kServerRect.right) / 2, (kServerRect.top + kServerRect.bottom) / 2};
  }

  void DragToServerAndRelease() {
    PressOn(form, Pen());
    MoveTo(form, OverServer());
    Release(form);
  }

  CallLog log;
  ComPtr<FakeAcc> root;
  std::optional<AccServerWindow> server;
};

}  // namespace

TEST_F(Finder, DragShowsTheWindowAndTheObjectUnderThePointer) {
  // Each text is in its edit by the time the next query starts.
  std::vector<std::wstring> seen;
  root->BeforeCall = [&](const char* method) {
    const std::string m = method;
    if (m == "state") seen.push_back(L"state after name: " + TextOf(form.EdText));
    if (m == "role") seen.push_back(L"role after state: " + TextOf(form.EdStat));
    if (m == "action") seen.push_back(L"action after role: " + TextOf(form.EdRole));
  };
  const HCURSOR finder = form.Cursors.Find(crFinder);
  ASSERT_NE(finder, nullptr);

  PressOn(form, Pen());
  EXPECT_TRUE(form.Finder().FDragging);
  EXPECT_FALSE(IsWindowVisible(form.ImWnd));
  EXPECT_EQ(GetCursor(), finder);
  EXPECT_EQ(form.Cursors.Current(), crFinder);

  MoveTo(form, OverServer());
  EXPECT_EQ(form.Finder().FWnd, server->Hwnd());
  EXPECT_EQ(TextOf(form.EdCName), L"DirectUIHWND");
  EXPECT_EQ(TextOf(form.LStat), L"|Найдено окно класса DirectUIHWND|");
  EXPECT_EQ(LStatTextColour(form), RGB(0, 128, 0));
  EXPECT_EQ(TextOf(form.EdText), L"Кнопка пуск");
  EXPECT_EQ(TextOf(form.EdStat),
            StateBitText(STATE_SYSTEM_SELECTED) + L", " + StateBitText(STATE_SYSTEM_FOCUSABLE));
  EXPECT_EQ(TextOf(form.EdRole), RoleText(ROLE_SYSTEM_PUSHBUTTON));
  EXPECT_EQ(TextOf(form.EdDefAction), L"Нажать");
  EXPECT_EQ(GetCursor(), finder);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], L"state after name: Кнопка пуск");
  EXPECT_EQ(seen[1], L"role after state: " + TextOf(form.EdStat));
  EXPECT_EQ(seen[2], L"action after role: " + RoleText(ROLE_SYSTEM_PUSHBUTTON));

  // The simple element under the pointer: the object and its id.
  root->HitAnswer.Id = 3;
  MoveTo(form, {OverServer().x + 5, OverServer().y});
  EXPECT_EQ(TextOf(form.EdText), L"Элемент три");
  EXPECT_EQ(TextOf(form.EdStat), StateBitText(0));
  EXPECT_EQ(form.Finder().FChild.Type(), VT_I4);
  EXPECT_EQ(form.Finder().FChild.Get().lVal, 3);

  // Over one of the program's own windows: its class, in black.
  MoveTo(form, CenterOnScreen(form.EdDefAction));
  EXPECT_EQ(form.Finder().FWnd, form.EdDefAction);
  EXPECT_EQ(TextOf(form.EdCName), L"Edit");
  EXPECT_EQ(LStatTextColour(form), RGB(0, 0, 0));

  MoveTo(form, OverServer());
  Release(form);
  EXPECT_FALSE(form.Finder().FDragging);
  EXPECT_TRUE(IsWindowVisible(form.ImWnd));
  EXPECT_EQ(form.Cursors.Current(), crDefault);
  EXPECT_NE(GetCursor(), finder);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(form.Ups, 1);  // the capture's end did not run it again
  // What the last move found stays.
  EXPECT_EQ(form.Finder().FWnd, server->Hwnd());
  EXPECT_TRUE(form.Finder().FAcc);
  EXPECT_EQ(TextOf(form.EdText), L"Элемент три");
  EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(Finder, ThePressOnTheMonitorStartsADragToo) {
  PressOn(form, Monitor());
  EXPECT_TRUE(form.Finder().FDragging);
  EXPECT_FALSE(IsWindowVisible(form.ImWnd));
  MoveTo(form, OverServer());
  EXPECT_EQ(TextOf(form.EdCName), L"DirectUIHWND");
  Release(form);
  EXPECT_TRUE(IsWindowVisible(form.ImWnd));
}

TEST_F(Finder, TheClassTestIsCaseSensitive) {
  ComPtr<FakeAcc> other = FakeAcc::Make(L"other");
  AccServerWindow lower(other.Get(), {900, 300, 1100, 400}, L"DirectUIHWND ", true);
  PressOn(form, Pen());
  MoveTo(form, {1000, 350});
  EXPECT_EQ(TextOf(form.EdCName), L"DirectUIHWND ");
  EXPECT_EQ(LStatTextColour(form), RGB(0, 0, 0));
  MoveTo(form, OverServer());
  EXPECT_EQ(LStatTextColour(form), RGB(0, 128, 0));
  Release(form);
}

TEST_F(Finder, NoObjectUnderThePointerKeepsTheOtherEdits) {
  DragToServerAndRelease();
  ASSERT_TRUE(form.Finder().FAcc);
  root->HitAnswer.Hr = E_FAIL;
  PressOn(form, Pen());
  MoveTo(form, OverServer());
  EXPECT_FALSE(form.Finder().FAcc);
  EXPECT_EQ(TextOf(form.EdStat), L"");
  EXPECT_EQ(TextOf(form.EdText), L"Кнопка пуск");
  EXPECT_EQ(TextOf(form.EdRole), RoleText(ROLE_SYSTEM_PUSHBUTTON));
  Release(form);
  // "Выполнить" has nothing to act on.
  SendMessageW(form.BDoAction, BM_CLICK, 0, 0);
  EXPECT_TRUE(root->Actions.empty());
}

TEST_F(Finder, RightButtonOnThePicturesOnlyEndsWhatIsThere) {
  PaintCounter painted({100, 900, 200, 960});
  Pump(form);
  const int paints = painted.Paints;
  MouseMoveTo(Pen());
  Pump(form);
  Release(form, MOUSEEVENTF_RIGHTDOWN);
  EXPECT_FALSE(form.Finder().FDragging);
  EXPECT_TRUE(IsWindowVisible(form.ImWnd));
  EXPECT_EQ(form.Cursors.Current(), crDefault);
  EXPECT_EQ(GetCapture(), nullptr);
  Release(form, MOUSEEVENTF_RIGHTUP);
  EXPECT_EQ(form.Ups, 1);
  EXPECT_TRUE(IsWindowVisible(form.ImWnd));
  EXPECT_GT(painted.Paints, paints);  // every window repainted
}

TEST_F(Finder, ARightClickDuringTheDragEndsItAtOnce) {
  PressOn(form, Pen());
  MoveTo(form, OverServer());
  Release(form, MOUSEEVENTF_RIGHTDOWN);
  Release(form, MOUSEEVENTF_RIGHTUP);
  EXPECT_EQ(form.Ups, 1);
  EXPECT_FALSE(form.Finder().FDragging);
  EXPECT_TRUE(IsWindowVisible(form.ImWnd));
  EXPECT_EQ(form.Cursors.Current(), crDefault);
  // The left button is still down and the capture still holds: later moves change nothing.
  MoveTo(form, CenterOnScreen(form.EdText));
  EXPECT_EQ(form.Finder().FWnd, server->Hwnd());
  EXPECT_EQ(TextOf(form.EdCName), L"DirectUIHWND");
  EXPECT_TRUE(form.Finder().FAcc);
  Release(form);  // and the left release runs the release handler a second time
  EXPECT_EQ(form.Ups, 2);
}

TEST_F(Finder, AMoveWithoutTheLeftButtonOnlyEmptiesTheStateAndDropsTheObject) {
  PressOn(form, Pen());
  MoveTo(form, OverServer());
  ASSERT_TRUE(form.Finder().FAcc);
  const auto calls = log.Calls.size();
  // A move that arrives without the left button, as after another window took the mouse.
  SendMessageW(form.ImBack, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(TextOf(form.EdStat), L"");
  EXPECT_FALSE(form.Finder().FAcc);
  EXPECT_TRUE(form.Finder().FDragging);
  EXPECT_EQ(form.Finder().FWnd, server->Hwnd());
  EXPECT_EQ(TextOf(form.EdCName), L"DirectUIHWND");
  EXPECT_EQ(TextOf(form.EdText), L"Кнопка пуск");
  EXPECT_EQ(log.Calls.size(), calls);  // nothing asked
  Release(form);
}

TEST_F(Finder, ACaptureTheSystemTakesAwayEndsTheDragAsARelease) {
  PressOn(form, Pen());
  MoveTo(form, OverServer());
  ASSERT_EQ(GetCapture(), form.ImBack);
  SetCapture(server->Hwnd());  // the system cancels ours
  Pump(form);
  EXPECT_EQ(form.Ups, 1);
  EXPECT_FALSE(form.Finder().FDragging);
  EXPECT_TRUE(IsWindowVisible(form.ImWnd));
  EXPECT_EQ(form.Cursors.Current(), crDefault);
  ReleaseCapture();
  Release(form);
}

TEST_F(Finder, AnErrorBeneathTheReadoutStopsTheMoveAndTheLoopGoesOn) {
  DragToServerAndRelease();
  root->Name[0] = {S_OK, L"Новое имя"};
  root->BeforeCall = [](const char* method) {
    if (std::string(method) == "state") throw std::runtime_error("сбой состояния");
  };
  PressOn(form, Pen());
  MoveTo(form, {OverServer().x + 3, OverServer().y});
  ASSERT_EQ(MessageBoxes().size(), 1u);
  EXPECT_EQ(MessageBoxes()[0].Text, L"сбой состояния");
  EXPECT_EQ(MessageBoxes()[0].Owner, form.Handle());
  EXPECT_EQ(TextOf(form.EdText), L"Новое имя");  // written before the error
  EXPECT_EQ(TextOf(form.EdStat), L"");
  EXPECT_EQ(TextOf(form.EdRole), RoleText(ROLE_SYSTEM_PUSHBUTTON));  // the old text
  EXPECT_TRUE(form.Finder().FAcc);
  root->BeforeCall = nullptr;
  MoveTo(form, OverServer());
  EXPECT_EQ(TextOf(form.EdStat),
            StateBitText(STATE_SYSTEM_SELECTED) + L", " + StateBitText(STATE_SYSTEM_FOCUSABLE));
  Release(form);
}

// ---- commands ----

TEST_F(Finder, ExecuteSelectsTheObjectThenRunsTheDefaultActionOfTheChild) {
  root->HitAnswer.Id = 3;
  DragToServerAndRelease();
  SendMessageW(form.BDoAction, BM_CLICK, 0, 0);
  EXPECT_EQ(root->Actions, (std::vector<std::string>{"accSelect(2,0)", "accDoDefaultAction(3)"}));
  EXPECT_TRUE(MessageBoxes().empty());
}

namespace {

// Where the button goes up while the readout of accfixture's "Применить" waits in the target.
// Other: "Москва" in a second accfixture, another program than the one read.
enum class TReleaseOver { OwnEdit, OwnLabel, Pen, Tree, Target, Other };

struct TBlockedReleaseCase {
  const char* Name;
  TReleaseOver Over;
  int BlockSeconds;  // the name's call blocks this long
  // From the call's start; 0: once the watchdog's window shows (it then takes the mouse).
  DWORD ReleaseAfterMs;
};

class BlockedRelease : public FormTest, public testing::WithParamInterface<TBlockedReleaseCase> {
protected:
  POINT Point(TReleaseOver over, const TFixtureProcess& fixture,
              const std::optional<TFixtureProcess>& other) {
    switch (over) {
    case TReleaseOver::OwnEdit: return CenterOnScreen(form.EdText);
    case TReleaseOver::OwnLabel: return CenterOnScreen(form.Label2);
    case TReleaseOver::Pen: return CenterOnScreen(form.ImWnd);
    case TReleaseOver::Tree: return CenterOnScreen(form.Tree);
    case TReleaseOver::Other: return other->Screen(390, 52);
    case TReleaseOver::Target: break;
    }
    return fixture.Screen(82, 57);  // on "Применить", a little off where the drag stopped
  }
};

}  // namespace

// The button let go while the readout's call waits in the target: the drag ends with what
// that call read, or the failure texts; the moves that came meanwhile are not read, so it
// never shows the inspector's own controls. Let go over another program, the moves lead
// there as ever.
TEST_P(BlockedRelease, TheDragEndsWithTheObjectReadOrTheFailureTexts) {
  const TBlockedReleaseCase& c = GetParam();
  TFixtureProcess fixture(L"--pos 0,0 --sleep get_accName:1.1:" + std::to_wstring(c.BlockSeconds),
                          WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  std::optional<TFixtureProcess> other;
  if (c.Over == TReleaseOver::Other) {
    other.emplace(L"--pos 0,680", WinePath(ACCFIXTURE_DIR));
    ASSERT_NE(other->Window(), nullptr);
  }
  const POINT target = fixture.Screen(80, 55), to = Point(c.Over, fixture, other);
  std::atomic<bool> releasedInTheCall{false};
  std::thread user([&] {
    TCallSnapshot call;
    for (int i = 0; i < 500 && !(call = TCallBoard::Instance().Current()).Outlasted(150); ++i)
      Sleep(10);
    if (!call.Call) return;
    MouseMoveTo({(target.x + to.x) / 2, (target.y + to.y) / 2});
    Sleep(30);
    MouseMoveTo(to);
    Sleep(30);
    MouseMoveTo({to.x + 1, to.y + 1});
    if (c.ReleaseAfterMs) {
      while (!call.Outlasted(c.ReleaseAfterMs)) Sleep(10);
    } else {
      for (int i = 0; i < 600 && !FindWindowW(kWatchdogClassName, nullptr); ++i) Sleep(10);
      Sleep(150);
    }
    MouseButton(MOUSEEVENTF_LEFTUP);
    releasedInTheCall = TCallBoard::Instance().Current().Serial == call.Serial;
  });
  PressOn(form, CenterOnScreen(form.ImWnd));
  MoveTo(form, target);  // its readout waits in the target
  user.join();
  for (int i = 0; i < 100 && FindWindowW(kWatchdogClassName, nullptr); ++i) Pump(form, 10);
  Pump(form, 300);

  ASSERT_TRUE(releasedInTheCall);
  EXPECT_FALSE(form.Finder().FDragging);
  EXPECT_TRUE(IsWindowVisible(form.ImWnd));
  EXPECT_EQ(TextOf(form.EdCName), L"DirectUIHWND");
  if (c.Over == TReleaseOver::Other) {
    EXPECT_EQ(TextOf(form.EdText), L"Москва");
    EXPECT_EQ(form.Finder().FWnd, other->Window());
    EXPECT_TRUE(form.Finder().FAcc);
  } else if (c.Over == TReleaseOver::Target) {
    EXPECT_EQ(TextOf(form.EdText), L"Применить");
    EXPECT_EQ(TextOf(form.EdDefAction), L"Нажать");
    EXPECT_TRUE(form.Finder().FAcc);
  } else {
    for (HWND edit : {form.EdText, form.EdStat, form.EdRole, form.EdDefAction})
      EXPECT_EQ(TextOf(edit), kReadoutErrorText);
    EXPECT_FALSE(form.Finder().FAcc);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Points, BlockedRelease,
    testing::Values(TBlockedReleaseCase{"OwnEditAt1sOf2", TReleaseOver::OwnEdit, 2, 1000},
                    TBlockedReleaseCase{"OwnEditAt1sOf4", TReleaseOver::OwnEdit, 4, 1000},
                    TBlockedReleaseCase{"OwnEditUnderTheWatchdog", TReleaseOver::OwnEdit, 4, 0},
                    TBlockedReleaseCase{"OwnLabelAt1sOf2", TReleaseOver::OwnLabel, 2, 1000},
                    TBlockedReleaseCase{"OwnLabelAt1sOf4", TReleaseOver::OwnLabel, 4, 1000},
                    TBlockedReleaseCase{"OwnLabelUnderTheWatchdog", TReleaseOver::OwnLabel, 4, 0},
                    TBlockedReleaseCase{"PenAt1sOf2", TReleaseOver::Pen, 2, 1000},
                    TBlockedReleaseCase{"PenAt1sOf4", TReleaseOver::Pen, 4, 1000},
                    TBlockedReleaseCase{"PenUnderTheWatchdog", TReleaseOver::Pen, 4, 0},
                    TBlockedReleaseCase{"TreeAt1sOf2", TReleaseOver::Tree, 2, 1000},
                    TBlockedReleaseCase{"TreeAt1sOf4", TReleaseOver::Tree, 4, 1000},
                    TBlockedReleaseCase{"TreeUnderTheWatchdog", TReleaseOver::Tree, 4, 0},
                    TBlockedReleaseCase{"TargetAt1sOf2", TReleaseOver::Target, 2, 1000},
                    TBlockedReleaseCase{"TargetUnderTheWatchdog", TReleaseOver::Target, 4, 0},
                    TBlockedReleaseCase{"AnotherProgramAt1sOf2", TReleaseOver::Other, 2, 1000}),
    [](const testing::TestParamInfo<TBlockedReleaseCase>& info) {
      return std::string(info.param.Name);
    });

TEST_F(Finder, GetDataWalksTheFoundWindowIntoTheTree) {
  ComPtr<FakeAcc> panel = FakeAcc::Make(L"Панель", &log);
  panel->Location[0] = {S_OK, 10, 20, 30, 40};
  panel->AddElement(1, L"Кнопка");
  root->Add(panel.Get());
  root->AddElement(7, L"");
  // The caption while the walk runs.
  std::wstring during;
  root->BeforeCall = [&](const char* method) {
    if (std::string(method) == "count" && during.empty()) during = TextOf(form.Handle());
  };
  DragToServerAndRelease();
  const long records = LiveRecords();

  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  EXPECT_EQ(during, L"Ждем...");
  EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
  ASSERT_EQ(TreeView_GetCount(form.Tree), 3u);
  auto text = [&](HTREEITEM item) {
    wchar_t buffer[128] = {};
    TVITEMW tv = {};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buffer;
    tv.cchTextMax = 128;
    TreeView_GetItem(form.Tree, &tv);
    return std::wstring(buffer);
  };
  const HTREEITEM first = TreeView_GetRoot(form.Tree);
  EXPECT_EQ(text(first), L"Панель");
  EXPECT_EQ(text(TreeView_GetChild(form.Tree, first)), L"Кнопка");
  EXPECT_EQ(text(TreeView_GetNextSibling(form.Tree, first)), L"|Пустое имя|");
  const TAccLocation* rect = form.TreeView().RectOfItem(first);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->Left, 10);
  EXPECT_EQ(rect->Height, 40);

  // A second walk replaces the first, and closing frees the last one's records.
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  EXPECT_EQ(TreeView_GetCount(form.Tree), 3u);
  EXPECT_EQ(LiveRecords(), records + 1);
  DestroyForm();
  EXPECT_EQ(LiveRecords(), records);
}

TEST_F(Finder, GetDataOnAWindowThatIsGoneReportsTheFailure) {
  {
    ComPtr<FakeAcc> gone = FakeAcc::Make(L"gone");
    AccServerWindow brief(gone.Get(), {900, 300, 1100, 400}, L"DirectUIHWND", true);
    PressOn(form, Pen());
    MoveTo(form, {1000, 350});
    Release(form);
    ASSERT_EQ(form.Finder().FWnd, brief.Hwnd());
  }
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  ASSERT_EQ(MessageBoxes().size(), 1u);
  EXPECT_EQ(MessageBoxes()[0].Text, L"Ошибка вызова AccessibleObjectFromWindow!");
  EXPECT_EQ(MessageBoxes()[0].Owner, nullptr);
  EXPECT_TRUE(MessageBoxes()[0].NullCaption);
  EXPECT_EQ(MessageBoxes()[0].Flags, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
  EXPECT_EQ(TreeView_GetCount(form.Tree), 0u);
}

// The walk is over once its error box is shown: the title says so, not "Ждем...".
TEST_F(Finder, AnErrorBeneathTheWalkLeavesTheCaptionDone) {
  ComPtr<FakeAcc> bad = FakeAcc::Make(L"bad", &log);
  bad->BeforeCall = [](const char* method) {
    if (std::string(method) == "location") throw std::runtime_error("injected");
  };
  root->Add(bad.Get());
  DragToServerAndRelease();
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  Pump(form);
  ASSERT_EQ(MessageBoxes().size(), 1u);
  EXPECT_EQ(MessageBoxes()[0].Text, L"injected");
  EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
  EXPECT_FALSE(form.Walking());
  // The window goes on.
  bad->BeforeCall = nullptr;
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
}

namespace {

// A tree of three objects with rectangles, built by the form's own walk.
class Commands : public Finder {
protected:
  void SetUp() override {
    Finder::SetUp();
    for (int i = 0; i < 3; ++i) {
      ComPtr<FakeAcc> child = FakeAcc::Make(L"узел " + std::to_wstring(i), &log);
      child->Location[0] = {S_OK, 300 + 100 * i, 860, 80, 60};
      child->AddElement(1, L"лист");  // so the walk pumps messages inside each node
      root->Add(child.Get());
      nodes.push_back(child);
    }
    DragToServerAndRelease();
    SendMessageW(form.BGetData, BM_CLICK, 0, 0);
    ASSERT_EQ(TreeView_GetCount(form.Tree), 6u);
  }
  HTREEITEM Item(int i) {
    HTREEITEM item = TreeView_GetRoot(form.Tree);
    while (i-- > 0) item = TreeView_GetNextSibling(form.Tree, item);
    return item;
  }
  POINT ItemCenterInTree(HTREEITEM item) {
    RECT r;
    TreeView_GetItemRect(form.Tree, item, &r, TRUE);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  std::vector<ComPtr<FakeAcc>> nodes;
};

// Closes the menu that opens, and tells whether one was open.
std::atomic<bool> g_menuSeen{false};
void CALLBACK CloseMenu(HWND, UINT, UINT_PTR id, DWORD) {
  const HWND menu = FindWindowW(L"#32768", nullptr);
  if (menu && IsWindowVisible(menu)) {
    g_menuSeen = true;
    EndMenu();
    KillTimer(nullptr, id);
  }
}

}  // namespace

TEST_F(Commands, ARightClickSelectsTheNodeUnderThePointerAndOpensTheMenu) {
  TreeView_SelectItem(form.Tree, Item(0));
  g_menuSeen = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, CloseMenu);
  POINT p = ItemCenterInTree(Item(2));
  ClientToScreen(form.Tree, &p);
  MouseMoveTo(p);
  Pump(form);
  MouseButton(MOUSEEVENTF_RIGHTDOWN);
  MouseButton(MOUSEEVENTF_RIGHTUP);
  Pump(form, 400);
  KillTimer(nullptr, timer);
  EXPECT_EQ(form.Popups, 1);
  EXPECT_TRUE(g_menuSeen);
  EXPECT_EQ(TreeView_GetSelection(form.Tree), Item(2));
  EXPECT_EQ(form.Highlights, 0);  // Escape-like close sends no command
}

TEST_F(Commands, EmptySpaceAndTheKeyboardKeepTheSelection) {
  TreeView_SelectItem(form.Tree, Item(1));
  RECT client;
  GetClientRect(form.Tree, &client);
  form.TreeContextPopup({5, client.bottom - 5});  // below the last node
  EXPECT_EQ(TreeView_GetSelection(form.Tree), Item(1));
  form.TreeContextPopup({-1, -1});
  EXPECT_EQ(TreeView_GetSelection(form.Tree), Item(1));

  // From the keyboard (lParam -1): the selected node's place goes to the handler.
  g_menuSeen = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, CloseMenu);
  SendMessageW(form.Tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form.Tree), -1);
  KillTimer(nullptr, timer);
  EXPECT_TRUE(g_menuSeen);
  EXPECT_EQ(TreeView_GetSelection(form.Tree), Item(1));

  // A left click on a node only selects it.
  POINT p = ItemCenterInTree(Item(0));
  ClientToScreen(form.Tree, &p);
  MouseMoveTo(p);
  Pump(form);
  MouseButton(MOUSEEVENTF_LEFTDOWN);
  MouseButton(MOUSEEVENTF_LEFTUP);
  Pump(form, 100);
  EXPECT_EQ(TreeView_GetSelection(form.Tree), Item(0));
  EXPECT_EQ(form.Highlights, 0);
  EXPECT_EQ(form.Popups, 3);  // the two calls above and the keyboard's
}

TEST_F(Commands, HighlightInvertsTheRectangleThreeTimesAndRestoresTheScreen) {
  const COLORREF colour = RGB(200, 40, 40);
  PaintCounter target({300, 860, 380, 920}, colour);
  Pump(form, 100);
  TreeView_SelectItem(form.Tree, Item(0));
  const POINT inside = {340, 890};
  {
    WindowDC screen(nullptr);
    ASSERT_EQ(GetPixel(screen.Get(), inside.x, inside.y), colour);
  }
  // Sampled from another thread while the form's thread blinks.
  std::atomic<bool> done{false}, started{false};
  std::vector<COLORREF> samples;
  std::thread sampler([&] {
    WindowDC screen(nullptr);
    while (!done) {
      samples.push_back(GetPixel(screen.Get(), inside.x, inside.y));
      started = true;
      Sleep(5);
    }
  });
  while (!started) Sleep(1);
  // Not GetTickCount: Wine moves it in steps of up to 16 ms.
  const auto start = std::chrono::steady_clock::now();
  SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(idN1, 0), 0);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  Sleep(30);
  done = true;
  sampler.join();
  EXPECT_EQ(form.Highlights, 1);
  EXPECT_GE(took, 595);  // six pauses of 100 ms

  const COLORREF inverted = RGB(255 - 200, 255 - 40, 255 - 40);
  int blinks = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if (samples[i] == inverted && samples[i - 1] != inverted) ++blinks;
  EXPECT_EQ(blinks, 3);
  for (COLORREF c : samples) EXPECT_TRUE(c == colour || c == inverted) << std::hex << c;
  WindowDC screen(nullptr);
  EXPECT_EQ(GetPixel(screen.Get(), inside.x, inside.y), colour);
  // A corner pixel belongs to the rectangle too (the pen draws inside the frame).
  EXPECT_EQ(GetPixel(screen.Get(), 300, 860), colour);
}

TEST_F(Commands, HighlightDoesNothingWithoutASelectionOrARectangle) {
  ComPtr<FakeAcc> bare = FakeAcc::Make(L"без места", &log);
  root->Add(bare.Get());
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  TreeView_SelectItem(form.Tree, nullptr);
  DWORD start = GetTickCount();
  form.N1Click();
  EXPECT_LT(GetTickCount() - start, 300u);
  TreeView_SelectItem(form.Tree, Item(3));
  start = GetTickCount();
  form.N1Click();
  EXPECT_LT(GetTickCount() - start, 300u);
}

TEST_F(Commands, TwentyHighlightsGiveBackEveryDrawingObject) {
  TreeView_SelectItem(form.Tree, Item(0));
  form.N1Click();  // the screen DC's cache is warm from here on
  const DWORD objects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  // Where the count is not kept (Wine), the next free handle slot tells: a leaked pen or DC
  // would have taken the one a deleted pen gave back.
  const HPEN probe = CreatePen(PS_SOLID, 0, 0);
  const WORD slot = LOWORD(reinterpret_cast<UINT_PTR>(probe));
  DeleteObject(probe);
  for (int i = 0; i < 20; ++i) form.N1Click();
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), objects);
  GdiObject<HPEN> after(CreatePen(PS_SOLID, 0, 0));
  EXPECT_EQ(LOWORD(reinterpret_cast<UINT_PTR>(after.Get())), slot);
  // And the shared screen DC is left as it was found.
  WindowDC screen(nullptr);
  EXPECT_EQ(GetROP2(screen.Get()), R2_COPYPEN);
}

// ---- the walk meets other commands ----

TEST_F(Commands, ASecondGetDataDuringTheWalkIsIgnored) {
  const int calls = server->GetObjectCalls();
  nodes[0]->BeforeCall = [&](const char* method) {
    if (std::string(method) == "count")
      PostMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(idBGetData, BN_CLICKED),
                   reinterpret_cast<LPARAM>(form.BGetData));
  };
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  Pump(form);
  EXPECT_GE(form.GetData, 3);  // the setup's, this one, and the one posted during it
  EXPECT_EQ(server->GetObjectCalls(), calls + 1);
  EXPECT_EQ(TreeView_GetCount(form.Tree), 6u);
  EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
}

TEST_F(Commands, AFinderDragDuringTheWalkLeavesTheWalkAlone) {
  nodes[0]->BeforeCall = [&](const char* method) {
    if (std::string(method) != "count") return;
    nodes[0]->BeforeCall = nullptr;
    // A whole drag over EdText, delivered as the system would, handled at the next pump.
    SetCursorPos(CenterOnScreen(form.EdText).x, CenterOnScreen(form.EdText).y);
    POINT at = CenterOnScreen(form.EdText);  // the move's own point, as the capture gives it
    ScreenToClient(form.ImBack, &at);
    PostMessageW(form.ImWnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    PostMessageW(form.ImBack, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    PostMessageW(form.ImBack, WM_LBUTTONUP, 0, 0);
  };
  // The drag replaces what the setup's drag found anyway; what counts is the walk's own
  // references. A move without the button lets go of it, the window kept.
  form.ImWndMouseDown(MK_LBUTTON);
  form.ImWndMouseMove(0);
  form.ImWndMouseUp(0);
  ASSERT_FALSE(form.Finder().FAcc);
  ASSERT_EQ(form.Finder().FWnd, server->Hwnd());
  const auto before = FakeCensus::Snapshot();
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  EXPECT_EQ(form.Finder().FWnd, form.EdText);  // the drag ran
  EXPECT_FALSE(form.Finder().FDragging);
  EXPECT_EQ(TreeView_GetCount(form.Tree), 6u);  // and the walk finished on the old window
  EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
  EXPECT_EQ(FakeCensus::Changed(before), std::vector<std::string>{});
}

TEST_F(Commands, ClosingDuringTheWalkStopsItThenClosesTheWindow) {
  const long records = LiveRecords() - 3;
  nodes[0]->BeforeCall = [&](const char* method) {
    if (std::string(method) == "count") PostMessageW(form.Handle(), WM_CLOSE, 0, 0);
  };
  log.Calls.clear();
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  // Stopped at the first pump after the close: the later objects were never asked.
  EXPECT_EQ(log.CountOf("name:узел 1"), 0u);
  EXPECT_EQ(log.CountOf("name:узел 2"), 0u);
  EXPECT_NE(form.Handle(), nullptr);  // not destroyed beneath the walk
  Pump(form);
  EXPECT_EQ(form.Handle(), nullptr);
  EXPECT_EQ(LiveRecords(), records);
  EXPECT_TRUE(MessageBoxes().empty());
}
