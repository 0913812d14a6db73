// acctruth: the names and values a plain client of the platform reads from a top-level
// window, with none of the project's walking code: the window and every visible window below
// it (EnumChildWindows), each window's client object (AccessibleObjectFromWindow), and below
// each client object its elements and objects, down to the next window.
//
//   acctruth HWND
//
// One JSON object a line, one per object or element read: {"hwnd": "0x...", "class": "...",
// "name": TEXT or null, "value": TEXT or null}. A text is there only where the call answered
// S_OK with a non-empty text. Every character outside printable ASCII is written \uXXXX, so
// lone surrogates come through as they are. Exit status: 0 done, 1 failed, 2 wrong arguments.
#include "comowners.h"

#include <oleacc.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Objects nested deeper than this below one window are not read: a cycle, not a program.
constexpr int kMaxDepth = 64;

std::string Hex(HWND wnd) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(wnd)));
  return text;
}

std::string Json(const std::wstring* text) {
  if (!text) return "null";
  std::string out = "\"";
  for (wchar_t c : *text) {
    if (c == L'"' || c == L'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
      out += code;
    }
  }
  return out + "\"";
}

// The text of an S_OK answer; false for any other answer or an empty text.
bool Answered(HRESULT hr, const Bstr& text, std::wstring& out) {
  if (hr != S_OK || text.View().empty()) return false;
  out = text.Str();
  return true;
}

class TTruth {
public:
  explicit TTruth(std::string& out) : out_(out) {}

  void Window(HWND wnd) {
    ComPtr<IAccessible> client;
    if (FAILED(AccessibleObjectFromWindow(wnd, static_cast<DWORD>(OBJID_CLIENT),
                                          __uuidof(IAccessible),
                                          reinterpret_cast<void**>(client.GetAddressOf()))) ||
        !client)
      return;
    wchar_t name[256] = {};
    GetClassNameW(wnd, name, 256);
    wnd_ = wnd;
    class_ = name;
    Object(client.Get(), 0);
  }

private:
  void Emit(IAccessible* acc, LONG id) {
    Variant self(id);
    Bstr name, value;
    std::wstring n, v;
    const bool hasName = Answered(acc->get_accName(self.Get(), name.Out()), name, n);
    const bool hasValue = Answered(acc->get_accValue(self.Get(), value.Out()), value, v);
    out_ += "{\"hwnd\": \"" + Hex(wnd_) + "\", \"class\": " + Json(&class_) +
            ", \"name\": " + Json(hasName ? &n : nullptr) +
            ", \"value\": " + Json(hasValue ? &v : nullptr) + "}\n";
  }

  void Object(IAccessible* acc, int depth) {
    Emit(acc, CHILDID_SELF);
    if (depth >= kMaxDepth) return;
    LONG count = 0;
    if (FAILED(acc->get_accChildCount(&count)) || count <= 0) return;
    // Owners first, so nothing can throw between the call and their taking the answers.
    std::vector<Variant> children(static_cast<std::size_t>(count));
    std::vector<VARIANT> slots(children.size());
    for (VARIANT& v : slots) VariantInit(&v);
    LONG got = 0;
    const HRESULT hr = AccessibleChildren(acc, 0, count, slots.data(), &got);
    for (std::size_t i = 0; i < slots.size(); ++i) *children[i].Out() = slots[i];
    if (FAILED(hr)) return;
    for (LONG i = 0; i < got && i < count; ++i) {
      const VARIANT& v = children[static_cast<std::size_t>(i)].Get();
      if (v.vt == VT_I4) {
        Emit(acc, v.lVal);
        continue;
      }
      if (v.vt != VT_DISPATCH || !v.pdispVal) continue;
      ComPtr<IAccessible> child;
      if (FAILED(v.pdispVal->QueryInterface(__uuidof(IAccessible),
                                            reinterpret_cast<void**>(child.GetAddressOf()))))
        continue;
      // Another window's object: that window is read on its own.
      HWND owner = nullptr;
      if (SUCCEEDED(WindowFromAccessibleObject(child.Get(), &owner)) && owner != wnd_) continue;
      Object(child.Get(), depth + 1);
    }
  }

  std::string& out_;
  HWND wnd_ = nullptr;
  std::wstring class_;
};

BOOL CALLBACK AddVisible(HWND child, LPARAM list) {
  if (IsWindowVisible(child)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

int Run(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  wchar_t* end = nullptr;
  const unsigned long long handle = std::wcstoull(argv[1], &end, 16);
  HWND top = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
  if (end == argv[1] || *end != L'\0' || !IsWindow(top)) return 1;
  ComInit com;
  std::vector<HWND> windows{top};
  EnumChildWindows(top, AddVisible, reinterpret_cast<LPARAM>(&windows));
  std::string out;
  TTruth truth(out);
  for (HWND wnd : windows) truth.Window(wnd);
  DWORD done = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &done,
            nullptr);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int status = 1;
  try {
    status = Run(argc, argv);
  } catch (...) {
    status = 1;
  }
  if (status == 2) std::fputs("usage: acctruth HWND\n", stderr);
  return status;
}
