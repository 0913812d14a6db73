// accprobe: reads the windows of another process from outside, for end-to-end scripts.
//
//   accprobe find CLASS [TITLE]   handle of a top-level window ("-" for any title)
//   accprobe windows              every visible top-level window, one a line, as children
//                                 writes them, then a tab and its program's file name
//                                 ("notepad.exe"; "-" where the process cannot be asked)
//   accprobe child HWND ID        handle of a dialog control by its id
//   accprobe text HWND            the window's text (WM_GETTEXT, which crosses processes)
//   accprobe class HWND           the window's class name
//   accprobe rect HWND            the window's rectangle: left top right bottom
//   accprobe move HWND X Y        moves the window's top-left corner to X, Y (screen)
//   accprobe end HWND             ends the window's process (TerminateProcess) and waits up
//                                 to 5 s for it: a program Wine started for us may outlive
//                                 the launcher a script knows
//   accprobe tab HWND N           makes tab N of a SysTabControl32 the current one, as a click
//                                 does (TCM_SETCURFOCUS, which tells the parent)
//   accprobe children HWND        every window below it, visible ones only, in
//                                 EnumChildWindows order, one a line: handle, class, id
//                                 and text, tab-separated; the text's "\", tab, CR and LF
//                                 written as \\, \t, \r, \n
//   accprobe count HWND           how many items a SysTreeView32, SysListView32, ListBox,
//                                 ComboBox or SysTabControl32 holds (asked for up to 2 s)
//   accprobe close-each CLASS STOP  sends WM_CLOSE once to each visible top-level window of
//                                 CLASS as it appears, until the file STOP exists
//   accprobe tree HWND            every item of a SysTreeView32, depth first, one a line:
//                                 two spaces per level, the text, a tab, "data" or "null"
//                                 (the item's lParam), a tab, and the item's screen
//                                 rectangle "left top right bottom" or "-" when not shown
//
// Handles are hexadecimal, with or without 0x. Output is UTF-8 (UTF-16 to a console).
// Exit status: 0 done, 1 not found or failed, 2 wrong arguments.
#include "handles.h"
#include "utf.h"

#include <commctrl.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Memory in another process, freed when done.
class TRemoteBuffer {
public:
  TRemoteBuffer(HANDLE process, SIZE_T size)
      : process_(process),
        p_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
  ~TRemoteBuffer() {
    if (p_) VirtualFreeEx(process_, p_, 0, MEM_RELEASE);
  }
  TRemoteBuffer(const TRemoteBuffer&) = delete;
  TRemoteBuffer& operator=(const TRemoteBuffer&) = delete;
  char* Get() const { return static_cast<char*>(p_); }

private:
  HANDLE process_;
  void* p_;
};

void Write(const std::wstring& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0, done = 0;
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    return;
  }
  // Redirected: UTF-8 bytes as they are, whatever the console code page.
  const std::string bytes = Utf8(text);
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
}

void Line(const std::wstring& text) { Write(text + L"\n"); }

int Fail(const std::wstring& why) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  const std::wstring text = L"accprobe: " + why + L"\n";
  const std::string bytes = Utf8(text);
  DWORD done = 0;
  WriteFile(err, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  return 1;
}

std::wstring Hex(HWND wnd) {
  wchar_t text[24];
  std::swprintf(text, 24, L"%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(wnd)));
  return text;
}

bool ParseHwnd(const wchar_t* s, HWND& out) {
  wchar_t* end = nullptr;
  const unsigned long long v = std::wcstoull(s, &end, 16);
  if (end == s || *end != L'\0') return false;
  out = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(v));
  return IsWindow(out) != FALSE;
}

std::wstring WindowText(HWND wnd) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(wnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
    return L"";
  std::vector<wchar_t> buffer(length + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(wnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                      SMTO_ABORTIFHUNG, 5000, &got);
  return std::wstring(buffer.data(), got < buffer.size() ? got : buffer.size() - 1);
}

std::wstring OneLine(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    switch (c) {
    case L'\\': out += L"\\\\"; break;
    case L'\t': out += L"\\t"; break;
    case L'\r': out += L"\\r"; break;
    case L'\n': out += L"\\n"; break;
    default: out += c;
    }
  }
  return out;
}

BOOL CALLBACK ListWindow(HWND child, LPARAM lines) {
  if (!IsWindowVisible(child)) return TRUE;
  wchar_t name[256] = {};
  GetClassNameW(child, name, 256);
  reinterpret_cast<std::wstring*>(lines)->append(Hex(child) + L"\t" + name + L"\t" +
                                                 std::to_wstring(GetDlgCtrlID(child)) + L"\t" +
                                                 OneLine(WindowText(child)) + L"\n");
  return TRUE;
}

// The file name of the program the window belongs to, which tells a program's dialog from
// another's of the same class.
std::wstring ProgramOf(HWND wnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(wnd, &pid);
  KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  if (!process.Get() || !QueryFullProcessImageNameW(process.Get(), 0, path, &size)) return L"-";
  const wchar_t* slash = std::wcsrchr(path, L'\\');
  return slash ? slash + 1 : path;
}

BOOL CALLBACK ListTopWindow(HWND wnd, LPARAM lines) {
  if (!IsWindowVisible(wnd)) return TRUE;
  std::wstring line;
  ListWindow(wnd, reinterpret_cast<LPARAM>(&line));
  line.pop_back();
  reinterpret_cast<std::wstring*>(lines)->append(line + L"\t" + ProgramOf(wnd) + L"\n");
  return TRUE;
}

bool SameBitness(HANDLE process) {
  BOOL theirs = FALSE, ours = FALSE;
  IsWow64Process(process, &theirs);
  IsWow64Process(GetCurrentProcess(), &ours);
  return theirs == ours;
}

// The tree's items, read through a buffer in the tree's own process: TVM_GETITEMW and
// TVM_GETITEMRECT take pointers that must be valid there.
int DumpTree(HWND tree) {
  DWORD pid = 0;
  GetWindowThreadProcessId(tree, &pid);
  KernelHandle process(OpenProcess(
      PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION, FALSE,
      pid));
  if (!process.Get()) return Fail(L"cannot open the tree's process");
  if (!SameBitness(process.Get())) return Fail(L"the tree's process has another bitness");
  constexpr std::size_t kText = 520;  // characters
  TRemoteBuffer remote(process.Get(), sizeof(TVITEMW) + kText * sizeof(wchar_t));
  if (!remote.Get()) return Fail(L"cannot allocate in the tree's process");
  wchar_t* remoteText = reinterpret_cast<wchar_t*>(remote.Get() + sizeof(TVITEMW));

  struct Pending {
    HTREEITEM Item;
    int Depth;
  };
  std::vector<Pending> stack;
  const auto next = [&](UINT code, HTREEITEM item) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  };
  if (HTREEITEM root = next(TVGN_ROOT, nullptr)) stack.push_back({root, 0});
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    // Siblings after children: push the next sibling first.
    if (HTREEITEM sibling = next(TVGN_NEXT, p.Item)) stack.push_back({sibling, p.Depth});
    if (HTREEITEM child = next(TVGN_CHILD, p.Item)) stack.push_back({child, p.Depth + 1});

    TVITEMW item = {};
    item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_HANDLE;
    item.hItem = p.Item;
    item.pszText = remoteText;
    item.cchTextMax = static_cast<int>(kText);
    SIZE_T moved = 0;
    if (!WriteProcessMemory(process.Get(), remote.Get(), &item, sizeof item, &moved))
      return Fail(L"cannot write to the tree's process");
    if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote.Get())))
      return Fail(L"TVM_GETITEM failed");
    std::vector<wchar_t> text(kText + 1, L'\0');
    if (!ReadProcessMemory(process.Get(), remote.Get(), &item, sizeof item, &moved) ||
        !ReadProcessMemory(process.Get(), remoteText, text.data(), kText * sizeof(wchar_t), &moved))
      return Fail(L"cannot read from the tree's process");

    // TVM_GETITEMRECT: the item goes in where the rectangle comes out.
    RECT rect = {};
    std::memcpy(&rect, &p.Item, sizeof p.Item);
    std::wstring where = L"-";
    if (WriteProcessMemory(process.Get(), remote.Get(), &rect, sizeof rect, &moved) &&
        SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(remote.Get())) &&
        ReadProcessMemory(process.Get(), remote.Get(), &rect, sizeof rect, &moved)) {
      MapWindowPoints(tree, nullptr, reinterpret_cast<POINT*>(&rect), 2);
      where = std::to_wstring(rect.left) + L" " + std::to_wstring(rect.top) + L" " +
              std::to_wstring(rect.right) + L" " + std::to_wstring(rect.bottom);
    }
    Line(std::wstring(static_cast<std::size_t>(p.Depth) * 2, L' ') + text.data() + L"\t" +
         (item.lParam ? L"data" : L"null") + L"\t" + where);
  }
  return 0;
}

// For programs started and closed over and over: each window is closed as a user closes it,
// once, whichever of many instances it belongs to.
int CloseEach(const wchar_t* cls, const wchar_t* stop) {
  std::vector<HWND> closed;
  while (GetFileAttributesW(stop) == INVALID_FILE_ATTRIBUTES) {
    for (HWND wnd = FindWindowExW(nullptr, nullptr, cls, nullptr); wnd;
         wnd = FindWindowExW(nullptr, wnd, cls, nullptr)) {
      if (!IsWindowVisible(wnd)) continue;
      // A handle comes back only once its window is gone, so the list keeps to the live ones.
      bool seen = false;
      for (HWND c : closed) seen = seen || c == wnd;
      if (seen) continue;
      PostMessageW(wnd, WM_CLOSE, 0, 0);
      closed.push_back(wnd);
    }
    closed.erase(std::remove_if(closed.begin(), closed.end(), [](HWND w) { return !IsWindow(w); }),
                 closed.end());
    Sleep(20);
  }
  return 0;
}

int Run(int argc, wchar_t** argv) {
  if (argc == 2 && std::wcscmp(argv[1], L"windows") == 0) {
    std::wstring lines;
    EnumWindows(ListTopWindow, reinterpret_cast<LPARAM>(&lines));
    Write(lines);
    return 0;
  }
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  if (command == L"close-each") return argc == 4 ? CloseEach(argv[2], argv[3]) : 2;
  if (command == L"find") {
    if (argc > 4) return 2;
    const wchar_t* title = argc == 4 && std::wcscmp(argv[3], L"-") != 0 ? argv[3] : nullptr;
    HWND wnd = FindWindowW(argv[2], title);
    if (!wnd) return Fail(L"no such window");
    Line(Hex(wnd));
    return 0;
  }
  HWND wnd = nullptr;
  if (!ParseHwnd(argv[2], wnd)) return Fail(L"not a window handle");
  if (command == L"child") {
    if (argc != 4) return 2;
    HWND child = GetDlgItem(wnd, std::wcstol(argv[3], nullptr, 10));
    if (!child) return Fail(L"no control with that id");
    Line(Hex(child));
    return 0;
  }
  if (command == L"move") {
    if (argc != 5) return 2;
    if (!SetWindowPos(wnd, nullptr, std::wcstol(argv[3], nullptr, 10),
                      std::wcstol(argv[4], nullptr, 10), 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
      return Fail(L"the window did not move");
    return 0;
  }
  if (command == L"end") {
    if (argc != 3) return 2;
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    KernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (!process.Get() || !TerminateProcess(process.Get(), 1))
      return Fail(L"cannot end the window's process");
    WaitForSingleObject(process.Get(), 5000);
    return 0;
  }
  if (command == L"tab") {
    if (argc != 4) return 2;
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(wnd, TCM_SETCURFOCUS, std::wcstol(argv[3], nullptr, 10), 0,
                             SMTO_NORMAL, 5000, &ignored))
      return Fail(L"the tab control did not answer");
    return 0;
  }
  if (argc != 3) return 2;
  if (command == L"text") {
    Line(WindowText(wnd));
  } else if (command == L"visible") {
    Line(IsWindow(wnd) && IsWindowVisible(wnd) ? L"1" : L"0");
  } else if (command == L"class") {
    wchar_t name[256] = {};
    GetClassNameW(wnd, name, 256);
    Line(name);
  } else if (command == L"rect") {
    RECT r = {};
    GetWindowRect(wnd, &r);
    Line(std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " + std::to_wstring(r.right) +
         L" " + std::to_wstring(r.bottom));
  } else if (command == L"children") {
    std::wstring lines;
    EnumChildWindows(wnd, ListWindow, reinterpret_cast<LPARAM>(&lines));
    Write(lines);
  } else if (command == L"count") {
    wchar_t name[256] = {};
    GetClassNameW(wnd, name, 256);
    const std::wstring cls = name;
    const UINT message = cls == WC_LISTVIEWW     ? LVM_GETITEMCOUNT
                         : cls == L"ListBox"     ? LB_GETCOUNT
                         : cls == L"ComboBox"    ? CB_GETCOUNT
                         : cls == WC_TABCONTROLW ? TCM_GETITEMCOUNT
                                                 : TVM_GETCOUNT;
    DWORD_PTR count = 0;
    if (!SendMessageTimeoutW(wnd, message, 0, 0, SMTO_NORMAL, 2000, &count))
      return Fail(L"the control did not answer");
    Line(std::to_wstring(count));
  } else if (command == L"tree") {
    return DumpTree(wnd);
  } else {
    return 2;
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int status = 1;
  try {
    status = Run(argc, argv);
  } catch (...) {
    status = Fail(L"out of memory");
  }
  if (status == 2)
    Fail(
        L"usage: accprobe windows | find CLASS [TITLE] | close-each CLASS STOP | child HWND ID | "
        L"text HWND | visible HWND "
        L"| class "
        L"HWND | rect HWND | move HWND X Y | end HWND | tab HWND N | children HWND | count HWND | "
        L"tree HWND");
  return status;
}
