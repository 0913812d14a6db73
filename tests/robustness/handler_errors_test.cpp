// Errors raised beneath the handlers: each ends its handler where it stands, shows its
// message box, leaves behind what the handler had done so far and nothing it held, and the
// window goes on handling messages. The walk and the readout meet them in the inspected
// objects (a fake that throws); the highlight talks to nothing but the system, so its error
// comes from a system call that throws (the executable's import of it is pointed elsewhere).
#include "formrig.h"
#include "recordcount.h"

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kUnknownError[] = L"Неизвестная ошибка";

enum class TThrow { Runtime, Memory, Other };

[[noreturn]] void Raise(TThrow kind) {
  switch (kind) {
  case TThrow::Runtime: throw std::runtime_error("сбой в глубине");
  case TThrow::Memory: throw std::bad_alloc();
  case TThrow::Other: throw 7;
  }
  throw 0;
}

std::wstring BoxText(TThrow kind) {
  switch (kind) {
  case TThrow::Runtime: return L"сбой в глубине";
  case TThrow::Memory: return L"Недостаточно памяти";
  case TThrow::Other: return kUnknownError;
  }
  return L"";
}

// The WM_SETREDRAW switches the tree receives.
std::vector<WPARAM> g_redraws;
WNDPROC g_treeProc = nullptr;
LRESULT CALLBACK TreeSpy(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SETREDRAW) g_redraws.push_back(wp);
  return CallWindowProcW(g_treeProc, wnd, msg, wp, lp);
}

}  // namespace

// ---- the walk ----

namespace {

struct TWalkCase {
  const char* Name;
  int Fake;  // 0, 1, 2: the objects A, B, C under the client object
  const char* Method;
  LONG Child;
  TThrow Kind;
  std::vector<std::wstring> Kept;  // the nodes there when the error came
};

class WalkError : public RigTest, public testing::WithParamInterface<TWalkCase> {
protected:
  void SetUp() override {
    RigTest::SetUp();
    root = FakeAcc::Make(L"клиент");
    for (const wchar_t* name : {L"A", L"B", L"C"}) {
      ComPtr<FakeAcc> object = FakeAcc::Make(name);
      object->Location[CHILDID_SELF] = {S_OK, 10, 10, 50, 50};
      object->AddElement(1, std::wstring(name) + L"1");
      object->AddElement(2, std::wstring(name) + L"2");
      object->Location[1] = {S_OK, 10, 10, 5, 5};
      root->Add(object.Get());
      objects.push_back(object);
    }
    server.emplace(root.Get());
    form.SetFinderWindow(server->Hwnd());
    g_redraws.clear();
    g_treeProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(form.Tree, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TreeSpy)));
  }
  void TearDown() override {
    for (auto& o : objects) o->OnCall = nullptr;
    RigTest::TearDown();
    server.reset();
  }
  ComPtr<FakeAcc> root;
  std::vector<ComPtr<FakeAcc>> objects;
  std::optional<AccServerWindow> server;
};

}  // namespace

TEST_P(WalkError, EndsTheWalkKeepsItsNodesAndTheWindowGoesOn) {
  const TWalkCase& c = GetParam();
  const auto refs = FakeCensus::Snapshot();
  objects[static_cast<std::size_t>(c.Fake)]->OnCall = [&](const char* method,
                                                          const VARIANT* child) {
    const bool id = !child || (child->vt == VT_I4 && child->lVal == c.Child);
    if (std::string(method) == c.Method && id) Raise(c.Kind);
  };
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);

  ASSERT_EQ(MessageBoxes().size(), 1u);
  EXPECT_EQ(MessageBoxes()[0].Text, BoxText(c.Kind));
  EXPECT_EQ(MessageBoxes()[0].Owner, form.Handle());
  // The error's icon, and the system's caption: the box has none of its own.
  EXPECT_EQ(MessageBoxes()[0].Flags & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  EXPECT_TRUE(MessageBoxes()[0].NullCaption);
  EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
  EXPECT_FALSE(form.Walking());
  // Repaint suspended once and resumed on the way out.
  EXPECT_EQ(g_redraws, (std::vector<WPARAM>{FALSE, TRUE}));
  std::vector<std::wstring> shown;
  for (const TShownNode& n : Shown(form.Tree)) shown.push_back(n.Text);
  EXPECT_EQ(shown, c.Kept);

  // The loop goes on: a command posted now runs to its end, and frees what the first left.
  objects[static_cast<std::size_t>(c.Fake)]->OnCall = nullptr;
  PostMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(idBGetData, BN_CLICKED),
               reinterpret_cast<LPARAM>(form.BGetData));
  Pump(form);
  EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
  EXPECT_EQ(TreeView_GetCount(form.Tree), 9u);
  EXPECT_EQ(LiveRecords(), 6);  // three objects and their first elements
  EXPECT_EQ(MessageBoxes().size(), 1u);
  DestroyWindow(form.Handle());
  EXPECT_EQ(LiveRecords(), 0);
  EXPECT_EQ(FakeCensus::Changed(refs), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Points, WalkError,
    testing::Values(
        TWalkCase{"ObjectName", 1, "name", CHILDID_SELF, TThrow::Runtime, {L"A", L"A1", L"A2"}},
        TWalkCase{
            "ObjectLocation", 1, "location", CHILDID_SELF, TThrow::Memory, {L"A", L"A1", L"A2"}},
        TWalkCase{"ChildCount", 1, "count", 0, TThrow::Other, {L"A", L"A1", L"A2", L"B"}},
        TWalkCase{"ElementName", 0, "name", 2, TThrow::Runtime, {L"A", L"A1"}},
        TWalkCase{"ElementLocation",
                  2,
                  "location",
                  1,
                  TThrow::Memory,
                  {L"A", L"A1", L"A2", L"B", L"B1", L"B2", L"C"}},
        TWalkCase{"GetChild",
                  2,
                  "child",
                  2,
                  TThrow::Other,
                  {L"A", L"A1", L"A2", L"B", L"B1", L"B2", L"C", L"C1"}}),
    [](const testing::TestParamInfo<TWalkCase>& info) { return std::string(info.param.Name); });

// ---- the readout ----

namespace {

struct TReadoutCase {
  const char* Method;  // the query that fails
  TThrow Kind;
};

class ReadoutError : public RigTest, public testing::WithParamInterface<TReadoutCase> {};

}  // namespace

TEST_P(ReadoutError, EndsTheMoveKeepsTheTextsWrittenAndTheDragGoesOn) {
  const TReadoutCase& c = GetParam();
  ComPtr<FakeAcc> root = FakeAcc::Make(L"root");
  root->Name[CHILDID_SELF] = {S_OK, L"Новое имя"};
  root->State[CHILDID_SELF].I4 = STATE_SYSTEM_FOCUSABLE;
  root->Role[CHILDID_SELF].I4 = ROLE_SYSTEM_PUSHBUTTON;
  root->DefaultAction[CHILDID_SELF] = {S_OK, L"Нажать"};
  AccServerWindow server(root.Get(), {900, 40, 1200, 240}, L"DirectUIHWND", true);
  const std::wstring fresh[4] = {L"Новое имя", PlatformStateText(STATE_SYSTEM_FOCUSABLE),
                                 PlatformRoleText(ROLE_SYSTEM_PUSHBUTTON), L"Нажать"};
  const char* order[4] = {"name", "state", "role", "action"};
  const HWND edits[4] = {form.EdText, form.EdStat, form.EdRole, form.EdDefAction};
  for (HWND e : edits) SetWindowTextW(e, L"старое");
  root->BeforeCall = [&](const char* method) {
    if (std::string(method) == c.Method) Raise(c.Kind);
  };

  MouseMoveTo(Pen());
  Pump(form);
  MouseButton(MOUSEEVENTF_LEFTDOWN);
  Pump(form);
  MouseMoveTo({1050, 140});
  Pump(form);
  ASSERT_GE(MessageBoxes().size(), 1u);
  EXPECT_EQ(MessageBoxes()[0].Text, BoxText(c.Kind));
  EXPECT_EQ(MessageBoxes()[0].Owner, form.Handle());
  // Written before the error: new; the failing one and after: as they were (the state
  // was emptied at the start of the move).
  bool before = true;
  for (int i = 0; i < 4; ++i) {
    if (std::string(order[i]) == c.Method) before = false;
    const std::wstring kept = edits[i] == form.EdStat ? L"" : L"старое";
    EXPECT_EQ(TextOf(edits[i]), before ? fresh[i] : kept) << order[i];
  }
  EXPECT_TRUE(form.Finder().FAcc);
  EXPECT_EQ(form.Finder().FWnd, server.Hwnd());
  EXPECT_TRUE(form.Finder().FDragging);

  // The next move reads the object out in full, and the release ends the drag.
  root->BeforeCall = nullptr;
  const std::size_t boxes = MessageBoxes().size();
  MouseMoveTo({1052, 140});
  Pump(form);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(TextOf(edits[i]), fresh[i]) << order[i];
  MouseButton(MOUSEEVENTF_LEFTUP);
  Pump(form);
  EXPECT_FALSE(form.Finder().FDragging);
  EXPECT_TRUE(IsWindowVisible(form.ImWnd));
  EXPECT_EQ(form.Cursors.Current(), crDefault);
  EXPECT_EQ(MessageBoxes().size(), boxes);
}

INSTANTIATE_TEST_SUITE_P(Queries, ReadoutError,
                         testing::Values(TReadoutCase{"name", TThrow::Runtime},
                                         TReadoutCase{"state", TThrow::Memory},
                                         TReadoutCase{"role", TThrow::Other},
                                         TReadoutCase{"action", TThrow::Runtime}),
                         [](const testing::TestParamInfo<TReadoutCase>& info) {
                           return std::string(info.param.Method);
                         });

// ---- the highlight ----

namespace {

// The system call that throws, and on which of its calls; until then it does its work
// through the function the import pointed at.
int g_calls = 0, g_failAt = 0;
void* g_original = nullptr;
template <class F>
F Original() {
  if (++g_calls == g_failAt) throw std::runtime_error("сбой рисования");
  return reinterpret_cast<F>(g_original);
}
HPEN WINAPI FailingCreatePen(int style, int width, COLORREF colour) {
  return Original<decltype(&CreatePen)>()(style, width, colour);
}
BOOL WINAPI FailingRectangle(HDC dc, int l, int t, int r, int b) {
  return Original<decltype(&Rectangle)>()(dc, l, t, r, b);
}
COLORREF WINAPI FailingGetPixel(HDC dc, int x, int y) {
  return Original<decltype(&GetPixel)>()(dc, x, y);
}
void WINAPI FailingSleep(DWORD ms) { Original<decltype(&Sleep)>()(ms); }

struct THighlightCase {
  const char* Name;
  const char* Dll;
  const char* Function;
  void* Replacement;
  int FailAt;
};

class HighlightError : public RigTest, public testing::WithParamInterface<THighlightCase> {};

}  // namespace

// Each point leaves the screen as it was (the rectangle drawn an even number of times), so
// what is checked is what the handler held: the pen, the screen DC and its mix mode.
TEST_P(HighlightError, ReleasesThePenAndTheScreenAndTheWindowGoesOn) {
  const THighlightCase& c = GetParam();
  TBigTree tree(1, 0);
  AccServerWindow server(tree.Root.Get());
  form.SetFinderWindow(server.Hwnd());
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  TreeView_SelectItem(form.Tree, TreeView_GetRoot(form.Tree));
  ASSERT_NE(form.TreeView().RectOfItem(TreeView_GetSelection(form.Tree)), nullptr);
  SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(idN1, 0), 0);  // the screen DC's cache warm
  HDC screenBefore = nullptr;
  {
    WindowDC screen(nullptr);
    screenBefore = screen.Get();
  }
  const DWORD objects = GdiObjects();

  g_calls = 0;
  g_failAt = c.FailAt;
  {
    TImportHook hook(c.Dll, c.Function, c.Replacement);
    ASSERT_TRUE(hook.Installed()) << c.Dll << "!" << c.Function;
    g_original = hook.Original();
    SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(idN1, 0), 0);
  }
  ASSERT_EQ(MessageBoxes().size(), 1u);
  EXPECT_EQ(MessageBoxes()[0].Text, L"сбой рисования");
  EXPECT_EQ(MessageBoxes()[0].Owner, form.Handle());
  EXPECT_EQ(GdiObjects(), objects);  // the pen deleted
  {
    WindowDC screen(nullptr);
    EXPECT_EQ(screen.Get(), screenBefore);  // released: the cache gives the same one back
    EXPECT_EQ(GetROP2(screen.Get()), R2_COPYPEN);
  }

  // The window goes on: a whole highlight (its six rectangles counted), then nothing held.
  g_calls = 0;
  g_failAt = 0;
  {
    TImportHook counter("gdi32.dll", "Rectangle", reinterpret_cast<void*>(&FailingRectangle));
    g_original = counter.Original();
    SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(idN1, 0), 0);
  }
  EXPECT_EQ(g_calls, 6);
  EXPECT_EQ(MessageBoxes().size(), 1u);
  EXPECT_EQ(GdiObjects(), objects);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HighlightError,
    testing::Values(THighlightCase{"CreatePen", "gdi32.dll", "CreatePen",
                                   reinterpret_cast<void*>(&FailingCreatePen), 1},
                    THighlightCase{"FirstRectangle", "gdi32.dll", "Rectangle",
                                   reinterpret_cast<void*>(&FailingRectangle), 1},
                    THighlightCase{"ThirdRectangle", "gdi32.dll", "Rectangle",
                                   reinterpret_cast<void*>(&FailingRectangle), 3},
                    THighlightCase{"ReadBack", "gdi32.dll", "GetPixel",
                                   reinterpret_cast<void*>(&FailingGetPixel), 2},
                    THighlightCase{"Sleep", "kernel32.dll", "Sleep",
                                   reinterpret_cast<void*>(&FailingSleep), 4}),
    [](const testing::TestParamInfo<THighlightCase>& info) {
      return std::string(info.param.Name);
    });
