// The owners release or restore exactly what they hold, on every path.
#include "fakeacc.h"

#include <gtest/gtest.h>

TEST(Owners, BstrFreesAndReadsNullAsEmpty) {
  Bstr empty;
  EXPECT_TRUE(empty.IsNull());
  EXPECT_EQ(empty.View(), L"");

  Bstr a(SysAllocStringLen(L"a\0b", 3));
  EXPECT_EQ(a.View().size(), 3u);  // embedded NUL kept: SysStringLen, not wcslen
  Bstr b(std::move(a));
  EXPECT_TRUE(a.IsNull());
  EXPECT_EQ(b.Str(), std::wstring(L"a\0b", 3));
  *b.Out() = SysAllocString(L"x");  // Out frees what was held before handing out the slot
  EXPECT_EQ(b.Str(), L"x");
}

TEST(Owners, VariantClearsItsReferenceOnEveryExit) {
  ComPtr<FakeAcc> fake = FakeAcc::Make(L"held");
  const ULONG before = fake->Refs();
  {
    Variant v;
    v.Ref().vt = VT_DISPATCH;
    v.Ref().pdispVal = static_cast<IAccessible*>(fake.Get());
    fake->AddRef();
    Variant moved(std::move(v));
    EXPECT_EQ(v.Type(), VT_EMPTY);
    EXPECT_EQ(fake->Refs(), before + 1);
    moved.Out();  // reuse clears first
    EXPECT_EQ(fake->Refs(), before);
    moved.Ref().vt = VT_UNKNOWN;
    moved.Ref().punkVal = static_cast<IAccessible*>(fake.Get());
    fake->AddRef();
  }
  EXPECT_EQ(fake->Refs(), before);
}

TEST(Owners, VariantArrayClearsEverySlot) {
  ComPtr<FakeAcc> fake = FakeAcc::Make(L"slot");
  const ULONG before = fake->Refs();
  {
    VariantArray a(3);
    for (std::size_t i = 0; i < a.Size(); ++i) {
      EXPECT_EQ(a[i].vt, VT_EMPTY);
      a[i].vt = VT_DISPATCH;
      a[i].pdispVal = static_cast<IAccessible*>(fake.Get());
      fake->AddRef();
    }
    EXPECT_EQ(fake->Refs(), before + 3);
  }
  EXPECT_EQ(fake->Refs(), before);
  VariantArray none(0);  // AccessibleChildren is called with a count of 0 too
  EXPECT_EQ(none.Size(), 0u);
}

TEST(Owners, ComInitBalancesOnlyWhatItStarted) {
  // Inside an apartment a second CoInitialize answers S_FALSE and still needs its pair;
  // after both owners are gone, the thread is back in the caller's apartment.
  ComInit outer;
  { ComInit inner; }
  ComPtr<IUnknown> probe;
  EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                             IID_PPV_ARGS(&probe)),
            S_OK);
}

namespace {
std::vector<std::pair<DWORD, UINT>> g_calls;
std::wstring g_text;
UINT WINAPI ScriptedText(DWORD value, LPWSTR buffer, UINT size) {
  g_calls.push_back({value, size});
  if (!buffer) return static_cast<UINT>(g_text.size());
  const UINT n = std::min<UINT>(size - 1, static_cast<UINT>(g_text.size()));
  std::copy_n(g_text.data(), n, buffer);
  buffer[n] = L'\0';
  return n;
}
}  // namespace

TEST(PlatformText, AsksLengthThenFillsLengthPlusOne) {
  g_calls.clear();
  g_text = L"кнопка";
  EXPECT_EQ(FetchPlatformText(ScriptedText, 43), L"кнопка");
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0], (std::pair<DWORD, UINT>{43, 0}));
  EXPECT_EQ(g_calls[1], (std::pair<DWORD, UINT>{43, 7}));

  g_calls.clear();
  g_text.clear();  // no text for this value: one call, empty result
  EXPECT_EQ(FetchPlatformText(ScriptedText, 9999), L"");
  EXPECT_EQ(g_calls.size(), 1u);
}

TEST(PlatformText, MatchesThePlatformRoleAndStateTexts) {
  wchar_t buf[256];
  for (DWORD role : {ROLE_SYSTEM_PUSHBUTTON, ROLE_SYSTEM_LIST, ROLE_SYSTEM_LINK}) {
    const UINT n = GetRoleTextW(role, buf, 256);
    EXPECT_EQ(FetchPlatformText(GetRoleTextW, role), std::wstring(buf, n));
  }
  const UINT n = GetStateTextW(STATE_SYSTEM_FOCUSABLE, buf, 256);
  EXPECT_EQ(FetchPlatformText(GetStateTextW, STATE_SYSTEM_FOCUSABLE), std::wstring(buf, n));
}
