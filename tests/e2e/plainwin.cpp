// plainwin: shows a plain top-level window of the class it is given, until it is closed or
// ended, for end-to-end cases that need a window of some class of their own.
//
//   plainwin CLASS LEFT TOP WIDTH HEIGHT
//
// Exit status: 0 closed, 1 the window could not be made, 2 wrong arguments.
#include "messageloop.h"
#include "windowclass.h"

#include <windows.h>

#include <cwchar>

namespace {

LRESULT CALLBACK PlainProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(wnd, msg, wp, lp);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) return 2;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!RegisterWindowClass(instance,
                           {.Name = argv[1],
                            .Proc = PlainProc,
                            .Background = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))}))
    return 1;
  auto number = [](const wchar_t* s) { return static_cast<int>(std::wcstol(s, nullptr, 10)); };
  const HWND wnd = CreateWindowExW(0, argv[1], L"plainwin", WS_POPUP | WS_BORDER | WS_VISIBLE,
                                   number(argv[2]), number(argv[3]), number(argv[4]),
                                   number(argv[5]), nullptr, nullptr, instance, nullptr);
  if (!wnd) return 1;
  RunMessageLoop();
  return 0;
}
