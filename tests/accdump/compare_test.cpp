// --compare with each kind of difference, with files in each encoding it reads, with files
// that are no whole dump, and with a file it cannot open or of another window.
#include "toolkit.h"

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The UTF-8 text in UTF-16, with its byte-order mark where asked: what PowerShell 5.1's
// "accdump ... > file" writes.
std::string InUtf16(const std::string& utf8, bool bigEndian, bool mark = true) {
  std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (wchar_t c : Utf16(utf8)) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// Moves every rectangle and the client area of a dump by dx, dy: the same window elsewhere.
std::string Moved(const std::string& dump, int dx, int dy) {
  std::string out;
  std::size_t i = 0;
  for (std::size_t at; (at = dump.find("\"left\": ", i)) != std::string::npos;) {
    const std::size_t num = at + 8;
    const std::size_t comma = dump.find(',', num);
    const std::size_t top = dump.find("\"top\": ", comma) + 7;
    const std::size_t end = dump.find(',', top);
    out += dump.substr(i, num - i) + std::to_string(std::stol(dump.substr(num, comma - num)) + dx) +
           dump.substr(comma, top - comma) +
           std::to_string(std::stol(dump.substr(top, end - top)) + dy);
    i = end;
  }
  return out + dump.substr(i);
}

TEST(Compare, EachKindOfDifferenceByPath) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring w = L"--hwnd " + Hex(fixture.Window());
  const TChildRun dump = InProcess(w + L" --format json");
  ASSERT_EQ(dump.Code, 0u);
  const std::string base = dump.Out;
  const std::string last = "\n  ],\n  \"complete\": true";
  const std::string extra =
      ",\n    {\"path\": \"4\", \"name\": \"Лишний\", \"role\": null, \"state\": null, "
      "\"default_action\": null, \"child_id\": 0, \"rect\": null, \"children\": [{\"name\": \"\", "
      "\"role\": null, \"state\": null, \"default_action\": null, \"child_id\": 0, \"rect\": null, "
      "\"children\": []}]}";
  struct Case {
    const char* What;
    std::string File;
    const wchar_t* Options;
    DWORD Code;
    std::vector<std::string> Lines;  // the whole text output
  };
  const Case cases[] = {
      {"the same", base, L"", 0, {"equal: 17 nodes compared"}},
      {"a renamed node",
       Replace(base, "\"name\": \"Москва\"", "\"name\": \"Moskva\""),
       L"",
       6,
       {"changed 1/0 Москва: name \"Moskva\" -> \"Москва\"",
        "different: 0 added, 0 removed, 1 changed"}},
      {"a role by number",
       Replace(base, "\"number\": 20, \"id\": \"grouping\"}",
               "\"number\": 21, \"id\": \"grouping\"}"),
       L"",
       6,
       {"changed 0/1 |Пустое имя|: role \"" +
            Utf8(FetchPlatformText(GetRoleTextW, ROLE_SYSTEM_GROUPING)) + "\" (21) -> \"" +
            Utf8(FetchPlatformText(GetRoleTextW, ROLE_SYSTEM_GROUPING)) + "\" (20)",
        "different: 0 added, 0 removed, 1 changed"}},
      {"a state",
       Replace(base,
               "{\"text\": \"" + Utf8(FetchPlatformText(GetStateTextW, STATE_SYSTEM_INVISIBLE)) +
                   "\", \"number\": 32768}",
               "{\"text\": \"" + Utf8(FetchPlatformText(GetStateTextW, 0)) + "\", \"number\": 0}"),
       L"",
       6,
       {"changed 2 Скрытая панель: state \"" + Utf8(FetchPlatformText(GetStateTextW, 0)) +
            "\" (0) -> \"" + Utf8(FetchPlatformText(GetStateTextW, STATE_SYSTEM_INVISIBLE)) +
            "\" (32768)",
        "different: 0 added, 0 removed, 1 changed"}},
      {"a default action and a child id",
       Replace(Replace(base, "\"default_action\": \"Нажать\"", "\"default_action\": \"Открыть\""),
               "\"child_id\": 2,", "\"child_id\": 7,"),
       L"",
       6,
       {"changed 0/0 Применить: default_action \"Открыть\" -> \"Нажать\"",
        "changed 1/1 東京: child_id 7 -> 2", "different: 0 added, 0 removed, 2 changed"}},
      {"a state's text in another language: compared by its number",
       Replace(base,
               "{\"text\": \"" + Utf8(FetchPlatformText(GetStateTextW, STATE_SYSTEM_INVISIBLE)) +
                   "\", \"number\": 32768}",
               "{\"text\": \"скрыт\", \"number\": 32768}"),
       L"",
       0,
       {"equal: 17 nodes compared"}},
      {"the flags, which repeat the state, are not compared",
       Replace(base, "\"flags\": [\"focusable\"]", "\"flags\": []"),
       L"",
       0,
       {"equal: 17 nodes compared"}},
      {"a value that failed earlier",
       Replace(base, "\"Нажать\",\n          \"value\": null,",
               "\"Нажать\",\n          \"value\": null,\n          \"value_error\": "
               "\"0x80004001 E_NOTIMPL\","),
       L"",
       6,
       {"changed 0/0 Применить: value error 0x80004001 E_NOTIMPL -> none",
        "different: 0 added, 0 removed, 1 changed"}},
      {"a dump made before help texts were recorded",
       Replace(base, "\"help\": null,", ""),
       L"",
       0,
       {"equal: 17 nodes compared"}},
      {"a node the earlier dump lacks",
       Replace(base, last, extra + last),
       L"",
       6,
       {"removed 4 Лишний (and 1 node below)", "different: 0 added, 1 removed, 0 changed"}},
      {"the same window moved: rectangles count from its client area",
       Moved(base, 37, -12),
       L" --compare-location",
       0,
       {"equal: 17 nodes compared"}},
      {"one rectangle",
       Replace(base, "\"width\": 160", "\"width\": 161"),
       L" --compare-location",
       6,
       {"changed 1 Список городов: rect 310,10 161x240 -> 310,10 160x240",
        "different: 0 added, 0 removed, 1 changed"}},
      {"one rectangle, not compared",
       Replace(base, "\"width\": 160", "\"width\": 161"),
       L"",
       0,
       {"equal: 17 nodes compared"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::wstring file = WriteTemp(L"toolkit-compare-", c.File);
    const TChildRun run = InProcess(w + L" --compare \"" + file + L"\"" + c.Options);
    DeleteFileW(file.c_str());
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_EQ(Lines(run.Out), c.Lines) << run.Out;
  }

  // JSON form, read strictly: a node removed from the file shows as added, with its subtree.
  std::string cut = base;
  const std::size_t from = cut.find(",\n    {\n      \"path\": \"1\",");
  const std::size_t to = cut.find(",\n    {\n      \"path\": \"2\",");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
  cut.erase(from, to - from);
  cut = Replace(Replace(cut, "\"path\": \"2\"", "\"path\": \"1\""), "\"path\": \"3\"",
                "\"path\": \"2\"");
  const std::wstring file = WriteTemp(L"toolkit-compare-", cut);
  const TChildRun run = InProcess(w + L" --compare \"" + file + L"\" --format json");
  DeleteFileW(file.c_str());
  EXPECT_EQ(run.Code, 6u) << run.Err;
  const TJson doc = ParseStrictly(run.Out);
  EXPECT_FALSE(doc.Get(L"equal")->B);
  // Every field a difference can name is in the list of what was compared.
  std::vector<std::wstring> compared;
  for (const TJson& f : doc.Get(L"compared")->Items) compared.push_back(f.Str);
  for (const wchar_t* field : {L"name", L"role", L"value", L"description", L"shortcut"})
    EXPECT_NE(std::find(compared.begin(), compared.end(), field), compared.end()) << field;
  EXPECT_EQ(std::find(compared.begin(), compared.end(), L"rect"), compared.end());
  EXPECT_EQ(doc.Get(L"added")->Num, "7");
  EXPECT_EQ(doc.Get(L"removed")->Num, "0");
  EXPECT_EQ(doc.Get(L"changed")->Num, "2");
  const std::vector<TJson>& diffs = doc.Get(L"differences")->Items;
  ASSERT_EQ(diffs.size(), 9u);
  // By path: position 1 held the hidden panel in the file and holds the list now, whose
  // elements are new below it; position 2 the status bar, now the hidden panel; 3 is new.
  const wchar_t* kinds[] = {L"changed", L"added", L"added",   L"added", L"added",
                            L"added",   L"added", L"changed", L"added"};
  const wchar_t* paths[] = {L"1", L"1/0", L"1/1", L"1/2", L"1/3", L"1/4", L"1/5", L"2", L"3"};
  for (std::size_t i = 0; i < diffs.size(); ++i) {
    EXPECT_EQ(diffs[i].Get(L"kind")->Str, kinds[i]);
    EXPECT_EQ(diffs[i].Get(L"path")->Str, paths[i]);
  }
  const TJson& name = diffs[0].Get(L"fields")->Items[0];
  EXPECT_EQ(name.Get(L"field")->Str, L"name");
  EXPECT_EQ(name.Get(L"old")->Str, L"Скрытая панель");
  EXPECT_EQ(name.Get(L"new")->Str, L"Список городов");
  EXPECT_EQ(diffs[8].Get(L"name")->Str, L"Строка состояния");
  EXPECT_EQ(diffs[8].Get(L"nodes")->Num, "1");
}

// A dump saved in UTF-8 with its byte-order mark or in UTF-16 (as PowerShell 5.1's ">" saves
// it) is read as the dump it is: equal, or different where it differs.
TEST(Compare, AFileInUtf8OrUtf16WithItsMarkIsRead) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring w = L"--hwnd " + Hex(fixture.Window());
  const std::string base = InProcess(w + L" --format json").Out;
  ASSERT_FALSE(base.empty());
  const std::string renamed = Replace(base, "\"name\": \"Москва\"", "\"name\": \"Moskva\"");
  struct Case {
    const char* What;
    std::string File;
    DWORD Code;
    std::string Last;  // the output's last line
  };
  const Case cases[] = {
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + base, 0, "equal: 17 nodes compared"},
      {"UTF-16LE", InUtf16(base, false), 0, "equal: 17 nodes compared"},
      {"UTF-16BE", InUtf16(base, true), 0, "equal: 17 nodes compared"},
      {"UTF-16LE, one name changed", InUtf16(renamed, false), 6,
       "different: 0 added, 0 removed, 1 changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::wstring file = WriteTemp(L"toolkit-utf-", c.File);
    const TChildRun run = InProcess(w + L" --compare \"" + file + L"\"");
    DeleteFileW(file.c_str());
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    ASSERT_FALSE(Lines(run.Out).empty());
    EXPECT_EQ(Lines(run.Out).back(), c.Last) << run.Out;
  }
}

TEST(Compare, AFileThatIsNoWholeDumpIsRefused) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring w = L"--hwnd " + Hex(fixture.Window());
  const std::string base = InProcess(w + L" --format json").Out;
  ASSERT_FALSE(base.empty());
  struct Case {
    const char* What;
    std::string File;
    const char* Err;
  };
  const Case cases[] = {
      {"truncated", base.substr(0, base.size() / 2),
       "truncated: the file ends inside the JSON document, at byte "},
      {"empty", "", "the file is empty"},
      {"not JSON", "window: class \"DirectUIHWND\"\n",
       "not a JSON document (invalid literal at byte 0)"},
      {"bad UTF-8", Replace(base, "Москва", "\xC3\x28"), "is not UTF-8: byte 0xC3 at byte "},
      {"JSON of another kind", "{\"children\": []}", "not an accdump JSON dump"},
      {"an incomplete dump", Replace(base, "\"complete\": true", "\"complete\": false"),
       "the dump is incomplete; compare with a whole one"},
      {"a node without its name", Replace(base, "\"name\": \"Москва\",", ""),
       "node 1/0: no \"name\" text"},
      {"a path that disagrees", Replace(base, "\"path\": \"1/2\"", "\"path\": \"1/9\""),
       "node 1/2: its \"path\" says \"1/9\""},
      {"a rectangle of text", Replace(base, "\"width\": 160", "\"width\": \"160\""),
       "node 1: \"rect\" is not {\"left\", \"top\", \"width\", \"height\"}"},
      {"nested past any dump", std::string(3000, '[') + std::string(3000, ']'), "nesting too deep"},
      {"a number out of range", Replace(base, "\"child_id\": 2,", "\"child_id\": 1e400,"),
       "not a JSON document (a number out of range (1e400) at byte "},
      {"a child id past 32 bits", Replace(base, "\"child_id\": 2,", "\"child_id\": 4294967298,"),
       "node 1/1: no \"child_id\" number"},
      {"UTF-16 without its mark", InUtf16(base, false, false),
       "looks like UTF-16LE without a byte-order mark"},
      {"UTF-32", std::string("\xFF\xFE\0\0", 4) + InUtf16(base, false, false),
       "is in UTF-32LE (by its byte-order mark)"},
      {"UTF-16 with a lone surrogate unit", InUtf16(base, false) + std::string("\x00\xD8", 2),
       "is not valid UTF-16: a lone surrogate at byte "},
      {"a code page of 8 bits", Replace(base, "Москва", "\xCC\xEE\xF1\xEA\xE2\xE0"),
       "is not UTF-8: byte 0xCC at byte "},
      {"a text dump", "window: class \"DirectUIHWND\", title \"accfixture\"\n",
       "--compare takes one of --format json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::wstring file = WriteTemp(L"toolkit-bad-", c.File);
    const TChildRun run = InProcess(w + L" --compare \"" + file + L"\"");
    DeleteFileW(file.c_str());
    EXPECT_EQ(run.Code, 65u) << run.Err;
    EXPECT_TRUE(Has(run.Err, c.Err)) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
  const TChildRun missing = InProcess(w + L" --compare Z:\\no\\such\\dump.json");
  EXPECT_EQ(missing.Code, 65u);
  EXPECT_TRUE(Has(missing.Err, "dump.json: cannot be opened")) << missing.Err;
  // A dump from before the window's client area was recorded compares, but not by location.
  const std::string old = Replace(base, ", \"client\": {", ", \"clientx\": {");
  const std::wstring file = WriteTemp(L"toolkit-old-", old);
  EXPECT_EQ(InProcess(w + L" --compare \"" + file + L"\"").Code, 0u);
  const TChildRun location = InProcess(w + L" --compare \"" + file + L"\" --compare-location");
  DeleteFileW(file.c_str());
  EXPECT_EQ(location.Code, 65u);
  EXPECT_TRUE(Has(location.Err, "which --compare-location needs")) << location.Err;
}

// A file that cannot be opened gets the system's reason; a file of another window, a
// warning before the differences.
TEST(Compare, TheFileIsNamedWithTheSystemsReasonAndItsWindowChecked) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring w = L"--hwnd " + Hex(fixture.Window());
  const TChildRun missing = InProcess(w + L" --compare Z:\\no\\such\\dump.json");
  EXPECT_EQ(missing.Code, 65u);
  EXPECT_EQ(Lines(missing.Err).size(), 1u) << missing.Err;
  EXPECT_TRUE(std::regex_search(missing.Err,
                                std::regex("dump.json: cannot be opened: .+ \\(error 3\\)\n$")))
      << missing.Err;

  const std::string base = InProcess(w + L" --format json").Out;
  const std::string other =
      Replace(base, "\"title\": \"accfixture\"", "\"title\": \"another program\"");
  const std::wstring file = WriteTemp(L"toolkit-window-", other);
  const TChildRun run = InProcess(w + L" --compare \"" + file + L"\"");
  DeleteFileW(file.c_str());
  EXPECT_EQ(run.Code, 0u) << run.Err;
  EXPECT_TRUE(Has(run.Err,
                  "is a dump of the window of class \"DirectUIHWND\", title \"another "
                  "program\", not of this one (class \"DirectUIHWND\", title "
                  "\"accfixture\")"))
      << run.Err;
  const std::wstring same = WriteTemp(L"toolkit-window-", base);
  EXPECT_EQ(InProcess(w + L" --compare \"" + same + L"\"").Err, "");
  DeleteFileW(same.c_str());
}

}  // namespace
