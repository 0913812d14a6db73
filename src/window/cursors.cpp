/*
 * Keeps one cursor id for the whole application: Set stores it and shows it at once, and Apply
 * shows it again when called for WM_SETCURSOR, until the id is crDefault.
 */
#include "cursors.h"

HCURSOR TScreenCursors::Find(int id) const {
  const auto it = cursors_.find(id);
  return it == cursors_.end() ? nullptr : it->second;
}

bool TScreenCursors::Apply() const {
  if (current_ == crDefault) return false;
  const HCURSOR cursor = Find(current_);
  // An id that was not registered shows the arrow.
  SetCursor(cursor ? cursor : LoadCursorW(nullptr, IDC_ARROW));
  return true;
}

void TScreenCursors::Set(int id) {
  current_ = id;
  if (Apply()) return;
  // Back to each window's own cursor: ask the one under the pointer, if it is ours.
  POINT pt;
  GetCursorPos(&pt);
  const HWND under = WindowFromPoint(pt);
  if (under && GetWindowThreadProcessId(under, nullptr) == GetCurrentThreadId()) {
    // WM_SETCURSOR carries the hit-test code in its low word, so it is asked for first.
    const LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
    SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                 MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
  } else {
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  }
}
