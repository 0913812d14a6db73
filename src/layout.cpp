/*
 * Computes where each control of the form goes for a client size and DPI. A table holds the design
 * places and anchors; LayoutForm scales them, then moves or stretches edges by how far the client
 * differs from the scaled design size. The result is plain data that Find searches by control id.
 */
#include "layout.h"

const TControlPlace kControlPlaces[kControlCount] = {
    {idImWnd, 24, 32, 32, 32, akLeft | akTop, false},
    {idImBack, 8, 22, 64, 64, akLeft | akTop, false},
    {idLStat, 8, 107, 0, 0, akLeft | akTop, true},
    {idLabel1, 84, 11, 0, 0, akLeft | akTop, true},
    {idLabel2, 84, 55, 0, 0, akLeft | akTop, true},
    {idLabel3, 8, 136, 0, 0, akLeft | akTop, true},
    {idLabel4, 8, 178, 0, 0, akLeft | akTop, true},
    {idLabel5, 308, 11, 0, 0, akLeft | akTop, true},
    {idLabel6, 8, 221, 0, 0, akLeft | akTop, true},
    {idEdCName, 84, 28, 210, 21, akLeft | akTop, false},
    {idEdText, 84, 71, 210, 21, akLeft | akTop, false},
    {idEdStat, 8, 152, 286, 21, akLeft | akTop, false},
    {idEdRole, 8, 194, 286, 21, akLeft | akTop, false},
    {idEdDefAction, 8, 237, 201, 21, akLeft | akTop, false},
    {idBGetData, 308, 237, 132, 25, akRight | akBottom, false},
    {idBClose, 453, 237, 132, 25, akRight | akBottom, false},
    {idTree, 308, 27, 278, 204, akLeft | akTop | akRight | akBottom, false},
    {idBDoAction, 215, 235, 75, 25, akLeft | akTop, false},
};

const RECT* TFormLayout::Find(int id) const {
  for (const TControlRect& c : Controls)
    if (c.Id == id) return &c.Rect;
  return nullptr;
}

SIZE DesignClientSize(UINT dpi) {
  return {ScaleToDpi(kDesignClient.cx, dpi), ScaleToDpi(kDesignClient.cy, dpi)};
}

SIZE MinOuterSize(UINT dpi) { return {ScaleToDpi(kMinOuter.cx, dpi), ScaleToDpi(kMinOuter.cy, dpi)}; }

TFormLayout LayoutForm(SIZE client, UINT dpi) {
  const SIZE design = DesignClientSize(dpi);
  // Both differences are negative for a client smaller than the design, which pulls the anchored
  // edges inwards.
  const int dx = client.cx - design.cx;
  const int dy = client.cy - design.cy;
  TFormLayout layout = {};
  for (int i = 0; i < kControlCount; ++i) {
    const TControlPlace& p = kControlPlaces[i];
    // Edges scaled, not sizes, so neighbours stay flush after rounding.
    RECT r = {ScaleToDpi(p.Left, dpi), ScaleToDpi(p.Top, dpi), ScaleToDpi(p.Left + p.Width, dpi),
              ScaleToDpi(p.Top + p.Height, dpi)};
    // The right anchor alone moves a control; together with the left one it stretches it. With
    // unscaled numbers and dx 100, idBGetData goes from 308..440 to 408..540, while idTree goes
    // from 308..586 to 308..686.
    if (p.Anchors & akRight) {
      r.right += dx;
      if (!(p.Anchors & akLeft)) r.left += dx;
    }
    if (p.Anchors & akBottom) {
      r.bottom += dy;
      if (!(p.Anchors & akTop)) r.top += dy;
    }
    layout.Controls[i] = {p.Id, r};
  }
  return layout;
}
