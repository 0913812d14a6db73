// accprobe against windows of other processes: accfixture's window, and a tree view in
// this test process that accprobe (another process) reads back item by item.
#include "fixtureprocess.h"
#include "utf.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct TProbeResult {
  // None of the statuses accprobe itself returns (0, 1 or 2), so a result that was not filled in
  // cannot pass for an answer.
  DWORD Status = 0xFFFFFFFF;
  std::wstring Out;
};

// Runs accprobe with its output on a pipe, handling this thread's messages meanwhile so
// it can answer what accprobe sends to a window of ours.
TProbeResult Probe(const std::wstring& args) {
  // The path is quoted but args go in as they are, so an argument with a space has to bring its
  // own quotes. Out also carries what accprobe writes to its error handle: the failing cases below
  // compare those messages.
  const TChildRun run = RunChild(L"\"" + WinePath(ACCPROBE_EXE) + L"\" " + args, 20000, true);
  return {run.Code, Utf16(run.Out)};
}

// Writes a handle as accprobe's own Hex does, in lowercase with no prefix or padding, so that the
// two can be compared as text.
std::wstring Hex(HWND wnd) {
  wchar_t text[24];
  std::swprintf(text, 24, L"%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(wnd)));
  return text;
}

TEST(AccProbe, ReadsTheFixtureWindowFromOutside) {
  TFixtureProcess fixture(L"--pos 30,40", WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring hwnd = Hex(fixture.Window());
  RECT r = {};
  GetWindowRect(fixture.Window(), &r);
  struct Case {
    std::wstring Args;
    DWORD Status;
    std::wstring Out;
  };
  // A find without a title takes the first top-level window of the class, so that case needs the
  // fixture's window to come before any other of its class. The 0x prefix is accepted because
  // accprobe parses in base 16, and "zz" fails because no digit is read.
  const Case cases[] = {
      {L"find DirectUIHWND accfixture", 0, hwnd + L"\n"},
      {L"find DirectUIHWND", 0, hwnd + L"\n"},
      {L"class " + hwnd, 0, L"DirectUIHWND\n"},
      {L"text 0x" + hwnd, 0, L"accfixture\n"},
      {L"rect " + hwnd, 0,
       std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " + std::to_wstring(r.right) +
           L" " + std::to_wstring(r.bottom) + L"\n"},
      {L"find NoSuchClassHere", 1, L"accprobe: no such window\n"},
      {L"text zz", 1, L"accprobe: not a window handle\n"},
  };
  for (const Case& c : cases) {
    const TProbeResult got = Probe(c.Args);
    EXPECT_EQ(got.Status, c.Status) << std::string(c.Args.begin(), c.Args.end());
    EXPECT_EQ(got.Out, c.Out);
  }
  // Without a handle argc is 2, which Run turns down before it looks at the command.
  EXPECT_EQ(Probe(L"tree").Status, 2u);
}

TEST(AccProbe, EndsTheProcessOfAWindow) {
  TFixtureProcess fixture(L"--pos 30,40", WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring hwnd = Hex(fixture.Window());
  EXPECT_EQ(Probe(L"end " + hwnd).Status, 0u);
  EXPECT_TRUE(fixture.WaitExit(0));
  EXPECT_EQ(Probe(L"end " + hwnd).Status, 1u);  // the window is gone with it
}

TEST(AccProbe, ReadsTreeItemsOfAnotherProcessInUtf8) {
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  HWND tv =
      CreateWindowExW(WS_EX_TOPMOST, WC_TREEVIEWW, L"", WS_POPUP | WS_VISIBLE | TVS_HASBUTTONS, 500,
                      100, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(tv, nullptr);
  static int record;  // any non-null lParam
  const auto add = [&](HTREEITEM parent, const wchar_t* text, LPARAM data) {
    TVINSERTSTRUCTW ins = {};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    ins.item.pszText = const_cast<wchar_t*>(text);
    ins.item.lParam = data;
    return TreeView_InsertItem(tv, &ins);
  };
  HTREEITEM panel = add(TVI_ROOT, L"Панель «Настройки»", reinterpret_cast<LPARAM>(&record));
  add(panel, L"中文按钮", 0);
  HTREEITEM nested = add(panel, L"|Пустое имя|", reinterpret_cast<LPARAM>(&record));
  add(nested, L"Нота \U0001D11E", reinterpret_cast<LPARAM>(&record));
  add(TVI_ROOT, L"Скрытая панель", 0);
  // Opens the first branch alone: nested stays collapsed, so its child is in the tree but has no
  // rectangle.
  TreeView_Expand(tv, panel, TVE_EXPAND);
  UpdateWindow(tv);

  // Must match DumpTree: TRUE asks for the rectangle of the text alone, and the RECT is mapped to
  // the screen as two points.
  const auto rectOf = [&](HTREEITEM item) -> std::wstring {
    RECT r = {};
    if (!TreeView_GetItemRect(tv, item, &r, TRUE)) return L"-";
    MapWindowPoints(tv, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " +
           std::to_wstring(r.right) + L" " + std::to_wstring(r.bottom);
  };
  const std::wstring expected =
      L"Панель «Настройки»\tdata\t" + rectOf(panel) + L"\n" + L"  中文按钮\tnull\t" +
      rectOf(TreeView_GetChild(tv, panel)) + L"\n" + L"  |Пустое имя|\tdata\t" + rectOf(nested) +
      L"\n" + L"    Нота \U0001D11E\tdata\t-\n" +  // under a collapsed node: not shown
      L"Скрытая панель\tnull\t" + rectOf(TreeView_GetNextSibling(tv, panel)) + L"\n";
  const TProbeResult got = Probe(L"tree " + Hex(tv));
  EXPECT_EQ(got.Status, 0u);
  EXPECT_EQ(got.Out, expected);
  // Guards the comparison above, which would also hold if both sides had "-" for the panel.
  EXPECT_NE(rectOf(panel), L"-");
  const TProbeResult count = Probe(L"count " + Hex(tv));
  EXPECT_EQ(count.Status, 0u);
  // The item under the collapsed node counts too.
  EXPECT_EQ(count.Out, L"5\n");
  DestroyWindow(tv);
}

TEST(AccProbe, ListsWindowsOneALineAndMovesThem) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND top = CreateWindowExW(0, L"STATIC", L"probe's parent", WS_POPUP | WS_VISIBLE, 40, 50, 300,
                             200, nullptr, nullptr, instance, nullptr);
  ASSERT_NE(top, nullptr);
  const auto child = [&](HWND parent, const wchar_t* cls, const wchar_t* text, int id,
                         DWORD style) {
    return CreateWindowExW(0, cls, text, WS_CHILD | style, 0, 0, 100, 40, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  };
  HWND ok = child(top, L"BUTTON", L"&OK", 1, WS_VISIBLE);
  HWND box = child(top, L"STATIC", L"", 5, WS_VISIBLE);
  // A text that would break the line unless written with escapes.
  HWND edit = child(box, L"EDIT", L"a\\b\r\nc\td", 7, WS_VISIBLE | ES_MULTILINE);
  child(top, L"STATIC", L"hidden", 9, 0);
  HWND list = child(top, L"LISTBOX", L"", 11, 0);
  for (const wchar_t* item : {L"one", L"two", L"three"})
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  EXPECT_EQ(Probe(L"count " + Hex(list)).Out, L"3\n");
  const TProbeResult children = Probe(L"children " + Hex(top));
  EXPECT_EQ(children.Status, 0u);
  EXPECT_EQ(children.Out, Hex(ok) + L"\tButton\t1\t&OK\n" + Hex(box) + L"\tStatic\t5\t\n" +
                              Hex(edit) + L"\tEdit\t7\ta\\\\b\\r\\nc\\td\n");
  const TProbeResult windows = Probe(L"windows");
  EXPECT_EQ(windows.Status, 0u);
  EXPECT_NE((L"\n" + windows.Out)
                .find(L"\n" + Hex(top) + L"\tStatic\t0\tprobe's parent\taccprobe_test.exe\n"),
            std::wstring::npos)
      << Utf8(windows.Out);

  EXPECT_EQ(Probe(L"move " + Hex(top) + L" 123 45").Status, 0u);
  RECT r = {};
  GetWindowRect(top, &r);
  EXPECT_EQ(r.left, 123);
  EXPECT_EQ(r.top, 45);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(Probe(L"move " + Hex(top) + L" 1").Status, 2u);
  DestroyWindow(top);
}

}  // namespace
