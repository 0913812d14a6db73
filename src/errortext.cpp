#include "errortext.h"

#include "utf.h"

std::wstring ExceptionText(const char* what) {
  std::wstring text = ExceptionMessage(what);
  return text.empty() ? kUnknownErrorText : text;
}
