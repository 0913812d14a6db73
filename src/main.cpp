// The program entry: COM for the thread, the main form, its message loop.
#include "Unit1.h"
#include "application.h"
#include "messageloop.h"
#include "platform.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int cmdShow) {
  // Sharp at every scale. Wine 8 knows no PerMonitorV2 and may ignore the manifest, so the
  // program asks as well.
  DeclareDpiAwareness();
  ComInit com;
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_TREEVIEW_CLASSES;
  InitCommonControlsEx(&controls);

  TApplication application;
  if (!application.Create(instance)) return 1;
  TForm1 form;
  if (!form.Create(instance, true, application.Handle())) return 1;
  application.SetMainForm(form.Handle());
  form.Show(cmdShow);

  return RunMessageLoop([&form](MSG& msg) { return form.PreTranslate(msg); });
}
