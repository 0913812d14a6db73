// The application window: an invisible owner for the main form that holds the taskbar
// button, titled with the program's file name, so the button keeps that name whatever the
// form's caption says ("Ждем...", "Готово!").
#pragma once

#include <windows.h>

#include <string>

class TApplication {
public:
  TApplication() = default;
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  bool Create(HINSTANCE instance);
  HWND Handle() const { return handle_; }
  // The form it stands for: activated in its place, minimized and closed through it.
  void SetMainForm(HWND form) { form_ = form; }
  // What the taskbar shows: the program's file name without its extension.
  static std::wstring DefaultTitle();

private:
  LRESULT Dispatch(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  HWND handle_ = nullptr;
  HWND form_ = nullptr;
};
