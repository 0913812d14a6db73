// What the tests of accdump's commands share: accdump run in the test's process or as a
// program against accfixture.exe in another process, and the helpers to read what it says.
#pragma once

#include "accdumprun.h"
#include "commands.h"
#include "fixtureevents.h"
#include "fixtureprocess.h"
#include "handles.h"
#include "inprocess.h"
#include "jsonparse.h"
#include "oleacc.hpp"
#include "utf.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
inline bool Has(const std::wstring& text, const std::wstring& part) {
  return text.find(part) != std::wstring::npos;
}

inline TJson ParseStrictly(const std::string& text) {
  TJson doc;
  std::string error;
  EXPECT_TRUE(TJsonParser::Parse(text, doc, error)) << error << "\n" << text;
  return doc;
}

inline constexpr wchar_t kFixturePos[] = L"--pos 700,560";

// The fixture with a call log, and the lines the log gained since the last look.
class TLoggedFixture {
public:
  TLoggedFixture()
      : log_(TempFile(L"toolkit-log-")),
        fixture_(std::wstring(kFixturePos) + L" --log \"" + log_ + L"\"",
                 WinePath(ACCFIXTURE_DIR)) {}
  ~TLoggedFixture() { DeleteFileW(log_.c_str()); }
  TFixtureProcess& Process() { return fixture_; }
  std::wstring Window() const { return L"--hwnd " + Hex(fixture_.Window()); }
  std::vector<std::string> NewLines() {
    const std::string all = ReadAll(log_);
    std::vector<std::string> lines = Lines(all.substr(std::min(seen_, all.size())));
    seen_ = all.size();
    return lines;
  }

private:
  std::wstring log_;
  TFixtureProcess fixture_;
  std::size_t seen_ = 0;
};

inline std::wstring WriteTemp(const wchar_t* stem, const std::string& bytes) {
  const std::wstring path = TempFile(stem);
  const FileHandle f(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  WriteFile(f.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  return path;
}
