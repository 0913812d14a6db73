// A window of class "DirectUIHWND" in the test process that serves an IAccessible as its
// client object through WM_GETOBJECT, the way an inspected program does.
#pragma once

#include "messageloop.h"
#include "oleacc.hpp"

class AccServerWindow {
public:
  // Root answers OBJID_CLIENT; null makes the window answer nothing of its own. Hidden by
  // default: a shown window covers the screen that tests running beside this one look at,
  // and unmapping it costs Wine two seconds without a window manager.
  explicit AccServerWindow(IAccessible* root, RECT rect = {100, 100, 400, 300},
                           const wchar_t* className = L"DirectUIHWND", bool visible = false);
  ~AccServerWindow();
  AccServerWindow(const AccServerWindow&) = delete;
  AccServerWindow& operator=(const AccServerWindow&) = delete;

  HWND Hwnd() const { return hwnd_; }
  void SetRoot(IAccessible* root) { root_ = root; }
  int GetObjectCalls() const { return getObjectCalls_; }

private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  HWND hwnd_ = nullptr;
  ComPtr<IAccessible> root_;
  int getObjectCalls_ = 0;
};
