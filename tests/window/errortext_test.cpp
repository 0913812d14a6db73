// The text of a handler's error box for each kind of error a handler can meet.
#include "errortext.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Derives straight from std::exception, so its text can be reached only through the virtual
// what().
struct TOwnText : std::exception {
  const char* what() const noexcept override { return "Своя ошибка"; }
};

struct TErrorCase {
  const char* Name;
  std::function<void()> Raise;
  std::wstring Text;
};

// CurrentErrorText takes no argument, so it has to run inside the catch block, while the exception
// is still the current one. The closing text matches no expected one, so a Raise that throws
// nothing fails its case.
std::wstring TextOf(const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    return CurrentErrorText();
  }
  return L"(nothing thrown)";
}

}  // namespace

TEST(ErrorText, EachKindOfErrorHasItsText) {
  // Reserving one element more than max_size throws std::length_error, not std::bad_alloc, yet it
  // must read as memory running out too.
  const std::vector<TErrorCase> cases = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, L"Недостаточно памяти"},
      {"bad_array_new_length", [] { throw std::bad_array_new_length(); }, L"Недостаточно памяти"},
      {"a size past max_size",
       [] { std::vector<double>().reserve(std::vector<double>().max_size() + 1); },
       L"Недостаточно памяти"},
      {"runtime_error", [] { throw std::runtime_error("сбой в глубине"); }, L"сбой в глубине"},
      {"own exception", [] { throw TOwnText(); }, L"Своя ошибка"},
      {"empty text", [] { throw std::logic_error(""); }, L"Неизвестная ошибка"},
      {"not a std::exception", [] { throw 7; }, L"Неизвестная ошибка"},
  };
  for (const TErrorCase& c : cases) EXPECT_EQ(TextOf(c.Raise), c.Text) << c.Name;
}
