// The items of a real SysTreeView32 read from the control itself, not from a view's shadow
// of it: what the user would see, for tests that check a walk into the control.
#pragma once

#include <commctrl.h>
#include <windows.h>

// Calls visit(depth, text, lParam) for `item`, the siblings after it and all their
// descendants, depth first.
template <class Visit>
void ForEachTreeItem(HWND tree, HTREEITEM item, int depth, Visit& visit) {
  for (; item; item = TreeView_GetNextSibling(tree, item)) {
    wchar_t text[512] = {};
    TVITEMW it = {};
    it.mask = TVIF_TEXT | TVIF_PARAM | TVIF_HANDLE;
    it.hItem = item;
    it.pszText = text;
    it.cchTextMax = 512;
    TreeView_GetItem(tree, &it);
    visit(depth, static_cast<const wchar_t*>(text), it.lParam);
    ForEachTreeItem(tree, TreeView_GetChild(tree, item), depth + 1, visit);
  }
}

// Every item of the control.
template <class Visit>
void ForEachTreeItem(HWND tree, Visit visit) {
  ForEachTreeItem(tree, TreeView_GetRoot(tree), 0, visit);
}
