/*
 * Serves a root IAccessible from a real window: the window procedure answers WM_GETOBJECT for
 * OBJID_CLIENT with the held object and counts those requests, while everything else goes to
 * DefWindowProcW.
 */
#include "accserver.h"

#include "windowclass.h"

AccServerWindow::AccServerWindow(IAccessible* root, RECT r, const wchar_t* className, bool visible)
    : root_(root) {
  RegisterWindowClass(
      GetModuleHandleW(nullptr),
      {.Name = className, .Proc = Proc, .Background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)});
  hwnd_ = CreateWindowExW(WS_EX_TOPMOST, className, L"accessible server",
                          WS_POPUP | (visible ? WS_VISIBLE : 0), r.left, r.top, r.right - r.left,
                          r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  PumpPending();
}

AccServerWindow::~AccServerWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
  PumpPending();
}

LRESULT CALLBACK AccServerWindow::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = WindowObject<AccServerWindow>(hwnd, msg, lp);
  // OBJID_CLIENT is negative, so the cast compares the low 32 bits whether or not lp arrived
  // sign-extended.
  if (msg == WM_GETOBJECT && self && static_cast<LONG>(lp) == OBJID_CLIENT) {
    ++self->getObjectCalls_;
    // With a null root the request is still counted, then falls through to the default answer.
    if (self->root_) return LresultFromObject(__uuidof(IAccessible), wp, self->root_.Get());
  }
  if (msg == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  return DefWindowProcW(hwnd, msg, wp, lp);
}
