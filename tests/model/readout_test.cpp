// The readout of one object: query order, the state text built from the bit table, the
// role and state string forms, and each failure turning only its own text into "|Ошибка|".
#include "acctree.h"
#include "fakeacc.h"

#include <gtest/gtest.h>

namespace {

// The expected texts are asked of the platform at run time, so the tests hold in whatever language
// it speaks. The returned length excludes the terminator and is 0 when there is no text, which
// gives an empty string without reading the uninitialised buffer.
std::wstring StateTextOf(DWORD bit) {
  wchar_t buf[256];
  const UINT n = GetStateTextW(bit, buf, 256);
  return std::wstring(buf, n);
}

std::wstring RoleTextOf(DWORD role) {
  wchar_t buf[256];
  const UINT n = GetRoleTextW(role, buf, 256);
  return std::wstring(buf, n);
}

FakeValue Val(HRESULT hr, VARTYPE vt, LONG i4 = 0, std::wstring str = L"") {
  FakeValue v;
  v.Hr = hr;
  v.Vt = vt;
  v.I4 = i4;
  v.Str = std::move(str);
  return v;
}

const VARIANT& Self() {
  // Static because callers get a reference: a plain local would be gone by the time the query
  // reads it.
  static Variant self(CHILDID_SELF);
  return self.Get();
}

// Wine's texts of all 27 bits in the table's order, joined: English, or Russian where the
// platform speaks it (LC_ALL=ru_RU.UTF-8).
std::wstring AllStatesText() {
  // Chosen by the UI language at run time; every language but Russian falls through to the English
  // list.
  if (PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN)
    return L"сведения отсутствуют, выделенный, с фокусом ввода, нажато, отмечено, оба типа, "
           L"только чтение, отслеженное, по умолчанию, развернуто, свернуто, занято, "
           L"бегущая строка, анимировано, невидимо, за экраном, изменяемого размера, "
           L"перемещаемое, говорящее, фокусируемое, выделяемое, связанное, пройденное, "
           L"со множественным выделением, с расширенным выделением, защищенный режим, "
           L"есть всплывающая подсказка";
  return L"unavailable, selected, focused, pressed, checked, mixed, read only, hot tracked, "
         L"default, expanded, collapsed, busy, marqueed, animated, invisible, offscreen, "
         L"sizeable, moveable, self voicing, focusable, selectable, linked, traversed, "
         L"multi selectable, extended selectable, protected, has popup";
}

}  // namespace

// The fake and the sink write into one log, so the list checks the interleaving too: each text
// must reach the sink before the next query is made. Collecting all four answers first would yield
// the same texts but fail here.
TEST(Readout, QueriesEachOnceInOrderAndHandsEachTextOnAsItArrives) {
  CallLog log;
  ComPtr<FakeAcc> acc = FakeAcc::Make(L"Кнопка", &log);
  // Answers are keyed by child id, so the ones under 3 are found only if the readout passes that
  // id on instead of CHILDID_SELF.
  acc->State[3] = Val(S_OK, VT_I4, STATE_SYSTEM_FOCUSABLE);
  acc->Role[3] = Val(S_OK, VT_I4, ROLE_SYSTEM_PUSHBUTTON);
  acc->DefaultAction[3] = {S_OK, L"Нажать"};
  Variant child(3);  // the child id goes to every query unchanged

  DescribeAccObject(acc.Get(), child.Get(), [&](const TAccFieldText& f) {
    // The number is the field's enum value: 0 name, 1 state, 2 role, 3 default action.
    log.Add("sink:" + std::to_string(static_cast<int>(f.Field)) + ":" + Utf8(f.Text));
  });
  // The whole log is compared, so a repeated or additional logged query fails as well.
  const std::vector<std::string> expected = {
      "name:Кнопка:3",   "sink:0:Кнопка",
      "state:Кнопка:3",  "sink:1:" + Utf8(StateTextOf(STATE_SYSTEM_FOCUSABLE)),
      "role:Кнопка:3",   "sink:2:" + Utf8(RoleTextOf(ROLE_SYSTEM_PUSHBUTTON)),
      "action:Кнопка:3", "sink:3:Нажать"};
  EXPECT_EQ(log.Calls, expected);
}

TEST(Readout, StateTextFromTheBitTable) {
  const std::wstring unavailable = StateTextOf(STATE_SYSTEM_UNAVAILABLE);
  const std::wstring selected = StateTextOf(STATE_SYSTEM_SELECTED);
  const std::wstring popup = StateTextOf(STATE_SYSTEM_HASPOPUP);
  const std::wstring all = AllStatesText();
  struct Case {
    LONG state;
    std::wstring text;
  };
  // 0x40000002 is 0x40000000 (has popup) plus 0x2 (selected), and the text starts with the lower
  // bit. 0xFFFFFFFF sets all 32 bits, of which 27 are in the table; the other five (0x1000, the
  // three alert bits and 0x80000000) must add neither a text nor a separator.
  const Case cases[] = {
      {0x3, unavailable + L", " + selected},
      {0x0, StateTextOf(0)},  // the normal state has a text of its own
      {0x1000, L""},          // floating is not in the table: not state 0's text
      {0x1C000000, L""},      // nor are the alert bits
      {0x1 | 0x1000 | 0x4000000, unavailable},
      {static_cast<LONG>(0x40000002), selected + L", " + popup},
      {static_cast<LONG>(0xFFFFFFFF), all},
  };
  for (const Case& c : cases) EXPECT_EQ(StateText(c.state), c.text) << std::hex << c.state;
  EXPECT_NE(all.find(StateTextOf(STATE_SYSTEM_MARQUEED)), std::wstring::npos);
}

namespace {
// Texts by bit, with some empty, to see how separators fall.
UINT WINAPI SparseTexts(DWORD bit, LPWSTR buffer, UINT size) {
  // Only 0x1 and 0x4 have a text; 0x2 and 0x8, used below, come back empty.
  const wchar_t* t = bit == 0x1 ? L"A" : bit == 0x4 ? L"C" : L"";
  const UINT n = static_cast<UINT>(wcslen(t));
  // Copies only when the terminator fits too, but the length is returned either way, so a call
  // without a buffer can still learn it.
  if (buffer && size > n) wcscpy(buffer, t);
  return n;
}
}  // namespace

TEST(Readout, EmptyBitTextsStillBringTheirSeparatorOnceTheTextIsNotEmpty) {
  struct Case {
    LONG state;
    const wchar_t* text;
  };
  // The separator depends on the text gathered so far, not on the one being added. For the last
  // row that text grows as "A", "A, " after 0x2, "A, , C" after 0x4 and "A, , C, " after 0x8: bits
  // go in table order, not as written here.
  const Case cases[] = {
      {0x2 | 0x4, L"C"},             // nothing added while the text so far is empty
      {0x1 | 0x2, L"A, "},           // a trailing separator
      {0x1 | 0x2 | 0x4, L"A, , C"},  // two in a row
      {0x1 | 0x2 | 0x8 | 0x4, L"A, , C, "},
  };
  for (const Case& c : cases) EXPECT_EQ(StateText(c.state, SparseTexts), c.text) << c.state;
}

TEST(Readout, RoleAndStateOfOtherTypesUseTheirStringForm) {
  struct Case {
    const char* what;
    FakeValue answer;
    std::wstring text;
  };
  // Only a VT_I4 answered with exactly S_OK is looked up as a role or state; the short integer 0
  // stays "0". The last two rows carry a valid role, so ignoring the result code would show its
  // text instead of the error.
  const Case cases[] = {
      {"a string", Val(S_OK, VT_BSTR, 0, L"моя роль"), L"моя роль"},
      {"empty", Val(S_OK, VT_EMPTY), L""},
      {"a short integer", Val(S_OK, VT_I2), L"0"},
      {"null has no text form", Val(S_OK, VT_NULL), kReadoutErrorText},
      {"S_FALSE", Val(S_FALSE, VT_I4, ROLE_SYSTEM_LINK), kReadoutErrorText},
      {"a failure", Val(E_FAIL, VT_I4, ROLE_SYSTEM_LINK), kReadoutErrorText},
  };
  for (const Case& c : cases) {
    ComPtr<FakeAcc> acc = FakeAcc::Make(L"x");
    // One answer serves both queries, since role and state follow the same rules for these types.
    acc->Role[CHILDID_SELF] = c.answer;
    acc->State[CHILDID_SELF] = c.answer;
    const TAccDescription d = DescribeAccObject(acc.Get(), Self());
    EXPECT_EQ(d.Role, c.text) << "role, " << c.what;
    EXPECT_EQ(d.State, c.text) << "state, " << c.what;
  }
}

TEST(Readout, EachFailedQueryShowsTheErrorTextInItsOwnFieldOnly) {
  struct Case {
    const char* what;
    FakeText name;
    FakeText action;
    // Filled by position below: name, state, role, default action.
    TAccDescription shown;
  };
  const std::wstring button = RoleTextOf(ROLE_SYSTEM_PUSHBUTTON);
  const std::wstring normal = StateTextOf(0);
  // S_OK without a string reads as empty, not as an error. In "both fail" the answers still hold
  // "x" and "y", which must not be shown.
  const Case cases[] = {
      {"all answered", {S_OK, L"Имя"}, {S_OK, L"Нажать"}, {L"Имя", normal, button, L"Нажать"}},
      {"empty name stays empty", {S_OK, L""}, {S_OK, std::nullopt}, {L"", normal, button, L""}},
      {"no name (S_FALSE)",
       {S_FALSE, std::nullopt},
       {S_OK, L"Go"},
       {kReadoutErrorText, normal, button, L"Go"}},
      {"no default action (S_FALSE)",
       {S_OK, L"n"},
       {S_FALSE, std::nullopt},
       {L"n", normal, button, kReadoutErrorText}},
      {"both fail",
       {E_FAIL, L"x"},
       {DISP_E_MEMBERNOTFOUND, L"y"},
       {kReadoutErrorText, normal, button, kReadoutErrorText}},
  };
  for (const Case& c : cases) {
    ComPtr<FakeAcc> acc = FakeAcc::Make(L"x");
    acc->Name[CHILDID_SELF] = c.name;
    acc->DefaultAction[CHILDID_SELF] = c.action;
    // State and role answer properly in every row, so a change in them could only spill over from
    // a failed name or action.
    acc->State[CHILDID_SELF] = Val(S_OK, VT_I4, 0);
    acc->Role[CHILDID_SELF] = Val(S_OK, VT_I4, ROLE_SYSTEM_PUSHBUTTON);
    const TAccDescription d = DescribeAccObject(acc.Get(), Self());
    EXPECT_EQ(d.Name, c.shown.Name) << c.what;
    EXPECT_EQ(d.State, c.shown.State) << c.what;
    EXPECT_EQ(d.Role, c.shown.Role) << c.what;
    EXPECT_EQ(d.DefAction, c.shown.DefAction) << c.what;
  }
}

TEST(Readout, HandsOnTheRawStateAndRoleOnlyWhenAnswered) {
  ComPtr<FakeAcc> acc = FakeAcc::Make(L"x");
  acc->State[CHILDID_SELF] = Val(S_OK, VT_I4, 0x12);
  // Counted outside the callback, because checks inside it would pass unnoticed if it were never
  // called for that field.
  int raw = 0, missing = 0;
  DescribeAccObject(acc.Get(), Self(), [&](const TAccFieldText& f) {
    if (f.Field == TAccField::State) {
      // Leaves only the callback on failure, which is enough to keep the next line from
      // dereferencing null.
      ASSERT_NE(f.Raw, nullptr);
      EXPECT_EQ(f.Raw->lVal, 0x12);
      ++raw;
    }
    if (f.Field == TAccField::Role) missing += f.Raw == nullptr;  // E_FAIL by default
  });
  EXPECT_EQ(raw, 1);
  EXPECT_EQ(missing, 1);
}

TEST(Readout, AStateOrRoleArrivingAsAnObjectIsReleasedAndShownAsAnError) {
  // Its string form asks the object for its value, which the fake does not give.
  ComPtr<FakeAcc> acc = FakeAcc::Make(L"x");
  ComPtr<FakeAcc> inner = FakeAcc::Make(L"inner");
  // Taken before any query, as the level the count must return to.
  const ULONG before = inner->Refs();
  FakeValue asObject;
  asObject.Fill = [&](VARIANT& v) {
    v.vt = VT_DISPATCH;
    v.pdispVal = static_cast<IAccessible*>(inner.Get());
    // By COM's rules an object handed out in a VARIANT carries a reference that the receiver must
    // release. State and role each take one here, so two have to be given back.
    inner->AddRef();
  };
  acc->State[CHILDID_SELF] = asObject;
  acc->Role[CHILDID_SELF] = asObject;
  const TAccDescription d = DescribeAccObject(acc.Get(), Self());
  EXPECT_EQ(d.State, kReadoutErrorText);
  EXPECT_EQ(d.Role, kReadoutErrorText);
  // Equality catches both directions: a higher count is a leak, a lower one a release too many.
  EXPECT_EQ(inner->Refs(), before);
}
