// "Выход" while a call holds the form's thread: a window of the watchdog's thread laid over
// the form's button, showing what the button showed, takes the click the form cannot. The
// system gives a click to the thread of the window under it; under Wine the form's thread
// does not even read the mouse while it waits inside such a call, so a hook of another thread
// never hears of the click either.
#pragma once

#include "gdiowners.h"
#include "handles.h"

#include <windows.h>

inline constexpr wchar_t kCloseCoverClassName[] = L"TCloseCover";

class TCloseCover {
public:
  // close: the form's "Выход"; form: the window it ends. Made on the thread that shows it.
  TCloseCover(HINSTANCE instance, HWND form, HWND close);
  ~TCloseCover();
  TCloseCover(const TCloseCover&) = delete;
  TCloseCover& operator=(const TCloseCover&) = delete;

  // Lays the cover over the button as it now looks on the screen, or keeps it above the
  // form; none while the button is hidden, disabled or the form is not shown.
  void Show();
  void Hide();
  bool Shown() const { return window_ && IsWindowVisible(window_); }

private:
  LRESULT Handle(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  bool AboveForm() const;
  void Place(const RECT& r);
  // The form goes from the screen at once and is asked to close, which it does once the
  // call returns.
  void Clicked();

  HINSTANCE instance_;
  HWND form_;
  HWND close_;
  HWND window_ = nullptr;
  GdiObject<HBITMAP> picture_;  // the button's pixels as the cover was laid
  SIZE size_ = {};
  bool clicked_ = false;
  MouseCapture capture_;  // from a press on the cover to its release
};
