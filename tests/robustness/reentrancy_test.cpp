// The window's commands while a walk of a large tree runs, each arriving through the walk's
// own message pump: a second "Получить данные", a finder drag with real mouse input, and the
// three ways of closing the window.
#include "formrig.h"
#include "recordcount.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 60, kElements = 49;  // 3,000 nodes, 61 pumps

class Reentrancy : public RigTest {
protected:
  void SetUp() override {
    RigTest::SetUp();
    server.emplace(tree.Root.Get(), RECT{100, 100, 400, 300});
    form.FWnd = server->Hwnd();  // as a drag over it leaves it
  }
  void TearDown() override {
    tree.Observe(nullptr);
    RigTest::TearDown();
    server.reset();
  }
  // Runs action just before the pump that follows the n-th child count asked, counted
  // over the whole tree; each pump handles what the action queued.
  void AtCount(int n, std::function<void()> action) {
    actions.push_back({n, std::move(action)});
    tree.Observe([this](const char* method, const VARIANT*) {
      if (std::string(method) != "count") return;
      ++counts;
      for (auto& a : actions)
        if (a.first == counts) a.second();
    });
  }
  std::vector<TShownNode> Walk() {
    SendMessageW(form.BGetData, BM_CLICK, 0, 0);
    return Shown(form.Tree);
  }

  TBigTree tree{kObjects, kElements};
  std::optional<AccServerWindow> server;
  int counts = 0;
  std::vector<std::pair<int, std::function<void()>>> actions;
};

}  // namespace

TEST_F(Reentrancy, ASecondGetDataDuringTheWalkIsIgnored) {
  const std::vector<TShownNode> undisturbed = Walk();
  ASSERT_EQ(undisturbed.size(), static_cast<std::size_t>(tree.Nodes));
  const int asked = server->GetObjectCalls();
  bool walking = false;
  AtCount(40, [&] {
    walking = form.Walking();
    PostMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(idBGetData, BN_CLICKED),
                 reinterpret_cast<LPARAM>(form.BGetData));
    // And Enter, the default button's key.
    Key(VK_RETURN, false);
    Key(VK_RETURN, true);
  });
  EXPECT_EQ(Walk(), undisturbed);
  EXPECT_TRUE(walking);
  EXPECT_GE(form.GetData, 3);  // the first walk, this one, and at least the one posted
  EXPECT_EQ(server->GetObjectCalls(), asked + 1);
  EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
  EXPECT_EQ(LiveRecords(), tree.Nodes);
}

TEST_F(Reentrancy, AFinderDragDuringTheWalkRunsAndLeavesTheWalkAlone) {
  ComPtr<FakeAcc> otherRoot = FakeAcc::Make(L"другое окно");
  otherRoot->Name[CHILDID_SELF] = {S_OK, L"Кнопка другого окна"};
  AccServerWindow other(otherRoot.Get(), {900, 40, 1200, 240}, L"DirectUIHWND", true);
  const POINT over = {1050, 140};

  const std::vector<TShownNode> undisturbed = Walk();
  const auto refs = FakeCensus::Snapshot();
  const ULONG held = otherRoot->Refs();
  // Press, move over the other window, release: each step handled at a later pump.
  AtCount(10, [&] { MouseMoveTo(Pen()); });
  AtCount(20, [&] { MouseButton(MOUSEEVENTF_LEFTDOWN); });
  AtCount(30, [&] { MouseMoveTo(over); });
  AtCount(40, [&] { MouseMoveTo({over.x + 2, over.y}); });
  AtCount(50, [&] { MouseButton(MOUSEEVENTF_LEFTUP); });
  EXPECT_EQ(Walk(), undisturbed);
  // The whole drag ran inside the walk.
  EXPECT_EQ(form.Downs, 1);
  EXPECT_GE(form.Moves, 1);
  EXPECT_EQ(form.Ups, 1);
  EXPECT_FALSE(form.FDragging);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(form.FWnd, other.Hwnd());
  EXPECT_EQ(TextOf(form.EdText), L"Кнопка другого окна");
  EXPECT_EQ(TextOf(form.EdCName), L"DirectUIHWND");
  EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
  // The walked tree's references are all back; the other window's object is held as FAcc.
  std::vector<std::string> changed = FakeCensus::Changed(refs);
  EXPECT_EQ(changed, std::vector<std::string>{"другое окно: " + std::to_string(held) + " -> " +
                                              std::to_string(held + 1)});
  EXPECT_EQ(LiveRecords(), tree.Nodes);
  // The next walk is of the window the drag found.
  const int asked = other.GetObjectCalls();
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  EXPECT_EQ(TreeView_GetCount(form.Tree), 0u);
  EXPECT_EQ(other.GetObjectCalls(), asked + 1);
}

namespace {

struct TCloseCase {
  const char* Name;
  std::function<void(TForm1&)> Close;
};

class Closing : public Reentrancy, public testing::WithParamInterface<TCloseCase> {};

}  // namespace

TEST_P(Closing, StopsTheWalkAtItsNextPumpThenClosesWithNothingTouchedAfter) {
  const long records = LiveRecords();
  const auto refs = FakeCensus::Snapshot();
  int late = 0, afterClose = 0;
  bool closing = false;
  tree.Observe([&](const char* method, const VARIANT*) {
    if (form.ComEnded) ++late;
    if (closing && std::string(method) != "count") ++afterClose;
    if (std::string(method) == "count" && ++counts == 30) {
      closing = true;
      GetParam().Close(form);
    }
  });
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  // Stopped at the pump right after the close arrived: no object asked for anything more.
  EXPECT_EQ(afterClose, 0);
  EXPECT_FALSE(form.Walking());
  EXPECT_NE(TextOf(form.Handle()), L"Готово!");
  // Closed by the walk's own end, not beneath it.
  ASSERT_NE(form.Handle(), nullptr);
  Pump(form);
  EXPECT_EQ(form.Handle(), nullptr);
  EXPECT_TRUE(form.ComEnded);
  EXPECT_EQ(late, 0);
  EXPECT_EQ(form.TreeView().Count(), 0u);
  EXPECT_EQ(LiveRecords(), records);
  EXPECT_EQ(FakeCensus::Changed(refs), std::vector<std::string>{});
  EXPECT_TRUE(MessageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Closing,
    testing::Values(
        TCloseCase{"WmClose", [](TForm1& f) { PostMessageW(f.Handle(), WM_CLOSE, 0, 0); }},
        TCloseCase{"BClose",
                   [](TForm1& f) {
                     PostMessageW(f.Handle(), WM_COMMAND, MAKEWPARAM(idBClose, BN_CLICKED),
                                  reinterpret_cast<LPARAM>(f.BClose));
                   }},
        TCloseCase{"SystemMenu",
                   [](TForm1& f) { PostMessageW(f.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }}),
    [](const testing::TestParamInfo<TCloseCase>& info) { return std::string(info.param.Name); });
