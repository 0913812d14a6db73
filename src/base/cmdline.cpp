#include "cmdline.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <memory>

namespace {

struct LocalDeleter {
  void operator()(wchar_t** p) const { LocalFree(p); }
};

}  // namespace

std::optional<std::vector<std::wstring>> CommandLineArguments() {
  int argc = 0;
  const std::unique_ptr<wchar_t*, LocalDeleter> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
  if (!argv) return std::nullopt;
  std::vector<std::wstring> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv.get()[i]);
  return args;
}
