#include "formcontrols.h"

#include <commctrl.h>

#include <new>

namespace {

constexpr int kTreeIndent = 19;
// SS_NOPREFIX keeps an ampersand in a label's text as a character; otherwise it would be taken for
// a mnemonic mark and the measured width would not match what is drawn.
constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;
constexpr DWORD kEdit = WS_TABSTOP | ES_AUTOHSCROLL;
// BS_NOTIFY makes a button tell its parent when it gains or loses the focus.
constexpr DWORD kButton = WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY;
constexpr unsigned kLT = akLeft | akTop;

std::wstring WindowText(HWND wnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(wnd)) + 1, L'\0');
  // The buffer has room for the closing zero; cutting it to the count actually copied drops that
  // zero and any excess, as the reported length may be larger than the text.
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(wnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace

// clang-format off
const TControlDef kFormControls[kControlCount] = {
    {{idImWnd, 24, 32, 32, 32, kLT, false}, kPictureClassName, L"", WS_CLIPSIBLINGS, 0, TFontRole::Normal, &TForm1::ImWnd},
    {{idImBack, 8, 22, 64, 64, kLT, false}, kPictureClassName, L"", WS_CLIPSIBLINGS, 0, TFontRole::Normal, &TForm1::ImBack},
    {{idLStat, 8, 107, 0, 0, kLT, true}, WC_STATICW, kNoDataText, kLabel | WS_CLIPSIBLINGS, 0, TFontRole::Bold, &TForm1::LStat},
    {{idLabel1, 84, 11, 0, 0, kLT, true}, WC_STATICW, L"Имя класса окна:", kLabel, 0, TFontRole::Normal, &TForm1::Label1},
    {{idLabel2, 84, 55, 0, 0, kLT, true}, WC_STATICW, L"Текст объекта:", kLabel, 0, TFontRole::Normal, &TForm1::Label2},
    {{idLabel3, 8, 136, 0, 0, kLT, true}, WC_STATICW, L"Состояние:", kLabel, 0, TFontRole::Normal, &TForm1::Label3},
    {{idLabel4, 8, 178, 0, 0, kLT, true}, WC_STATICW, L"Роль:", kLabel, 0, TFontRole::Normal, &TForm1::Label4},
    {{idLabel5, 308, 11, 0, 0, kLT, true}, WC_STATICW, L"Содержимое (правый клик для показа меню):", kLabel, 0, TFontRole::Normal, &TForm1::Label5},
    {{idLabel6, 8, 221, 0, 0, kLT, true}, WC_STATICW, L"Действие по умолчанию:", kLabel, 0, TFontRole::Normal, &TForm1::Label6},
    {{idEdCName, 84, 28, 210, 21, kLT, false}, WC_EDITW, L"", kEdit, WS_EX_CLIENTEDGE, TFontRole::Normal, &TForm1::EdCName},
    {{idEdText, 84, 71, 210, 21, kLT, false}, WC_EDITW, L"", kEdit, WS_EX_CLIENTEDGE, TFontRole::Normal, &TForm1::EdText},
    {{idEdStat, 8, 152, 286, 21, kLT, false}, WC_EDITW, L"", kEdit, WS_EX_CLIENTEDGE, TFontRole::Normal, &TForm1::EdStat},
    {{idEdRole, 8, 194, 286, 21, kLT, false}, WC_EDITW, L"", kEdit, WS_EX_CLIENTEDGE, TFontRole::Normal, &TForm1::EdRole},
    {{idEdDefAction, 8, 237, 201, 21, kLT, false}, WC_EDITW, L"", kEdit, WS_EX_CLIENTEDGE, TFontRole::Normal, &TForm1::EdDefAction},
    {{idBGetData, 308, 237, 132, 25, akRight | akBottom, false}, WC_BUTTONW, L"Получить данные", WS_TABSTOP | BS_DEFPUSHBUTTON | BS_NOTIFY, 0, TFontRole::Normal, &TForm1::BGetData},
    {{idBClose, 453, 237, 132, 25, akRight | akBottom, false}, WC_BUTTONW, L"Выход", kButton, 0, TFontRole::Normal, &TForm1::BClose},
    {{idTree, 308, 27, 278, 204, akLeft | akTop | akRight | akBottom, false}, WC_TREEVIEWW, L"",
     WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_EDITLABELS, WS_EX_CLIENTEDGE, TFontRole::Tree, &TForm1::Tree},
    {{idBDoAction, 215, 235, 75, 25, kLT, false}, WC_BUTTONW, L"Выполнить", kButton, 0, TFontRole::Normal, &TForm1::BDoAction},
};
// clang-format on

const RECT* TFormLayout::Find(int id) const {
  // The pointer leads into this layout and lasts no longer than it does; an id outside the table
  // gives null.
  for (const TControlRect& c : Controls)
    if (c.Id == id) return &c.Rect;
  return nullptr;
}

// Touches no window. Entry i belongs to row i of the table, and LayOut relies on that when it
// reads AutoSize by the same index.
TFormLayout LayoutForm(SIZE client, UINT dpi) {
  TFormLayout layout = {};
  for (int i = 0; i < kControlCount; ++i) {
    const TControlPlace& place = kFormControls[i].Place;
    layout.Controls[i] = {place.Id, PlaceControl(place, client, dpi)};
  }
  return layout;
}

HFONT TForm1::FontFor(TFontRole role) const {
  switch (role) {
  case TFontRole::Bold: return FBoldFont.Get();
  case TFontRole::Tree: return FTreeFont.Get();
  case TFontRole::Normal: break;
  }
  return FFont.Get();
}

void TForm1::MakeFonts() {
  // A negative height asks for the height of the characters, without the internal leading: -11 at
  // 96 dpi, -22 at 192.
  const int height = -ScaleToDpi(11, FDpi);
  auto font = [&](int weight, BYTE charset) {
    return GdiObject<HFONT>(CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, charset,
                                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                        DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
  };
  GdiObject<HFONT> normal = font(FW_NORMAL, DEFAULT_CHARSET);
  GdiObject<HFONT> bold = font(FW_BOLD, DEFAULT_CHARSET);
  GdiObject<HFONT> tree = font(FW_NORMAL, RUSSIAN_CHARSET);
  // The controls take the new fonts before the old ones go.
  std::swap(FFont, normal);
  std::swap(FBoldFont, bold);
  std::swap(FTreeFont, tree);
  // The locals now hold the old fonts and delete them on return, after this loop. Controls not
  // made yet are skipped; CreateControls gives them their font itself.
  for (const TControlDef& def : kFormControls)
    if (const HWND control = this->*def.Member)
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(def.Font)), TRUE);

  const int pen = ScaleToDpi(32, FDpi), monitor = ScaleToDpi(64, FDpi);
  FPenIcon.reset(static_cast<HICON>(LoadImageW(FInstance, L"PEN", IMAGE_ICON, pen, pen, 0)));
  FMonitorIcon.reset(
      static_cast<HICON>(LoadImageW(FInstance, L"MONITOR", IMAGE_ICON, monitor, monitor, 0)));
  if (Tree) TreeView_SetIndent(Tree, ScaleToDpi(kTreeIndent, FDpi));
}

void TForm1::CreateControls() {
  for (const TControlDef& def : kFormControls) {
    const HWND control = CreateWindowExW(
        def.ExStyle, def.Class, def.Text, WS_CHILD | WS_VISIBLE | def.Style, 0, 0, 0, 0, FHandle,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(def.Place.Id)), FInstance,
        def.Class == kPictureClassName ? this : nullptr);  // the pictures' messages are ours
    if (!control) throw std::bad_alloc();
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(def.Font)), FALSE);
    this->*def.Member = control;
  }
  // The status line grows with the class name it shows, past the tree's left edge. As a
  // toolkit's graphic label it lies beneath every other control and is clipped by them,
  // yet stays a window, so its text can be read from outside.
  SetWindowPos(LStat, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  TreeView_SetIndent(Tree, ScaleToDpi(kTreeIndent, FDpi));
  FTreeView.emplace(Tree);

  FPopupMenu.reset(CreatePopupMenu());
  PopupMenu1 = FPopupMenu.Get();
  AppendMenuW(PopupMenu1, MF_STRING, N1, kN1Text);
  AppendMenuW(PopupMenu1, MF_STRING, N2, kN2Text);
  FLastFocus = EdCName;
  LayOut();
}

void TForm1::SizeLabel(HWND label) {
  const std::wstring text = WindowText(label);
  WindowDC dc(label, WindowDC::Client);
  // A window's DC does not start with the font the control draws with, so without this the label
  // would be measured in another font.
  SelectGuard font(dc.Get(), reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
  SIZE size = {};
  GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size);
  // Where the measurement gives no height, the label still gets that of one line.
  if (size.cy == 0) {
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc.Get(), &tm);
    size.cy = tm.tmHeight;
  }
  SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The text goes in before SizeLabel, which reads it back from the window. The repaint is only
// queued, so a colour the caller sets right after this call is still the one painted.
void TForm1::SetLabelText(HWND label, const std::wstring& text) {
  SetWindowTextW(label, text.c_str());
  SizeLabel(label);
  InvalidateRect(label, nullptr, TRUE);
}

void TForm1::LayOut() {
  if (!FHandle || !Tree) return;
  RECT client;
  GetClientRect(FHandle, &client);
  const TFormLayout layout = LayoutForm({client.right, client.bottom}, FDpi);
  HDWP batch = BeginDeferWindowPos(kControlCount);
  for (int i = 0; i < kControlCount; ++i) {
    const HWND control = GetDlgItem(FHandle, layout.Controls[i].Id);
    const RECT& r = layout.Controls[i].Rect;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    // These rows have 0 by 0 in the table; without SWP_NOSIZE each layout would shrink the label
    // to nothing.
    if (kFormControls[i].Place.AutoSize) flags |= SWP_NOSIZE;
    // Each call may return a different handle, and the next must use that one. Null means the
    // batch failed, after which it must be neither added to nor ended.
    if (batch)
      batch = DeferWindowPos(batch, control, nullptr, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, flags);
  }
  if (batch) EndDeferWindowPos(batch);
  // Measured on every layout, since the fonts may have changed since the last one.
  for (const TControlDef& def : kFormControls)
    if (def.Place.AutoSize) SizeLabel(this->*def.Member);
}

void TForm1::PaintPicture(HWND picture) {
  PaintDC paint(picture);
  RECT r;
  GetClientRect(picture, &r);
  FillRect(paint.Get(), &r, GetSysColorBrush(COLOR_BTNFACE));
  if (picture == ImWnd) {
    // The pen lies on the monitor's screen: what shows around it is the monitor.
    RECT back, pen;
    GetWindowRect(ImBack, &back);
    GetWindowRect(ImWnd, &pen);
    // The monitor is drawn from its own corner as seen from the pen's. At 96 dpi ImBack is at 8,
    // 22 and ImWnd at 24, 32, so it starts at -16, -10 and the part that shows continues the
    // picture around it.
    DrawIconEx(paint.Get(), back.left - pen.left, back.top - pen.top, FMonitorIcon.Get(),
               back.right - back.left, back.bottom - back.top, 0, nullptr, DI_NORMAL);
  }
  const HICON icon = picture == ImWnd ? FPenIcon.Get() : FMonitorIcon.Get();
  DrawIconEx(paint.Get(), 0, 0, icon, r.right, r.bottom, 0, nullptr, DI_NORMAL);
}

void TForm1::FocusChanged(HWND button, bool focused) {
  // As a dialog does: a focused button is the one Enter presses, else BGetData is.
  if (button != BClose && button != BDoAction) return;
  // Both buttons change together, so there is one default at a time. When the focus goes from
  // BClose to BDoAction, the loss hands the default to BGetData and the gain then takes it away
  // again.
  SendMessageW(button, BM_SETSTYLE, focused ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  SendMessageW(BGetData, BM_SETSTYLE, focused ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON, TRUE);
}
