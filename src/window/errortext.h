// The text of the message box that ends a handler an error stopped.
#pragma once

#include <string>

inline constexpr wchar_t kOutOfMemoryText[] = L"Недостаточно памяти";
inline constexpr wchar_t kUnknownErrorText[] = L"Неизвестная ошибка";

// The text for the error being handled; call it inside a catch block. Exhausted memory
// (std::bad_alloc, and std::length_error for a size no memory could hold) has its Russian
// text, any other standard exception its own text, anything else the unknown error's.
std::wstring CurrentErrorText();
