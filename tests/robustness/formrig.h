// What the window-level robustness tests share: the real TForm1 in this process with a hook
// on its end, large trees of fakes, the form's tree read back from the control, the
// process's resource counts, and a way to make one of the handlers' platform calls fail.
#pragma once

#include "accserver.h"
#include "fakeacc.h"
#include "formtest.h"
#include "importhook.h"
#include "treeitems.h"

#include <psapi.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Knows when its COM has ended: FCom goes in FormDestroy, so anything asked of an
// accessible object after that came too late.
class TRigForm : public CountedForm {
public:
  bool ComEnded = false;
  std::function<void()> AfterMove;  // runs once each move handler has done its work
  void Finished(THandler handler) override {
    if (handler == THandler::ImWndMouseMove && AfterMove) AfterMove();
    if (handler == THandler::FormDestroy) ComEnded = true;
  }
};

// FormTest's set-up for a TRigForm.
class RigTest : public ::testing::Test {
protected:
  void SetUp() override { OpenForm(form, comInit_); }
  void TearDown() override {
    if (GetCapture()) MouseButton(MOUSEEVENTF_LEFTUP);
    Pump(form, 10);
    if (form.Handle()) DestroyWindow(form.Handle());
    Pump(form, 10);
    if (SUCCEEDED(comInit_)) CoUninitialize();
  }
  POINT Pen() { return CenterOnScreen(form.ImWnd); }

  HRESULT comInit_ = E_FAIL;
  TRigForm form;
};

// `objects` objects at top level, each with `elements` simple elements; every node has a
// rectangle, so every node of the form's tree carries a record.
struct TBigTree {
  ComPtr<FakeAcc> Root;
  std::vector<ComPtr<FakeAcc>> Objects;
  int Nodes = 0;

  TBigTree(int objects, int elements, CallLog* log = nullptr) {
    Root = FakeAcc::Make(L"корень", log);
    for (int o = 0; o < objects; ++o) {
      ComPtr<FakeAcc> object = FakeAcc::Make(L"Объект " + std::to_wstring(o), log);
      object->Location[CHILDID_SELF] = {S_OK, 10 + o, 20, 300, 200};
      for (int e = 1; e <= elements; ++e) {
        object->AddElement(e, L"Элемент " + std::to_wstring(o) + L"." + std::to_wstring(e));
        object->Location[e] = {S_OK, 10 + o, 20 + e, 30, 10};
      }
      Root->Add(object.Get());
      Objects.push_back(object);
    }
    Nodes = objects * (1 + elements);
  }
  // Every fake of the tree sees each of its calls here.
  void Observe(const std::function<void(const char* method, const VARIANT* child)>& f) {
    Root->OnCall = f;
    for (auto& o : Objects) o->OnCall = f;
  }
};

// The platform's own texts, which the readout's edits must show.
inline std::wstring PlatformStateText(DWORD bit) {
  wchar_t buffer[256] = {};
  GetStateTextW(bit, buffer, 256);
  return buffer;
}
inline std::wstring PlatformRoleText(DWORD role) {
  wchar_t buffer[256] = {};
  GetRoleTextW(role, buffer, 256);
  return buffer;
}

// One node of the form's tree, read from the control's own items.
struct TShownNode {
  int Depth;
  std::wstring Text;
  bool HasRect;
  RECT Rect;  // left, top, width, height as the record holds them
  bool operator==(const TShownNode& o) const {
    return Depth == o.Depth && Text == o.Text && HasRect == o.HasRect &&
           (!HasRect || EqualRect(&Rect, &o.Rect));
  }
};

inline std::vector<TShownNode> Shown(HWND tree) {
  std::vector<TShownNode> out;
  ForEachTreeItem(tree, [&](int depth, const wchar_t* text, LPARAM data) {
    const auto* r = reinterpret_cast<const TAccLocation*>(data);
    out.push_back(
        {depth, text, r != nullptr, r ? RECT{r->Left, r->Top, r->Width, r->Height} : RECT{}});
  });
  return out;
}

// ---- the process's resources ----
// Wine keeps none of the three counts the system offers (GetGuiResources,
// GetProcessHandleCount and PrivateUsage all read 0 there), so each has a fallback that
// Wine answers truthfully; on Windows the system's own count is used.

// GDI objects: Wine takes a handle whose upper word is 0 for any generation of its slot,
// so asking the type of every slot counts the objects alive.
inline DWORD GdiObjects() {
  const DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  if (counted) return counted;
  DWORD n = 0;
  for (UINT_PTR slot = 1; slot < 0x10000; ++slot)
    if (GetObjectType(reinterpret_cast<HGDIOBJ>(slot))) ++n;
  return n;
}

// Kernel handles: the server gives out the lowest free slot, so the live ones sit at the
// bottom of the table; 4096 slots is far above what the tests use.
inline DWORD KernelHandles() {
  DWORD counted = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &counted) && counted) return counted;
  DWORD n = 0;
  for (UINT_PTR value = 4; value < 0x4000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++n;
  }
  return n;
}

// Private committed bytes; Wine fills the page file figure only, which on Windows is the
// same commit charge.
inline SIZE_T PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX m = {};
  m.cb = sizeof m;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m),
                       sizeof m);
  return m.PrivateUsage ? m.PrivateUsage : m.PagefileUsage;
}

// A whole number from the environment, or the default.
inline int EnvNumber(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}
