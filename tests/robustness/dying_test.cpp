// A target that dies: accfixture ends itself after N member calls while the real TForm1
// walks it or reads it out under the finder, and the window goes on with other targets.
#include "fixtureprocess.h"
#include "formrig.h"
#include "recordcount.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace {

const std::wstring kFixtureDir = WinePath(ACCFIXTURE_DIR);

const std::vector<TServedNode>& kServed = FixtureTreeShown();
const std::size_t kServedCount = kServed.size();

// What the edits show, in the readout's order.
using TReadout = std::array<std::wstring, 4>;

class Dying : public RigTest {
protected:
  // A drag to the fixture's "Применить" button shows what the fixture serves there.
  void ExpectDragReadsOut(const TFixtureProcess& fixture) {
    PressOn(form, Pen());
    MoveTo(form, fixture.Screen(80, 55));
    EXPECT_EQ(form.Finder().FWnd, fixture.Window());
    EXPECT_EQ(TextOf(form.EdCName), L"DirectUIHWND");
    EXPECT_EQ(TextOf(form.EdText), L"Применить");
    EXPECT_EQ(TextOf(form.EdRole), PlatformRoleText(ROLE_SYSTEM_PUSHBUTTON));
    EXPECT_EQ(TextOf(form.EdDefAction), L"Нажать");
    Release(form);
  }
};

}  // namespace

TEST_F(Dying, ATargetThatDiesMidWalkLeavesTheNodesSoFarAndTheWindowGoesOn) {
  const long records = LiveRecords();
  for (int calls : {0, 9, 30, 60}) {
    SCOPED_TRACE(testing::Message() << "--exit-after " << calls);
    TFixtureProcess fixture(L"--pos 0,0 --exit-after " + std::to_wstring(calls), kFixtureDir);
    ASSERT_NE(fixture.Window(), nullptr);
    // As a drag leaves it; a drag of our own would spend the fixture's calls.
    form.SetFinderWindow(fixture.Window());
    SetWindowTextW(form.Handle(), L"");
    SendMessageW(form.BGetData, BM_CLICK, 0, 0);
    EXPECT_TRUE(fixture.WaitExit(5000));
    EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
    EXPECT_FALSE(form.Walking());
    EXPECT_TRUE(MessageBoxes().empty());  // the client object came before the end

    // As served up to the end, then entries listed before it as failures without records.
    const std::vector<TShownNode> got = Shown(form.Tree);
    EXPECT_LE(got.size(), kServedCount);
    std::size_t intact = 0;
    while (intact < got.size() && got[intact].Text == kServed[intact].Text &&
           got[intact].Depth == kServed[intact].Depth &&
           got[intact].HasRect == kServed[intact].HasRect)
      ++intact;
    for (std::size_t i = intact; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Text, L"|Не удалось получить имя|") << "node " << i;
      EXPECT_FALSE(got[i].HasRect) << "node " << i;
    }
    EXPECT_LT(intact, kServedCount);
    if (calls >= 30) {
      EXPECT_GT(intact, 0u);
    }
    EXPECT_EQ(static_cast<std::size_t>(LiveRecords() - records),
              static_cast<std::size_t>(std::count_if(
                  got.begin(), got.end(), [](const TShownNode& n) { return n.HasRect; })));
  }

  // Another target afterwards: the drag and the walk work as ever.
  TFixtureProcess other(L"--pos 760,0", kFixtureDir);
  ASSERT_NE(other.Window(), nullptr);
  ExpectDragReadsOut(other);
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
  const std::vector<TShownNode> got = Shown(form.Tree);
  ASSERT_EQ(got.size(), kServedCount);
  for (std::size_t i = 0; i < kServedCount; ++i) EXPECT_EQ(got[i].Text, kServed[i].Text) << i;
  EXPECT_TRUE(MessageBoxes().empty());
  EXPECT_TRUE(other.Running());
  DestroyWindow(form.Handle());
  EXPECT_EQ(LiveRecords(), records);
}

// The fixture answers three hit tests (client, panel, button) on the way to the button, then
// the readout's four queries: exiting after 3 to 6 calls ends it before each of them.
TEST_F(Dying, ATargetThatDiesDuringTheReadoutShowsErrorsAndTheNextMoveWorks) {
  const TReadout served = {L"Применить", PlatformStateText(STATE_SYSTEM_FOCUSABLE),
                           PlatformRoleText(ROLE_SYSTEM_PUSHBUTTON), L"Нажать"};
  TFixtureProcess other(L"--pos 760,0", kFixtureDir);
  ASSERT_NE(other.Window(), nullptr);
  for (int calls = 3; calls <= 6; ++calls) {
    SCOPED_TRACE(testing::Message() << "--exit-after " << calls);
    TFixtureProcess fixture(L"--pos 0,0 --exit-after " + std::to_wstring(calls), kFixtureDir);
    ASSERT_NE(fixture.Window(), nullptr);
    for (HWND edit : {form.EdText, form.EdStat, form.EdRole, form.EdDefAction})
      SetWindowTextW(edit, L"старое");
    // What the first move over the fixture left in the edits.
    std::optional<TReadout> first;
    form.AfterMove = [&] {
      if (!first && form.Finder().FWnd == fixture.Window())
        first = TReadout{TextOf(form.EdText), TextOf(form.EdStat), TextOf(form.EdRole),
                         TextOf(form.EdDefAction)};
    };
    PressOn(form, Pen());
    MoveTo(form, fixture.Screen(80, 55));
    EXPECT_TRUE(fixture.WaitExit(5000));
    ASSERT_TRUE(first.has_value());
    const std::size_t answered = static_cast<std::size_t>(calls - 3);
    for (std::size_t i = 0; i < served.size(); ++i)
      EXPECT_EQ((*first)[i], i < answered ? served[i] : L"|Ошибка|") << "field " << i;
    form.AfterMove = nullptr;

    // The same drag goes on over another window, then ends as ever.
    MoveTo(form, other.Screen(80, 55));
    EXPECT_EQ(form.Finder().FWnd, other.Window());
    EXPECT_EQ(TextOf(form.EdText), served[0]);
    EXPECT_EQ(TextOf(form.EdStat), served[1]);
    EXPECT_EQ(TextOf(form.EdRole), served[2]);
    EXPECT_EQ(TextOf(form.EdDefAction), served[3]);
    Release(form);
    EXPECT_FALSE(form.Finder().FDragging);
    EXPECT_TRUE(IsWindowVisible(form.ImWnd));
  }
  EXPECT_TRUE(MessageBoxes().empty());
  EXPECT_TRUE(other.Running());
}
