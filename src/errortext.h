// The text of the message box that ends a handler an error stopped.
#pragma once

#include <string>

inline constexpr wchar_t kUnknownErrorText[] = L"Неизвестная ошибка";

// Converts what a C++ exception says into the text of its message box.
std::wstring ExceptionText(const char* what);
