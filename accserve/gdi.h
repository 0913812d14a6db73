// Small owners for what painting takes from GDI, so every path out gives it back.
#pragma once

#include <windows.h>

// Owns a created pen, brush or font (never a stock object).
template <class T>
class TGdiObject {
public:
  explicit TGdiObject(T object = nullptr) : object_(object) {}
  ~TGdiObject() {
    if (object_) DeleteObject(object_);
  }
  TGdiObject(TGdiObject&& o) noexcept : object_(o.object_) { o.object_ = nullptr; }
  TGdiObject& operator=(TGdiObject&& o) noexcept {
    if (this != &o) {
      if (object_) DeleteObject(object_);
      object_ = o.object_;
      o.object_ = nullptr;
    }
    return *this;
  }
  TGdiObject(const TGdiObject&) = delete;
  TGdiObject& operator=(const TGdiObject&) = delete;
  T Get() const { return object_; }

private:
  T object_;
};

// Selects an object into a DC for a scope and puts the earlier one back.
class TSelectGuard {
public:
  TSelectGuard(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  ~TSelectGuard() {
    if (old_) SelectObject(dc_, old_);
  }
  TSelectGuard(const TSelectGuard&) = delete;
  TSelectGuard& operator=(const TSelectGuard&) = delete;

private:
  HDC dc_;
  HGDIOBJ old_;
};

// BeginPaint/EndPaint for one WM_PAINT.
class TPaintDC {
public:
  explicit TPaintDC(HWND wnd) : wnd_(wnd), dc_(BeginPaint(wnd, &ps_)) {}
  ~TPaintDC() { EndPaint(wnd_, &ps_); }
  TPaintDC(const TPaintDC&) = delete;
  TPaintDC& operator=(const TPaintDC&) = delete;
  HDC Get() const { return dc_; }
  const RECT& Dirty() const { return ps_.rcPaint; }

private:
  HWND wnd_;
  PAINTSTRUCT ps_ = {};
  HDC dc_;
};
