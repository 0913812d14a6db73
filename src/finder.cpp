// The finder: the pen dragged from the window over any window, reading out what lies under
// the pointer on every move.
#include "Unit1.h"
#include "callwatch.h"

namespace {

constexpr wchar_t kDirectUIClass[] = L"DirectUIHWND";

}  // namespace

void TForm1::ImWndMouseDown(TShiftState shift) {
  const Watched watched(*this, THandler::ImWndMouseDown);
  if (!(shift & MK_LBUTTON)) return;
  FDragging = true;
  Cursors.Set(crFinder);
  ShowWindow(ImWnd, SW_HIDE);
}

void TForm1::ImWndMouseMove(TShiftState shift) {
  const Watched watched(*this, THandler::ImWndMouseMove);
  if (!FDragging) return;
  FAcc.Reset();
  SetWindowTextW(EdStat, L"");
  if (!(shift & MK_LBUTTON)) return;

  POINT pt;
  GetCursorPos(&pt);
  FWnd = WindowFromPoint(pt);
  const std::wstring cls = GetWndClassName(FWnd);
  SetWindowTextW(EdCName, cls.c_str());
  SetLabelText(LStat, kFoundClassText + cls + L"|");
  LStatColor = cls == kDirectUIClass ? kDirectUIColor : kOtherClassColor;
  InvalidateRect(LStat, nullptr, TRUE);

  FChild.Clear();
  FAcc.Reset();
  GetCursorPos(&pt);
  HRESULT hr;
  {
    TTargetCall call(L"AccessibleObjectFromPoint");
    hr = AccessibleObjectFromPoint(pt, FAcc.ReleaseAndGetAddressOf(), FChild.Out());
  }
  if (hr != S_OK) {
    FAcc.Reset();  // a failed answer may still have written it
    return;
  }
  // S_OK without an object: treated as no object found.
  if (!FAcc) return;
  // Held here: a handler that runs inside a call into the other program may replace them.
  const ComPtr<IAccessible> acc = FAcc;
  Variant child;
  VariantCopy(&child.Ref(), &FChild.Ref());
  DescribeAccObject(acc.Get(), child.Get(), [this](const TAccFieldText& field) {
    HWND edit = nullptr;
    switch (field.Field) {
    case TAccField::Name: edit = EdText; break;
    case TAccField::State: edit = EdStat; break;
    case TAccField::Role: edit = EdRole; break;
    case TAccField::DefAction: edit = EdDefAction; break;
    }
    SetWindowTextW(edit, field.Text.c_str());
  });
}

void TForm1::ImWndMouseUp(TShiftState) {
  const Watched watched(*this, THandler::ImWndMouseUp);
  FDragging = false;
  ShowWindow(ImWnd, SW_SHOW);
  Cursors.Set(crDefault);
  InvalidateRect(nullptr, nullptr, FALSE);
}

std::wstring TForm1::GetWndClassName(HWND wnd) {
  wchar_t buffer[256];
  const int n = GetClassNameW(wnd, buffer, 256);
  return n > 0 ? std::wstring(buffer, static_cast<std::size_t>(n)) : std::wstring();
}
