// accprobe against windows of other processes: accfixture's window, and a tree view in
// this test process that accprobe (another process) reads back item by item.
#include "fixtureprocess.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// A build path as Wine's processes see it: the Unix root is drive Z:.
std::wstring WinePath(const char* unix) {
  std::wstring path(unix, unix + std::char_traits<char>::length(unix));
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

std::wstring FromUtf8(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), w.data(), n);
  return w;
}

struct TProbeResult {
  DWORD Status = 0xFFFFFFFF;
  std::wstring Out;
};

// Runs accprobe with its output on a pipe, handling this thread's messages meanwhile so
// it can answer what accprobe sends to a window of ours.
TProbeResult Probe(const std::wstring& args) {
  TProbeResult result;
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return result;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::wstring command = L"\"" + WinePath(ACCPROBE_EXE) + L"\" " + args;
  PROCESS_INFORMATION pi = {};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &si, &pi);
  CloseHandle(writeEnd);
  std::string bytes;
  std::thread reader([&] {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  });
  if (started) {
    while (MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 20000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    GetExitCodeProcess(pi.hProcess, &result.Status);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  reader.join();
  CloseHandle(readEnd);
  result.Out = FromUtf8(bytes);
  return result;
}

std::wstring Hex(HWND wnd) {
  wchar_t text[24];
  std::swprintf(text, 24, L"%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(wnd)));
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
  const Case cases[] = {
      {L"find DirectUIHWND accfixture", 0, hwnd + L"\n"},
      {L"find DirectUIHWND", 0, hwnd + L"\n"},
      {L"class " + hwnd, 0, L"DirectUIHWND\n"},
      {L"text 0x" + hwnd, 0, L"accfixture\n"},
      {L"rect " + hwnd, 0, std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " +
                             std::to_wstring(r.right) + L" " + std::to_wstring(r.bottom) + L"\n"},
      {L"find NoSuchClassHere", 1, L"accprobe: no such window\n"},
      {L"text zz", 1, L"accprobe: not a window handle\n"},
  };
  for (const Case& c : cases) {
    const TProbeResult got = Probe(c.Args);
    EXPECT_EQ(got.Status, c.Status) << std::string(c.Args.begin(), c.Args.end());
    EXPECT_EQ(got.Out, c.Out);
  }
  EXPECT_EQ(Probe(L"tree").Status, 2u);
}

TEST(AccProbe, ReadsTreeItemsOfAnotherProcessInUtf8) {
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  HWND tv = CreateWindowExW(WS_EX_TOPMOST, WC_TREEVIEWW, L"", WS_POPUP | WS_VISIBLE | TVS_HASBUTTONS,
                            500, 100, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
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
  TreeView_Expand(tv, panel, TVE_EXPAND);
  UpdateWindow(tv);

  const auto rectOf = [&](HTREEITEM item) -> std::wstring {
    RECT r = {};
    if (!TreeView_GetItemRect(tv, item, &r, TRUE)) return L"-";
    MapWindowPoints(tv, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " + std::to_wstring(r.right) +
           L" " + std::to_wstring(r.bottom);
  };
  const std::wstring expected =
      L"Панель «Настройки»\tdata\t" + rectOf(panel) + L"\n" +
      L"  中文按钮\tnull\t" + rectOf(TreeView_GetChild(tv, panel)) + L"\n" +
      L"  |Пустое имя|\tdata\t" + rectOf(nested) + L"\n" +
      L"    Нота \U0001D11E\tdata\t-\n" +  // under a collapsed node: not shown
      L"Скрытая панель\tnull\t" + rectOf(TreeView_GetNextSibling(tv, panel)) + L"\n";
  const TProbeResult got = Probe(L"tree " + Hex(tv));
  EXPECT_EQ(got.Status, 0u);
  EXPECT_EQ(got.Out, expected);
  EXPECT_NE(rectOf(panel), L"-");
  DestroyWindow(tv);
}

}  // namespace
