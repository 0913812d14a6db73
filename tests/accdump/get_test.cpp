// --get, --set-value and --find-value on the properties beyond the readout's four: each
// property's outcomes kept apart, the language-free names of roles and states.
#include "toolkit.h"

// Each property's three outcomes kept apart, cross-process: an answer is shown (text column,
// JSON text, --get), none and an empty text are null, a failure is null with its HRESULT
// beside it and --get's "error" text.
TEST(Props, EachPropertyKeepsAnswerNoneAndFailureApart) {
  struct Outcome {
    const wchar_t* Answer;  // accfixture's --answer form
    bool Shown;             // JSON has the text
    const char* Error;      // JSON's "KEY_error", or null
    const char* Get;        // --get's line
  };
  const Outcome outcomes[] = {
      {L"ok=Текст «ответа»", true, nullptr, "Текст «ответа»"},
      {L"empty", false, nullptr, ""},
      {L"none", false, nullptr, ""},
      {L"0x80004001", false, "0x80004001 E_NOTIMPL", "error 0x80004001 E_NOTIMPL"},
  };
  struct Member {
    const wchar_t* Call;
    const wchar_t* Key;
    const char* Column;  // the text form's column, or null for none
  };
  const Member members[] = {
      {L"get_accValue", L"value", "value"},
      {L"get_accDescription", L"description", "description"},
      {L"get_accHelp", L"help", nullptr},
      {L"get_accKeyboardShortcut", L"shortcut", "shortcut"},
  };
  for (const Outcome& o : outcomes) {
    SCOPED_TRACE(Utf8(o.Answer));
    std::wstring args = kFixturePos;
    // All four of "Применить" (path 0/0) answer alike; the element "東京" (1/1) too, asked
    // of its parent by its id.
    for (const Member& m : members)
      for (const wchar_t* node : {L"1.1", L"2.2"})
        args += std::wstring(L" --answer \"") + m.Call + L":" + node + L":" + o.Answer + L"\"";
    TFixtureProcess fixture(args, WinePath(ACCFIXTURE_DIR));
    ASSERT_NE(fixture.Window(), nullptr);
    const std::wstring w = L"--hwnd " + Hex(fixture.Window());
    const TChildRun json = InProcess(w + L" --format json");
    ASSERT_EQ(json.Code, 0u) << json.Err;
    const TJson doc = ParseStrictly(json.Out);
    const TJson& top = *doc.Get(L"children");
    for (const TJson* node : {&top.Items.at(0).Get(L"children")->Items.at(0),
                              &top.Items.at(1).Get(L"children")->Items.at(1)}) {
      SCOPED_TRACE(Utf8(node->Get(L"name")->Str));
      for (const Member& m : members) {
        SCOPED_TRACE(Utf8(m.Key));
        const TJson* v = node->Get(m.Key);
        ASSERT_NE(v, nullptr);
        if (o.Shown)
          EXPECT_EQ(Utf8(v->Str), o.Get);
        else
          EXPECT_EQ(v->Type, TJson::Null);
        const TJson* e = node->Get(std::wstring(m.Key) + L"_error");
        if (o.Error) {
          ASSERT_NE(e, nullptr);
          EXPECT_EQ(Utf8(e->Str), o.Error);
        } else {
          EXPECT_EQ(e, nullptr);
        }
      }
    }
    const std::vector<std::string> lines = Lines(InProcess(w + L" --paths").Out);
    const std::string line = lines.at(3);  // 0/0
    ASSERT_EQ(line.rfind("0/0  ", 0), 0u) << line;
    for (const Member& m : members) {
      if (!m.Column) continue;
      const std::string column = std::string(" | ") + m.Column + ": ";
      EXPECT_EQ(line.find(column) != std::string::npos, o.Shown) << line;
    }
    for (const Member& m : members) {
      const TChildRun get = InProcess(w + L" --path 1/1 --get " + m.Key);
      EXPECT_EQ(get.Code, 0u) << get.Err;
      EXPECT_EQ(get.Out, std::string(o.Get) + "\n");
    }
  }
}

// Names that do not change with the system's language: the role's id and the state flags
// in JSON and --get, taken by --find-role and --find-state; --get prints one line of the
// node found, exit 2 where there is none.
TEST(Props, StateAndRoleNamesAndGet) {
  TFixtureProcess fixture(kFixturePos, WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring w = L"--hwnd " + Hex(fixture.Window());
  const TJson doc = ParseStrictly(InProcess(w + L" --format json").Out);
  const TJson& apply = doc.Get(L"children")->Items.at(0).Get(L"children")->Items.at(0);
  EXPECT_EQ(apply.Get(L"role")->Get(L"id")->Str, L"push_button");
  ASSERT_EQ(apply.Get(L"flags")->Items.size(), 1u);
  EXPECT_EQ(apply.Get(L"flags")->Items[0].Str, L"focusable");
  EXPECT_EQ(doc.Get(L"root")->Get(L"role")->Get(L"id")->Str, L"client");

  struct Case {
    std::wstring Args;
    DWORD Code;
    std::string Out;
  };
  const Case cases[] = {
      {L"--path 0/0 --get flags", 0, "focusable\n"},
      {L"--path 0/0 --get name", 0, "Применить\n"},
      {L"--path 0/0 --get default_action", 0, "Нажать\n"},
      {L"--path 0/0 --get rect", 0, ""},  // screen pixels: checked below by its form
      {L"--path 2 --get flags", 0, "invisible\n"},
      {L"--find Применить --get path", 0, "0/0\n"},
      {L"--find-role pushbutton --find-state focusable --find Применить --get child_id", 0, "0\n"},
      // None is an empty line, a failure its result; the keys are the JSON's, no others.
      {L"--path 0 --get default_action", 0, "\n"},  // S_FALSE
      {L"--path 0/1 --get name", 0, "\n"},          // an empty name
      {L"--path 0/2 --get name", 0, "\n"},          // S_FALSE
      {L"--path 0/4 --get name", 0, "error 0x80004005 E_FAIL\n"},
      {L"--path 0/0 --get action", 64, ""},
      {L"--path 1/1 --get childId", 64, ""},
      // JSON: the dump's one value under the key.
      {L"--path 0/0 --get default_action --format json", 0, "\"Нажать\"\n"},
      {L"--path 0/0 --get flags --format json", 0, "[\"focusable\"]\n"},
      {L"--path 1/1 --get child_id --format json", 0, "2\n"},
      {L"--path 0/0 --get path --format json", 0, "\"0/0\"\n"},
      {L"--path 0 --get value --format json", 0, "null\n"},
      {L"--path 0/4 --get name --format json", 0, "{\"error\": \"0x80004005 E_FAIL\"}\n"},
      // A role's number is decimal, as the dump prints it: 0x2B is no number but a text.
      {L"--find-role 43 --find Применить --get path", 0, "0/0\n"},
      {L"--find-role 0x2B --find Применить --get path", 2, ""},
      {L"--find-role 053 --find Применить --get path", 2, ""},
      {L"--path 9 --get name", 2, ""},
      {L"--find Нет-такого --get name", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Args));
    const TChildRun run = InProcess(w + L" " + c.Args);
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    if (c.Args.find(L"rect") != std::wstring::npos)
      EXPECT_TRUE(std::regex_match(run.Out, std::regex("-?[0-9]+,-?[0-9]+ 130x30\n"))) << run.Out;
    else
      EXPECT_EQ(run.Out, c.Out);
  }
  // Both push buttons by the role's id and a state name, in any case and with or without
  // the underscores; an unknown name is an argument error.
  const TChildRun both = InProcess(w + L" --find-role PUSH_BUTTON --find-state Focusable");
  EXPECT_EQ(both.Code, 0u) << both.Err;
  EXPECT_EQ(Lines(both.Out).size(), 2u) << both.Out;
  EXPECT_EQ(InProcess(w + L" --find-state focussed").Code, 64u);
  EXPECT_EQ(InProcess(w + L" --path 0/0 --get colour").Code, 64u);
}

// --set-value puts the text through put_accValue and exits 1 with the HRESULT where it
// fails; --find-value finds the node by it, and --compare catches the value that changed.
TEST(Props, SetFindAndCompareAValue) {
  {
    TFixtureProcess fixture(
        std::wstring(kFixturePos) + L" --answer \"put_accValue:1.1:0x80004001\"",
        WinePath(ACCFIXTURE_DIR));
    ASSERT_NE(fixture.Window(), nullptr);
    const TChildRun run =
        InProcess(L"--hwnd " + Hex(fixture.Window()) + L" --path 0/0 --set-value x");
    EXPECT_EQ(run.Code, 1u);
    EXPECT_NE(run.Err.find("put_accValue"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("0x80004001 E_NOTIMPL"), std::string::npos) << run.Err;
  }
  auto withValue = [](const wchar_t* value) {
    return std::wstring(kFixturePos) + L" --answer \"get_accValue:1.1:ok=" + value + L"\"" +
           L" --answer \"put_accValue:1.1:ok=\"";
  };
  std::string earlier;
  {
    TFixtureProcess fixture(withValue(L"Иванов"), WinePath(ACCFIXTURE_DIR));
    ASSERT_NE(fixture.Window(), nullptr);
    const std::wstring w = L"--hwnd " + Hex(fixture.Window());
    const TChildRun found = InProcess(w + L" --find-value Иванов");
    EXPECT_EQ(found.Code, 0u) << found.Err;
    ASSERT_EQ(Lines(found.Out).size(), 1u) << found.Out;
    EXPECT_EQ(found.Out.rfind("0/0  Применить | ", 0), 0u) << found.Out;
    EXPECT_NE(found.Out.find(" | value: Иванов"), std::string::npos) << found.Out;
    EXPECT_EQ(InProcess(w + L" --find-value Петров").Code, 2u);
    earlier = InProcess(w + L" --format json").Out;
    const TChildRun set = InProcess(w + L" --path 0/0 --set-value Петров");
    EXPECT_EQ(set.Code, 0u) << set.Err;
    EXPECT_NE(set.Out.find("put_accValue(0, \"Петров\") on 0/0: 0x00000000 S_OK"),
              std::string::npos)
        << set.Out;
    // The fixture keeps what was put.
    EXPECT_EQ(InProcess(w + L" --path 0/0 --get value").Out, "Петров\n");
  }
  TFixtureProcess fixture(withValue(L"Петров"), WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring file = WriteTemp(L"toolkit-value-", earlier);
  const TChildRun run =
      InProcess(L"--hwnd " + Hex(fixture.Window()) + L" --compare \"" + file + L"\"");
  DeleteFileW(file.c_str());
  EXPECT_NE(run.Code, 0u);
  EXPECT_EQ(Lines(run.Out), std::vector<std::string>({
                                "changed 0/0 Применить: value \"Иванов\" -> \"Петров\"",
                                "different: 0 added, 0 removed, 1 changed",
                            }));
}
