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

// The window procedure of every window made for an object: the object's Dispatch gets each
// message from WM_NCCREATE to WM_NCDESTROY (the few before go to the default), no error
// leaves it (one that gets here gives 0: a Dispatch that can say more catches its own), and
// the window lets go of the object as it ends.
template <class T, LRESULT (T::*Dispatch)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK ObjectWindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  T* self = WindowObject<T>(wnd, msg, lp);
  if (!self) return DefWindowProcW(wnd, msg, wp, lp);
  LRESULT result = 0;
  try {
    result = (self->*Dispatch)(wnd, msg, wp, lp);
  } catch (...) {
  }
  if (msg == WM_NCDESTROY) SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
  return result;
}
