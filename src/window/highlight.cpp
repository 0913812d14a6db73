// The highlight: the selected node's rectangle blinks on the screen.
#include "Unit1.h"

#include <algorithm>

namespace {

// The part of the object's rectangle that lies on the screens. The four numbers are what
// an inspected program answered, so the edges are summed in 64 bits; a rectangle with no
// width or height, or none of it on a screen, is empty.
RECT OnScreen(const TAccLocation& location) {
  const LONGLONG left = location.Left, top = location.Top;
  const LONGLONG right = left + location.Width, bottom = top + location.Height;
  const LONGLONG vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const LONGLONG vr = vx + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const LONGLONG vb = vy + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  const LONGLONG l = std::max(left, vx), t = std::max(top, vy);
  const LONGLONG r = std::min(right, vr), b = std::min(bottom, vb);
  if (l >= r || t >= b) return {0, 0, 0, 0};
  return {static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b)};
}

}  // namespace

void TForm1::N1Click() {
  const THandlerRun run(*this, THandler::N1Click);
  const TAccLocation* rect = FTreeView->RectOfItem(TreeView_GetSelection(Tree));
  if (!rect) return;
  const RECT r = OnScreen(*rect);
  if (IsRectEmpty(&r)) return;

  WindowDC screen(nullptr);
  if (!screen) return;
  const HDC dc = screen.Get();
  Rop2Guard mix(dc, R2_NOT);
  GdiObject<HPEN> pen(CreatePen(PS_INSIDEFRAME, 0, RGB(0, 0, 0)));
  if (!pen) return;
  // Declared in this order so the brush goes back first, then the pen, then it is deleted.
  SelectGuard penGuard(dc, pen.Get());
  SelectGuard brushGuard(dc, GetStockObject(BLACK_BRUSH));
  for (int blink = 0; blink < 3; ++blink) {
    for (int step = 0; step < 2; ++step) {
      Rectangle(dc, r.left, r.top, r.right, r.bottom);
      // Reading a pixel back makes Wine put the drawing on the screen before the sleep.
      GetPixel(dc, r.left, r.top);
      Sleep(100);
    }
  }
}
