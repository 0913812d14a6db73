// What the window shows of a text too long for its controls: cut on a code point boundary
// with "…", in the edits and the tree view's nodes, while the tree in memory keeps it whole.
#include "textcut.h"
#include "accserver.h"
#include "fakeacc.h"
#include "memtree.h"
#include "treectl.h"

#include <gtest/gtest.h>

namespace {

std::wstring Units(std::size_t n, wchar_t c = L'я') { return std::wstring(n, c); }
const std::wstring kPair = L"\U0001D11E";  // two units

}  // namespace

TEST(ShownText, CutsPastTheLimitOnACodePointBoundary) {
  constexpr std::size_t kMax = kMaxShownText;
  struct TCase {
    const char* Name;
    std::wstring Text;
    std::wstring Shown;
  } cases[] = {
      {"empty", L"", L""},
      {"short", L"Применить \U0001D11E", L"Применить \U0001D11E"},
      {"at the limit", Units(kMax), Units(kMax)},
      {"one past", Units(kMax + 1), Units(kMax - 1) + kCutMark},
      {"a pair across the cut", Units(kMax - 2) + kPair + Units(10), Units(kMax - 2) + kCutMark},
      {"a pair just before the cut", Units(kMax - 3) + kPair + Units(10),
       Units(kMax - 3) + kPair + kCutMark},
      {"a lone high half stays what it was", Units(kMax - 2) + L"\xD834" + Units(10),
       Units(kMax - 2) + L"\xD834" + kCutMark},
      {"megabytes", Units(8 * 1024 * 1024, L'x'), Units(kMax - 1, L'x') + kCutMark},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::wstring shown = ShownText(c.Text);
    EXPECT_LE(shown.size(), kMax);
    EXPECT_TRUE(shown == c.Shown) << "length " << shown.size() << ", expected " << c.Shown.size();
  }
}

// The walk hands every node its whole name; only the tree view's control gets it cut.
TEST(ShownText, TreeViewNodesAreCutTheTreeInMemoryKeepsTheWholeName) {
  const std::wstring huge = Units(kMaxShownText - 2) + kPair + Units(50000);
  ComPtr<FakeAcc> root = FakeAcc::Make(L"root");
  root->AddElement(1, huge);
  AccServerWindow server(root.Get());
  TDesktopWalkHost host;

  TMemTree memory;
  BuildAccTree(server.Hwnd(), &memory, host);
  ASSERT_EQ(memory.Nodes().size(), 1u);
  EXPECT_TRUE(memory.Nodes()[0].Text == huge);

  const HWND control = CreateWindowExW(0, WC_TREEVIEWW, L"", WS_POPUP, 0, 0, 200, 200, nullptr,
                                       nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(control, nullptr);
  {
    TTreeViewControl view(control);
    BuildAccTree(server.Hwnd(), &view, host);
    std::wstring text(kMaxShownText + 100, L'\0');
    TVITEMW item = {};
    item.mask = TVIF_TEXT | TVIF_HANDLE;
    item.hItem = TreeView_GetRoot(control);
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(text.size());
    ASSERT_TRUE(TreeView_GetItem(control, &item));
    text.resize(wcslen(text.c_str()));
    EXPECT_TRUE(text == Units(kMaxShownText - 2) + kCutMark) << "length " << text.size();
    ClearAccTree(view);
  }
  DestroyWindow(control);
}
