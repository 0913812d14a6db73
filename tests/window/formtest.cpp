/*
 * Drives a real form from the test's own thread: input is injected into the system's queue and
 * reaches the form only when Pump runs, so the drag steps pump after each event. OpenForm and
 * TearDown frame each test, and message boxes land in one list that OpenForm clears.
 */
#include "formtest.h"

#include "messageloop.h"

std::vector<MessageBoxCall>& MessageBoxes() {
  static std::vector<MessageBoxCall> calls;
  return calls;
}

int WINAPI RecordMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
  MessageBoxes().push_back({owner, text ? text : L"", caption == nullptr, flags});
  return IDOK;
}

// Pending messages are handled before the time is checked, so even 0 ms gives one pass. The signed
// difference keeps the deadline right when GetTickCount wraps.
void Pump(TForm1& form, DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  for (;;) {
    // A WM_QUIT is left for the test to find.
    if (!PumpPending([&form](MSG& msg) { return form.PreTranslate(msg); })) return;
    const DWORD now = GetTickCount();
    if (static_cast<LONG>(end - now) <= 0) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
  }
}

std::wstring TextOf(HWND wnd) {
  wchar_t buffer[512] = {};
  GetWindowTextW(wnd, buffer, 512);
  return buffer;
}

RECT RectInParent(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  // Two points, so both corners of the rectangle are converted.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

POINT CenterOnScreen(HWND wnd) {
  RECT r;
  GetWindowRect(wnd, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void MouseMoveTo(POINT p) {
  SetCursorPos(p.x, p.y);
  INPUT in = {};
  in.type = INPUT_MOUSE;
  // A move by zero: the cursor is already in place, and this adds the input event.
  in.mi.dwFlags = MOUSEEVENTF_MOVE;
  SendInput(1, &in, sizeof in);
}

void MouseButton(DWORD flag) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flag;
  SendInput(1, &in, sizeof in);
}

void Key(WORD vk, bool up) {
  INPUT in = {};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof in);
}

void Press(WORD vk, bool ctrl) {
  if (ctrl) Key(VK_CONTROL, false);
  Key(vk, false);
  Key(vk, true);
  if (ctrl) Key(VK_CONTROL, true);
}

std::wstring ClipboardText() {
  std::wstring text = L"<no text>";
  if (!OpenClipboard(nullptr)) return L"<not opened>";
  // The handle stays the clipboard's, so the text is copied and the handle is not freed.
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(h))) {
      text = chars;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return text;
}

// Returns void because ASSERT_TRUE needs it, hence the out parameter, set first so that TearDown
// can balance it even if Create fails. ShowMessage is replaced before Create so that no box can
// block the test.
void OpenForm(TForm1& form, HRESULT& comInit) {
  comInit = CoInitialize(nullptr);
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_TREEVIEW_CLASSES;
  InitCommonControlsEx(&controls);
  MessageBoxes().clear();
  form.ShowMessage = &RecordMessageBox;
  ASSERT_TRUE(form.Create(GetModuleHandleW(nullptr), false));
  form.Show(SW_SHOWNORMAL);
  SetForegroundWindow(form.Handle());
  Pump(form, 50);
}

void PressOn(TForm1& form, POINT screen) {
  MouseMoveTo(screen);
  Pump(form);
  MouseButton(MOUSEEVENTF_LEFTDOWN);
  Pump(form);
}

void MoveTo(TForm1& form, POINT screen) {
  MouseMoveTo(screen);
  Pump(form);
}

void Release(TForm1& form, DWORD flag) {
  MouseButton(flag);
  Pump(form);
}

void FormTest::SetUp() { OpenForm(form, comInit_); }

void FormTest::DestroyForm() {
  if (form.Handle()) DestroyWindow(form.Handle());
}

void FormTest::TearDown() {
  DestroyForm();
  // Handles what the destroyed window left queued while COM is still up.
  Pump(form, 10);
  if (SUCCEEDED(comInit_)) CoUninitialize();
}
