#include "application.h"

#include "windowclass.h"

namespace {
constexpr wchar_t kClassName[] = L"TApplication";
constexpr UINT kActivateForm = WM_APP + 1;
}  // namespace

TApplication::~TApplication() {
  if (handle_) DestroyWindow(handle_);
}

std::wstring TApplication::DefaultTitle() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of(L'.');
  if (dot != std::wstring::npos && dot > 0) name.resize(dot);
  return name;
}

bool TApplication::Create(HINSTANCE instance) {
  const TWindowClass cls = {.Name = kClassName,
                            .Proc = ObjectWindowProc<TApplication, &TApplication::Dispatch>,
                            .Icon = LoadIconW(instance, L"MAINICON"),
                            .Cursor = nullptr};
  if (!RegisterWindowClass(instance, cls)) return false;
  // Shown but of no size: the taskbar lists it, the screen shows nothing of it.
  const int x = GetSystemMetrics(SM_CXSCREEN) / 2, y = GetSystemMetrics(SM_CYSCREEN) / 2;
  handle_ = CreateWindowExW(0, kClassName, DefaultTitle().c_str(),
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS,
                            x, y, 0, 0, nullptr, nullptr, instance, this);
  if (!handle_) return false;
  SetWindowPos(handle_, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  return true;
}

LRESULT TApplication::Dispatch(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_ACTIVATE:
    // Clicked on the taskbar: the form is what the user meant.
    if (LOWORD(wp) != WA_INACTIVE && !IsIconic(wnd)) PostMessageW(wnd, kActivateForm, 0, 0);
    return 0;
  case kActivateForm:
    if (form_ && IsWindowVisible(form_) && IsWindowEnabled(form_)) SetActiveWindow(form_);
    return 0;
  case WM_SYSCOMMAND:
    if ((wp & 0xFFF0) == SC_RESTORE && IsIconic(wnd)) {
      DefWindowProcW(wnd, msg, wp, lp);  // shows the form again with it
      PostMessageW(wnd, kActivateForm, 0, 0);
      return 0;
    }
    break;
  case WM_SIZE:
    // Windows hides owned windows with a minimized owner by itself, Wine does not: do it here.
    if (form_) {
      if (wp == SIZE_MINIMIZED)
        ShowWindow(form_, SW_HIDE);
      else if (wp == SIZE_RESTORED && !IsWindowVisible(form_))
        ShowWindow(form_, SW_SHOW);
    }
    break;
  case WM_CLOSE:
    // "Close window" on the taskbar closes the form, which ends the program.
    if (form_) PostMessageW(form_, WM_CLOSE, 0, 0);
    return 0;
  case WM_NCDESTROY: handle_ = nullptr; break;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}
