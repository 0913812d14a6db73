// accdump's commands run in the test's own process, for the cases where neither the
// process's exit nor its console is the point.
#pragma once

#include "commands.h"
#include "fixtureprocess.h"
#include "handles.h"
#include "utf.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

// The command through accdump's own run: what it prints and the code it ends with are the
// program's, without the cost of a process under Wine.
inline TChildRun InProcess(const std::wstring& args) {
  int argc = 0;
  LocalMemory<wchar_t*> argv(CommandLineToArgvW((L"accdump " + args).c_str(), &argc));
  EXPECT_TRUE(argv);
  if (!argv) return TChildRun();
  ComInit com;
  const TDumpRun run = RunAccdump(std::vector<std::wstring>(argv.Get() + 1, argv.Get() + argc));
  TChildRun out;
  out.Code = static_cast<DWORD>(run.Code);
  out.Out = run.Out;
  out.Err = Utf8(run.Err);
  return out;
}
