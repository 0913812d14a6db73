// The smallest Win32 window program, built as accinspect is: what start-up is compared to.
#include "messageloop.h"
#include "windowclass.h"

#include <windows.h>

namespace {

// Closing goes through DefWindowProcW, which destroys the window; that brings WM_DESTROY here, and
// the quit message ends RunMessageLoop.
LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int cmdShow) {
  constexpr wchar_t kClass[] = L"BenchMinimalWindow";
  // A class background can be a system colour index plus one instead of a brush; the one keeps
  // index zero apart from no brush.
  if (!RegisterWindowClass(instance, {.Name = kClass,
                                      .Proc = Proc,
                                      .Background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)}))
    return 1;
  const HWND wnd = CreateWindowExW(0, kClass, L"minwin", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                   CW_USEDEFAULT, 400, 300, nullptr, nullptr, instance, nullptr);
  if (!wnd) return 1;
  ShowWindow(wnd, cmdShow);
  UpdateWindow(wnd);
  return RunMessageLoop();
}
