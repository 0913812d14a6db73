#include "closecover.h"
#include "windowclass.h"

TCloseCover::TCloseCover(HINSTANCE instance, HWND form, HWND close)
    : instance_(instance), form_(form), close_(close) {
  RegisterWindowClass(instance, {.Name = kCloseCoverClassName,
                                 .Proc = ObjectWindowProc<TCloseCover, &TCloseCover::Handle>});
}

TCloseCover::~TCloseCover() {
  if (window_) DestroyWindow(window_);
}

// Whether the cover lies above the form in the z-order (the system finds that one first).
bool TCloseCover::AboveForm() const {
  const HWND form = GetAncestor(form_, GA_ROOT);
  for (HWND w = GetWindow(window_, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
    if (w == form) return true;
  return false;
}

void TCloseCover::Place(const RECT& r) {
  // On top, unless a window lies over the button: that one stays over the cover too. Not
  // merely just above the form: Wine restacks the display's own window only for the one
  // on top, so a cover shown again lower down may lie beneath the form there, which then
  // gets the click.
  HWND after = HWND_TOP;
  for (HWND w = GetWindow(GetAncestor(form_, GA_ROOT), GW_HWNDPREV); w;
       w = GetWindow(w, GW_HWNDPREV)) {
    RECT over;
    if (w == window_ || !IsWindowVisible(w) || !GetWindowRect(w, &over) ||
        !IntersectRect(&over, &over, &r))
      continue;
    // Beneath a topmost window a plain one would turn topmost itself.
    if (!(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST)) after = w;
    break;
  }
  SetWindowPos(window_, after, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void TCloseCover::Show() {
  if (clicked_ || !close_ || !IsWindowVisible(form_) || !IsWindowVisible(close_) ||
      !IsWindowEnabled(close_)) {
    Hide();
    return;
  }
  if (Shown()) {
    // The form activated again (the watchdog's window gone) rises above the cover.
    RECT r;
    if (!AboveForm() && GetWindowRect(window_, &r)) Place(r);
    return;
  }
  RECT r;
  if (!GetWindowRect(close_, &r) || r.right <= r.left || r.bottom <= r.top) return;
  size_ = {r.right - r.left, r.bottom - r.top};
  {
    WindowDC screen(nullptr, WindowDC::Client);
    MemoryDC copy(CreateCompatibleDC(screen.Get()));
    picture_.reset(CreateCompatibleBitmap(screen.Get(), size_.cx, size_.cy));
    if (!copy || !picture_) return;
    SelectGuard select(copy.Get(), picture_.Get());
    BitBlt(copy.Get(), 0, 0, size_.cx, size_.cy, screen.Get(), r.left, r.top, SRCCOPY);
  }
  // No activation: the blocked form keeps the keyboard, as it would have without the cover.
  if (!window_)
    window_ =
        CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kCloseCoverClassName, L"", WS_POPUP,
                        r.left, r.top, size_.cx, size_.cy, nullptr, nullptr, instance_, this);
  if (!window_) return;
  Place(r);
  InvalidateRect(window_, nullptr, FALSE);
}

void TCloseCover::Hide() {
  capture_.Release();
  if (Shown()) ShowWindow(window_, SW_HIDE);
}

void TCloseCover::Clicked() {
  clicked_ = true;  // the form's hiding waits for its thread: no second cover meanwhile
  Hide();
  const HWND owner = GetWindow(form_, GW_OWNER);
  ShowWindowAsync(form_, SW_HIDE);
  if (owner) ShowWindowAsync(owner, SW_HIDE);
  PostMessageW(form_, WM_CLOSE, 0, 0);
}

LRESULT TCloseCover::Handle(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
  case WM_ERASEBKGND: return 1;
  case WM_PAINT: {
    PaintDC paint(wnd);
    MemoryDC copy(CreateCompatibleDC(paint.Get()));
    if (copy && picture_) {
      SelectGuard select(copy.Get(), picture_.Get());
      BitBlt(paint.Get(), 0, 0, size_.cx, size_.cy, copy.Get(), 0, 0, SRCCOPY);
    }
    return 0;
  }
  // A click as a button takes it: pressed on the cover and let go on it.
  case WM_LBUTTONDOWN: capture_.Take(wnd); return 0;
  case WM_LBUTTONUP: {
    const bool was = capture_.Held();
    capture_.Release();
    RECT client;
    GetClientRect(wnd, &client);
    const POINT p = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    if (was && PtInRect(&client, p)) Clicked();
    return 0;
  }
  case WM_CAPTURECHANGED: capture_.Lost(); return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}
