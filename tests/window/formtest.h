// What the window tests share: the real TForm1 created in the test process as the program
// creates it, a pump that handles messages as its loop does, mouse and keyboard input as the
// system delivers it, and message boxes answered without blocking.
#pragma once

#include "Unit1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct MessageBoxCall {
  HWND Owner;
  std::wstring Text;
  bool NullCaption;
  UINT Flags;
};

// Every box the form showed since the last clear; answered at once with IDOK.
std::vector<MessageBoxCall>& MessageBoxes();
int WINAPI RecordMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags);

// Handles the pending messages, through the form's dialog keys, for at least ms.
void Pump(TForm1& form, DWORD ms = 30);

std::wstring TextOf(HWND wnd);
RECT RectInParent(HWND control);
POINT CenterOnScreen(HWND wnd);

// Input through SendInput, as a user's hand would give it.
void MouseMoveTo(POINT screen);
void MouseButton(DWORD flag);  // MOUSEEVENTF_LEFTDOWN, ...
void Key(WORD vk, bool up);
// A key pressed and let go, with Ctrl held around it if asked.
void Press(WORD vk, bool ctrl = false);
// The clipboard's Unicode text, "<not opened>" or "<no text>" where there is none.
std::wstring ClipboardText();

// Counts the form's handlers as they start, before their work.
class THandlerCounts : public TFormObserver {
public:
  int Downs = 0, Moves = 0, Ups = 0, GetData = 0, DoAction = 0, Popups = 0, Highlights = 0;
  void Started(THandler handler) override {
    switch (handler) {
    case THandler::ImWndMouseDown: ++Downs; break;
    case THandler::ImWndMouseMove: ++Moves; break;
    case THandler::ImWndMouseUp: ++Ups; break;
    case THandler::BGetDataClick: ++GetData; break;
    case THandler::BDoActionClick: ++DoAction; break;
    case THandler::TreeContextPopup: ++Popups; break;
    case THandler::N1Click: ++Highlights; break;
    default: break;
    }
  }
};

// A TForm1 that counts its handlers' runs.
class CountedForm : public TForm1, public THandlerCounts {
public:
  CountedForm() { SetObserver(this); }
  // The window may outlive the counts (it goes with TForm1): it must tell them nothing.
  ~CountedForm() override { SetObserver(nullptr); }
};

// COM for the thread as the program's entry sets it up, and the form shown and focused.
void OpenForm(TForm1& form, HRESULT& comInit);

// One step of a drag by the user's hand; the form handles its messages after each.
void PressOn(TForm1& form, POINT screen);
void MoveTo(TForm1& form, POINT screen);
void Release(TForm1& form, DWORD flag = MOUSEEVENTF_LEFTUP);

// OpenForm for a CountedForm; the window goes at the end.
class FormTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Destroys the window now (the object stays), leaving what it posted in the queue.
  void DestroyForm();

  HRESULT comInit_ = E_FAIL;
  CountedForm form;
};
