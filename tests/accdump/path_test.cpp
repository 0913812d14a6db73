// --path, --paths and --find against accfixture in another process: Unicode names, simple
// elements, objects listed by id, the calls a lookup makes, paths below a child window.
#include "toolkit.h"

namespace {

// A text line's rectangle in the fixture's client coordinates, as the expected lines hold it.
std::string ToClient(const std::string& line, POINT origin) {
  std::smatch m;
  static const std::regex rect("\\| (-?\\d+),(-?\\d+) (\\d+x\\d+)");
  if (!std::regex_search(line, m, rect)) return line;
  return m.prefix().str() + "| " + std::to_string(std::stol(m[1]) - origin.x) + "," +
         std::to_string(std::stol(m[2]) - origin.y) + " " + m[3].str() + m.suffix().str();
}

// Every node of a JSON dump carries its own path.
void CheckPaths(const TJson& nodes, const std::wstring& parent, int& count) {
  for (std::size_t i = 0; i < nodes.Items.size(); ++i) {
    const std::wstring path = (parent.empty() ? L"" : parent + L"/") + std::to_wstring(i);
    const TJson* p = nodes.Items[i].Get(L"path");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Str, path);
    ++count;
    CheckPaths(*nodes.Items[i].Get(L"children"), path, count);
  }
}

TEST(Paths, EveryNodeHasItsPathAndAPathNamesOneNode) {
  TLoggedFixture fixture;
  ASSERT_NE(fixture.Process().Window(), nullptr);
  const std::wstring w = fixture.Window();

  const TChildRun json = Accdump(w + L" --format json");
  ASSERT_EQ(json.Code, 0u) << json.Err;
  int count = 0;
  CheckPaths(*ParseStrictly(json.Out).Get(L"children"), L"", count);
  EXPECT_EQ(count, 16);

  // The text form shows paths only when asked, and is otherwise the same dump.
  const std::vector<std::string> plain = Lines(InProcess(w).Out);
  const std::vector<std::string> withPaths = Lines(InProcess(w + L" --paths").Out);
  ASSERT_EQ(plain.size(), withPaths.size());
  const char* paths[] = {"0",   "0/0", "0/1", "0/1/0", "0/2", "0/3", "0/4", "1",
                         "1/0", "1/1", "1/2", "1/3",   "1/4", "1/5", "2",   "3"};
  ASSERT_EQ(plain.size(), 18u);
  // The client object's path is no child's.
  EXPECT_EQ(withPaths[1], "-  " + plain[1]);
  for (std::size_t i = 2; i < plain.size(); ++i)
    EXPECT_EQ(withPaths[i], std::string(paths[i - 2]) + "  " + plain[i]);

  struct Case {
    std::wstring Args;
    DWORD Code;
    std::vector<std::string> Out;  // the lines after the header (--path) or all lines (--find)
    std::string Err;
  };
  const Case cases[] = {
      // A simple element beyond the Basic Multilingual Plane, asked of its parent.
      {L"--path 1/3 --paths",
       0,
       {"1/3  Нота 𝄞 | list item | focusable, selectable | 320,130 140x25"},
       ""},
      // An object's subtree, the paths going on from the element's own.
      {L"--path 0/1 --paths",
       0,
       {"0/1  |Пустое имя| | grouping | normal | 20,80 270x50",
        "0/1/0    Вложенный элемент | static text | normal | 30,95 250x25"},
       ""},
      // An object the list gives by id (get_accChild hands it out).
      {L"--path 0/3",
       0,
       {"中文按钮 | push button | focusable | 160,40 130x30 | action: Нажать"},
       ""},
      {L"--path 0/9/1",
       2,
       {},
       "no node at 0/9/1: the path resolves as far as 0 (\"Панель «Настройки»\"), which has 5 "
       "children (0 to 4)"},
      {L"--path 1/1/0", 2, {}, "as far as 1/1 (\"東京\"), which has no children in the walk"},
      {L"--path 7",
       2,
       {},
       "no node at 7: the window's client object has 4 children (0 to 3) at the top level"},
      {L"--path 0/-1", 64, {}, "--path takes indices joined by /"},
      {L"--path 0//1", 64, {}, "--path takes indices joined by /"},
      // Past 32 bits an index must not wrap round to a node that exists.
      {L"--path 4294967296", 64, {}, "--path takes indices joined by /"},
      {L"--path 0/4294967297 --get name", 64, {}, "--path takes indices joined by /"},
      {L"--path 1000000000", 2, {}, "no node at 1000000000"},
      // The root has a path of its own, for every command.
      {L"--get path --path -", 0, {"-"}, ""},
      {L"--find accfixture --get path", 0, {"-"}, ""},
      {L"--find 東京", 0, {"1/1  東京 | list item | focusable, selectable | 320,70 140x25"}, ""},
      {L"--find \"|Пустое имя|\"",
       0,
       {"0/1  |Пустое имя| | grouping | normal | 20,80 270x50",
        "1/4  |Пустое имя| | list item | focusable, selectable | 320,160 140x25"},
       ""},
      {L"--find-role \"PUSH BUTTON\"",
       0,
       {"0/0  Применить | push button | focusable | 20,40 130x30 | action: Нажать",
        "0/3  中文按钮 | push button | focusable | 160,40 130x30 | action: Нажать"},
       ""},
      {L"--find-contains НОТА --find-role 34",
       0,
       {"1/3  Нота 𝄞 | list item | focusable, selectable | 320,130 140x25"},
       ""},
      {L"--find Αθήνα --find-role grouping",
       2,
       {},
       "no node named \"Αθήνα\", of role \"grouping\""},
      {L"--find Москва --path 1", 64, {}, "--path does not go with --find"},
  };
  const bool english = FetchPlatformText(GetRoleTextW, ROLE_SYSTEM_PUSHBUTTON) == L"push button";
  const POINT origin = fixture.Process().Screen(0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Args));
    const TChildRun run = InProcess(w + L" " + c.Args);
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_TRUE(Has(run.Err, c.Err)) << run.Err;
    if (c.Code != 0) {
      EXPECT_EQ(run.Out, "");
      continue;
    }
    std::vector<std::string> got = Lines(run.Out);
    if (c.Args.rfind(L"--path", 0) == 0) got.erase(got.begin());  // the window's header
    ASSERT_EQ(got.size(), c.Out.size()) << run.Out;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (english) {
        EXPECT_EQ(ToClient(got[i], origin), c.Out[i]);
      } else {
        EXPECT_EQ(got[i].substr(0, got[i].find(" | ")), c.Out[i].substr(0, c.Out[i].find(" | ")));
      }
    }
  }
}

TEST(Paths, ALookupAsksOnlyTheObjectsOnItsWay) {
  TLoggedFixture fixture;
  ASSERT_NE(fixture.Process().Window(), nullptr);
  fixture.NewLines();
  const TChildRun run = InProcess(fixture.Window() + L" --path 1/2");
  ASSERT_EQ(run.Code, 0u) << run.Err;
  ASSERT_TRUE(Has(run.Out, "Αθήνα")) << run.Out;
  // The log names objects by the fixture's own positions: "1" is the panel beside the list
  // ("2") on the way. Neither the panel, nor anything below it, nor the later top-level
  // objects are asked anything.
  const std::vector<std::string> calls = fixture.NewLines();
  ASSERT_FALSE(calls.empty());
  for (const std::string& line : calls) {
    const std::string object =
        line.substr(line.find(' ') + 1, line.find(' ', line.find(' ') + 1) - line.find(' ') - 1);
    EXPECT_TRUE(object == "root" || object == "2") << line;
  }
  // The list's elements before the one wanted cost nothing: its name is asked by its id.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "get_accName 2 3"), calls.end());
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "get_accName 2 1"), calls.end());
}

// Below a child window shown as its client object, every path the dump prints leads to its
// node for every command, as at the top.
TEST(Paths, PathsBelowAChildWindowLeadWhereTheDumpSaid) {
  TFixtureProcess fixture(L"--pos 40,40 --framed \"Рамка\"", WinePath(ACCFIXTURE_DIR));
  ASSERT_NE(fixture.Window(), nullptr);
  const std::wstring frame = L"--hwnd " + Hex(GetAncestor(fixture.Window(), GA_ROOT));
  const TChildRun dump = InProcess(frame + L" --paths");
  ASSERT_EQ(dump.Code, 0u) << dump.Err;
  const std::string mark = " | window " + HwndText(fixture.Window()) + " \"DirectUIHWND\"";
  if (!Has(dump.Out, mark)) GTEST_SKIP() << "the platform's window objects answer here";
  EXPECT_TRUE(Has(dump.Out, "\n0/0    Панель «Настройки» | ")) << dump.Out;
  const TChildRun name = InProcess(frame + L" --path 0/0 --get name");
  EXPECT_EQ(name.Code, 0u) << name.Err;
  EXPECT_EQ(name.Out, "Панель «Настройки»\n");
  const TChildRun found = InProcess(frame + L" --find \"Панель «Настройки»\" --get path");
  EXPECT_EQ(found.Out, "0/0\n") << found.Err;
  const TChildRun window = InProcess(frame + L" --path 0 --get name");
  EXPECT_EQ(window.Out, "accfixture\n") << window.Err;
}

}  // namespace
