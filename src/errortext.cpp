#include "errortext.h"

#include <windows.h>

#include <exception>
#include <new>
#include <stdexcept>

std::wstring CurrentErrorText() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return kOutOfMemoryText;
  } catch (const std::length_error&) {
    // A container asked for more than it could ever hold, such as a count an inspected
    // program made up: memory, not a fault to be named in the library's English.
    return kOutOfMemoryText;
  } catch (const std::exception& e) {
    return ExceptionText(e.what());
  } catch (...) {
    return kUnknownErrorText;
  }
}

std::wstring ExceptionText(const char* what) {
  if (!what || !*what) return kUnknownErrorText;
  UINT codePage = CP_UTF8;
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, what, -1, nullptr, 0);
  if (n <= 0) {
    codePage = CP_ACP;
    n = MultiByteToWideChar(codePage, 0, what, -1, nullptr, 0);
  }
  if (n <= 0) return kUnknownErrorText;
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, what, -1, text.data(), n);
  text.resize(static_cast<std::size_t>(n - 1));
  return text;
}
