/*
 * Splits the process command line with the shell's own parser and copies the arguments out before
 * the array it allocated is freed.
 */
#include "cmdline.h"

#include "handles.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

std::optional<std::vector<std::wstring>> CommandLineArguments() {
  int argc = 0;
  const LocalMemory<wchar_t*> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
  if (!argv) return std::nullopt;
  std::vector<std::wstring> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv.Get()[i]);
  return args;
}
