#include "oleacc.hpp"

#include <vector>

std::wstring FetchPlatformText(PlatformTextFn fn, DWORD value) {
  const UINT length = fn(value, nullptr, 0);
  if (length == 0) return std::wstring();
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
  fn(value, buffer.data(), length + 1);
  // A short second answer leaves zeros behind: stop at the first of them.
  std::size_t n = 0;
  while (n < length && buffer[n] != L'\0') ++n;
  return std::wstring(buffer.data(), n);
}
