// The one window-class registration of the programs and tests.
#pragma once

#include <windows.h>

struct TWindowClass {
  const wchar_t* Name = nullptr;
  WNDPROC Proc = nullptr;
  HICON Icon = nullptr;
  HICON SmallIcon = nullptr;
  const wchar_t* Cursor = IDC_ARROW;  // a system cursor, or null for none
  HBRUSH Background = nullptr;
};

// Registers the class in instance unless a class of that name is there already (a second
// window of the kind, a test making its window again; a system class counts too, so give
// names of your own). False only when it could not be registered.
bool RegisterWindowClass(HINSTANCE instance, const TWindowClass& cls);

// The object a window was made for (CreateWindowExW's last argument), kept in its user data
// from WM_NCCREATE on; null for the messages before that one.
template <class T>
T* WindowObject(HWND wnd, UINT msg, LPARAM lp) {
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(
        wnd, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lp)->lpCreateParams));
  return reinterpret_cast<T*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
}
