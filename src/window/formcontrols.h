// The form's controls, one row each: everything creation, fonts and layout need to know of
// a control. Adding a control is adding a row (and its member and id).
#pragma once

#include "Unit1.h"

struct TControlDef {
  TControlPlace Place;  // id, place at 96 dpi, anchors
  const wchar_t* Class;
  const wchar_t* Text;
  DWORD Style;  // on top of WS_CHILD | WS_VISIBLE
  DWORD ExStyle;
  TFontRole Font;
  HWND TForm1::*Member;  // the form's member that holds the control
};

inline constexpr int kControlCount = 18;

// In creation order, which is the tab order and the z-order (ImWnd above ImBack), but for
// LStat, which then goes beneath them all.
extern const TControlDef kFormControls[kControlCount];

struct TControlRect {
  int Id;
  RECT Rect;  // client coordinates; for an AutoSize label only the top left counts
};

struct TFormLayout {
  TControlRect Controls[kControlCount];
  const RECT* Find(int id) const;
};

// Where kFormControls go (PlaceControl of each), in the table's order.
TFormLayout LayoutForm(SIZE client, UINT dpi);
