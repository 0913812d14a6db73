/*
 * Turns a class description into a system registration, where a name found first counts as success
 * and the rest of the description is not compared.
 */
#include "windowclass.h"

bool RegisterWindowClass(HINSTANCE instance, const TWindowClass& cls) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(instance, cls.Name, &wc)) return true;
  wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = cls.Proc;
  wc.hInstance = instance;
  wc.hIcon = cls.Icon;
  wc.hIconSm = cls.SmallIcon;
  wc.hCursor = cls.Cursor ? LoadCursorW(nullptr, cls.Cursor) : nullptr;
  wc.hbrBackground = cls.Background;
  wc.lpszClassName = cls.Name;
  return RegisterClassExW(&wc) != 0;
}
