// Scoped owners for drawing and the mouse: a window's DC, an object selected into a DC, a
// mix mode, a paint, and the mouse capture. GDI objects, icons and menus are handles.h's.
#pragma once

#include "handles.h"

#include <windows.h>

#include <utility>

// GetWindowDC / GetDC for a window (null: the whole screen); ReleaseDC with that same window.
class WindowDC {
public:
  enum Kind { Whole, Client };
  explicit WindowDC(HWND wnd, Kind kind = Whole)
      : wnd_(wnd), dc_(kind == Whole ? GetWindowDC(wnd) : GetDC(wnd)) {}
  ~WindowDC() {
    if (dc_) ReleaseDC(wnd_, dc_);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;

  HDC Get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

private:
  HWND wnd_;
  HDC dc_;
};

// Selects an object into a DC for a scope and puts the earlier one back.
class SelectGuard {
public:
  SelectGuard(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  ~SelectGuard() {
    if (old_ && old_ != HGDI_ERROR) SelectObject(dc_, old_);
  }
  SelectGuard(const SelectGuard&) = delete;
  SelectGuard& operator=(const SelectGuard&) = delete;

private:
  HDC dc_;
  HGDIOBJ old_;
};

// SetROP2 for a scope; the earlier mix mode comes back (a screen DC is shared).
class Rop2Guard {
public:
  Rop2Guard(HDC dc, int mode) : dc_(dc), old_(SetROP2(dc, mode)) {}
  ~Rop2Guard() {
    if (old_) SetROP2(dc_, old_);
  }
  Rop2Guard(const Rop2Guard&) = delete;
  Rop2Guard& operator=(const Rop2Guard&) = delete;

private:
  HDC dc_;
  int old_;
};

// BeginPaint / EndPaint.
class PaintDC {
public:
  explicit PaintDC(HWND wnd) : wnd_(wnd), dc_(BeginPaint(wnd, &ps_)) {}
  ~PaintDC() { EndPaint(wnd_, &ps_); }
  PaintDC(const PaintDC&) = delete;
  PaintDC& operator=(const PaintDC&) = delete;
  HDC Get() const { return dc_; }

private:
  HWND wnd_;
  PAINTSTRUCT ps_;
  HDC dc_;
};

// The mouse capture held by one window. It tells the release the program asked for from a
// capture the system took away (WM_CAPTURECHANGED alone cannot).
class MouseCapture {
public:
  MouseCapture() = default;
  ~MouseCapture() { Release(); }
  MouseCapture(const MouseCapture&) = delete;
  MouseCapture& operator=(const MouseCapture&) = delete;

  void Take(HWND wnd) {
    wnd_ = wnd;
    SetCapture(wnd);
  }
  // Our own release: the WM_CAPTURECHANGED it causes finds nothing held any more.
  void Release() {
    if (!wnd_) return;
    const HWND wnd = std::exchange(wnd_, nullptr);
    if (GetCapture() == wnd) ReleaseCapture();
  }
  // WM_CAPTURECHANGED: true when the capture was still ours, so the system cancelled it.
  bool Lost() { return std::exchange(wnd_, nullptr) != nullptr; }
  bool Held() const { return wnd_ != nullptr; }

private:
  HWND wnd_ = nullptr;
};
