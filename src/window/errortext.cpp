#include "errortext.h"

#include "utf.h"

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
    std::wstring text = ExceptionMessage(e.what());
    return text.empty() ? kUnknownErrorText : text;
  } catch (...) {
    return kUnknownErrorText;
  }
}
