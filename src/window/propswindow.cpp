#include "propswindow.h"

#include "layout.h"
#include "linetext.h"
#include "textcut.h"
#include "windowclass.h"

#include <commctrl.h>

#include <algorithm>

namespace {

constexpr int kWidth = 440, kHeight = 330;  // at 96 dpi
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;

}  // namespace

std::wstring PropsText(const std::vector<TPropValue>& values) {
  std::wstring text;
  for (const TPropValue& v : values) {
    const TPropDef& def = PropDef(v.Prop);
    if (!text.empty()) text += L"\r\n";
    text += def.Label;
    text += L": ";
    text += ShownText(OneLineText(PropText(v, TPropForm::Window)));
  }
  return text;
}

TPropsWindow::~TPropsWindow() {
  // DestroyWindow runs WM_NCDESTROY through Proc before it returns, while the members it clears
  // still exist.
  if (wnd_) DestroyWindow(wnd_);
}

bool TPropsWindow::Show(HINSTANCE instance, HWND owner, HFONT font, UINT dpi,
                        const std::wstring& title, const std::wstring& text) {
  if (!wnd_) {
    const TWindowClass cls = {.Name = kPropsClassName,
                              .Proc = ObjectWindowProc<TPropsWindow, &TPropsWindow::Dispatch>,
                              .Background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)};
    if (!RegisterWindowClass(instance, cls)) return false;
    const int width = ScaleToDpi(kWidth, dpi), height = ScaleToDpi(kHeight, dpi);
    RECT form = {};
    GetWindowRect(owner, &form);
    // Beside the form, covering none of it where the screen has room: right, else left.
    const int screenRight =
        GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    int left = form.right;
    if (left + width > screenRight) left = std::max<int>(form.left - width, 0);
    const RECT place = {left, form.top, left + width, form.top + height};
    CreateWindowExW(0, kPropsClassName, kPropsCaption, kStyle, place.left, place.top,
                    place.right - place.left, place.bottom - place.top, owner, nullptr, instance,
                    this);
    if (!wnd_) return false;
    text_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_EDITW, L"",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                                ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_NOHIDESEL,
                            0, 0, 0, 0, wnd_, nullptr, instance, nullptr);
    if (!text_) {
      DestroyWindow(wnd_);
      return false;
    }
    SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    LayOut();
  }
  SetWindowTextW(wnd_, (std::wstring(kPropsCaption) + L": " + title).c_str());
  SetWindowTextW(text_, text.c_str());
  ShowWindow(wnd_, SW_SHOWNORMAL);
  SetForegroundWindow(wnd_);
  SetFocus(text_);
  SendMessageW(text_, EM_SETSEL, 0, 0);
  return true;
}

void TPropsWindow::Close() {
  if (wnd_) DestroyWindow(wnd_);
}

std::wstring TPropsWindow::CopyText() const {
  if (!text_) return std::wstring();
  // One character more than the length, for the NUL that GetWindowTextW writes; the resize then
  // drops it.
  std::wstring all(static_cast<std::size_t>(GetWindowTextLengthW(text_)) + 1, L'\0');
  all.resize(
      static_cast<std::size_t>(GetWindowTextW(text_, all.data(), static_cast<int>(all.size()))));
  DWORD from = 0, to = 0;
  SendMessageW(text_, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  // Of 20 characters, a selection from 5 to 9 gives 4; an empty one, or one from 0 to 20, gives
  // the whole text.
  if (from < to && to <= all.size() && to - from < all.size()) return all.substr(from, to - from);
  return all;
}

// This window's own work raises no error it could show.
LRESULT TPropsWindow::Dispatch(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_NCCREATE: wnd_ = wnd; break;
  case WM_SIZE: LayOut(); return 0;
  case WM_SETFOCUS:
    if (text_) SetFocus(text_);
    return 0;
  case WM_NCDESTROY:
    wnd_ = nullptr;
    text_ = nullptr;
    break;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

void TPropsWindow::LayOut() {
  // WM_SIZE can come while there is no edit yet; Show calls this itself once the edit is made.
  if (!text_) return;
  RECT client;
  GetClientRect(wnd_, &client);
  SetWindowPos(text_, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
}
