/*
 * Scales the 96 dpi design to a given dpi, then moves or stretches a control by how far the client
 * differs from that scaled design.
 */
#include "layout.h"

SIZE DesignClientSize(UINT dpi) {
  return {ScaleToDpi(kDesignClient.cx, dpi), ScaleToDpi(kDesignClient.cy, dpi)};
}

SIZE MinOuterSize(UINT dpi) {
  return {ScaleToDpi(kMinOuter.cx, dpi), ScaleToDpi(kMinOuter.cy, dpi)};
}

RECT PlaceControl(const TControlPlace& p, SIZE client, UINT dpi) {
  const SIZE design = DesignClientSize(dpi);
  const int dx = client.cx - design.cx;
  const int dy = client.cy - design.cy;
  // Edges scaled, not sizes, so neighbours stay flush after rounding.
  RECT r = {ScaleToDpi(p.Left, dpi), ScaleToDpi(p.Top, dpi), ScaleToDpi(p.Left + p.Width, dpi),
            ScaleToDpi(p.Top + p.Height, dpi)};
  // With akLeft as well the control widens by dx; with akRight alone both edges move and its width
  // stays.
  if (p.Anchors & akRight) {
    r.right += dx;
    if (!(p.Anchors & akLeft)) r.left += dx;
  }
  if (p.Anchors & akBottom) {
    r.bottom += dy;
    if (!(p.Anchors & akTop)) r.top += dy;
  }
  return r;
}
