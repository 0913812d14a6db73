// The window's commands while a walk of a large tree runs, each arriving through the walk's
// own message pump: a second "Получить данные", a finder drag with real mouse input, and the
// three ways of closing the window.
#include "formrig.h"
#include "recordcount.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 60, kElements = 49;  // 3,000 nodes, 61 pumps

class Reentrancy : public RigTest {
public:  // the commands below work the fixture too
  using RigTest::form;
  using RigTest::Pen;
  void SetUp() override {
    RigTest::SetUp();
    server.emplace(tree.Root.Get(), RECT{100, 100, 400, 300});
    form.SetFinderWindow(server->Hwnd());  // as a drag over it leaves it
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

// A command that reaches the form through the pump of a running walk.
class TDuringWalk {
public:
  virtual ~TDuringWalk() = default;
  // Queues the command at pumps of the coming walk.
  virtual void Queue(Reentrancy& t) = 0;
  // What it must have done once that walk has ended.
  virtual void Check(Reentrancy& t) = 0;
};

// "Получить данные" again, posted and by Enter, the default button's key: ignored.
class TSecondGetData : public TDuringWalk {
public:
  void Queue(Reentrancy& t) override {
    asked_ = t.server->GetObjectCalls();
    t.AtCount(40, [this, &t] {
      walking_ = t.form.Walking();
      PostMessageW(t.form.Handle(), WM_COMMAND, MAKEWPARAM(idBGetData, BN_CLICKED),
                   reinterpret_cast<LPARAM>(t.form.BGetData));
      Key(VK_RETURN, false);
      Key(VK_RETURN, true);
    });
  }
  void Check(Reentrancy& t) override {
    EXPECT_TRUE(walking_);
    EXPECT_GE(t.form.GetData, 3);  // the first walk, this one, and at least the one posted
    EXPECT_EQ(t.server->GetObjectCalls(), asked_ + 1);
  }

private:
  int asked_ = 0;
  bool walking_ = false;
};

// A whole finder drag by real mouse input onto another window: it runs.
class TFinderDrag : public TDuringWalk {
public:
  void Queue(Reentrancy& t) override {
    otherRoot_ = FakeAcc::Make(L"другое окно");
    otherRoot_->Name[CHILDID_SELF] = {S_OK, L"Кнопка другого окна"};
    other_.emplace(otherRoot_.Get(), RECT{900, 40, 1200, 240}, L"DirectUIHWND", true);
    refs_ = FakeCensus::Snapshot();
    held_ = otherRoot_->Refs();
    // Press, move over the other window, release: each step handled at a later pump.
    t.AtCount(10, [&t] { MouseMoveTo(t.Pen()); });
    t.AtCount(20, [] { MouseButton(MOUSEEVENTF_LEFTDOWN); });
    t.AtCount(30, [] { MouseMoveTo(kOver); });
    t.AtCount(40, [] { MouseMoveTo({kOver.x + 2, kOver.y}); });
    t.AtCount(50, [] { MouseButton(MOUSEEVENTF_LEFTUP); });
  }
  void Check(Reentrancy& t) override {
    TRigForm& form = t.form;
    // The whole drag ran inside the walk.
    EXPECT_EQ(form.Downs, 1);
    EXPECT_GE(form.Moves, 1);
    EXPECT_EQ(form.Ups, 1);
    EXPECT_FALSE(form.Finder().FDragging);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(form.Finder().FWnd, other_->Hwnd());
    EXPECT_EQ(TextOf(form.EdText), L"Кнопка другого окна");
    EXPECT_EQ(TextOf(form.EdCName), L"DirectUIHWND");
    // The walked tree's references are all back; the other window's object is held as FAcc.
    std::vector<std::string> changed = FakeCensus::Changed(refs_);
    EXPECT_EQ(changed, std::vector<std::string>{"другое окно: " + std::to_string(held_) + " -> " +
                                                std::to_string(held_ + 1)});
    // The next walk is of the window the drag found.
    const int asked = other_->GetObjectCalls();
    SendMessageW(form.BGetData, BM_CLICK, 0, 0);
    EXPECT_EQ(TreeView_GetCount(form.Tree), 0u);
    EXPECT_EQ(other_->GetObjectCalls(), asked + 1);
  }

private:
  static constexpr POINT kOver = {1050, 140};
  ComPtr<FakeAcc> otherRoot_;
  std::optional<AccServerWindow> other_;
  std::map<FakeAcc*, ULONG> refs_;
  ULONG held_ = 0;
};

struct TDuringCase {
  const char* Name;
  std::function<std::unique_ptr<TDuringWalk>()> Make;
};

class CommandDuringWalk : public Reentrancy, public testing::WithParamInterface<TDuringCase> {};

}  // namespace

TEST_P(CommandDuringWalk, RunsAndLeavesTheTreeAsAnUndisturbedWalkMakesIt) {
  const std::unique_ptr<TDuringWalk> command = GetParam().Make();
  const std::vector<TShownNode> undisturbed = Walk();
  ASSERT_EQ(undisturbed.size(), static_cast<std::size_t>(tree.Nodes));
  command->Queue(*this);
  EXPECT_EQ(Walk(), undisturbed);
  EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
  EXPECT_EQ(LiveRecords(), tree.Nodes);
  command->Check(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandDuringWalk,
    testing::Values(TDuringCase{"SecondGetData", [] { return std::make_unique<TSecondGetData>(); }},
                    TDuringCase{"FinderDrag", [] { return std::make_unique<TFinderDrag>(); }}),
    [](const testing::TestParamInfo<TDuringCase>& info) { return std::string(info.param.Name); });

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
