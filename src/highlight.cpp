// The highlight: the selected node's rectangle blinks on the screen.
#include "Unit1.h"

void TForm1::N1Click() {
  const TAccLocation* record = FTreeView->DataOfItem(TreeView_GetSelection(Tree));
  if (!record) return;
  const LONG left = record->Left, top = record->Top;
  const LONG right = left + record->Width, bottom = top + record->Height;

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
      Rectangle(dc, left, top, right, bottom);
      // Reading a pixel back makes Wine put the drawing on the screen before the sleep.
      GetPixel(dc, left, top);
      Sleep(100);
    }
  }
}
