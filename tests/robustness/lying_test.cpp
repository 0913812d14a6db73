// A target that lies about one object's child count: accfixture answers a count no list
// holds for the grouping at 1.2 (with S_OK), then fails its enumerator or lists its real
// entries, while the real TForm1 walks it. That object keeps its node and loses only its
// children; every node after it is there, no box, the caption says "Готово!", and the walk
// holds no more than the largest array it accepts, and gives that back.
#include "fixtureprocess.h"
#include "formrig.h"
#include "recordcount.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

const std::wstring kFixtureDir = WinePath(ACCFIXTURE_DIR);

// The fixture's tree as the walk shows it with 1.2 ("|Пустое имя|") lying: its one element
// "Вложенный элемент" is gone, and nothing else.
std::vector<TServedNode> ShownWithALiar() {
  std::vector<TServedNode> nodes = FixtureTreeShown();
  nodes.erase(nodes.begin() + 3);
  return nodes;
}
const std::vector<TServedNode> kServed = ShownWithALiar();

// The test process's memory at each AccessibleChildren the walk makes: by then its array of
// entries has been made, so the highest of them is the walk's own peak.
SIZE_T g_peak = 0;
void* g_accessibleChildren = nullptr;
HRESULT WINAPI SampledAccessibleChildren(IAccessible* acc, LONG start, LONG count, VARIANT* out,
                                         LONG* obtained) {
  g_peak = std::max(g_peak, PrivateBytes());
  return reinterpret_cast<decltype(&AccessibleChildren)>(g_accessibleChildren)(acc, start, count,
                                                                               out, obtained);
}

// The log's lines for one member and object path ("Next 1.2 1048576" gives "1048576").
std::vector<std::string> Logged(const std::string& log, const std::string& member,
                                const std::string& path) {
  std::vector<std::string> details;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::string head = member + ' ' + path + ' ';
    if (line.compare(0, head.size(), head) == 0) details.push_back(line.substr(head.size()));
  }
  return details;
}

class Lying : public RigTest {
protected:
  // Clicks "Получить данные" as a user does, with the walk's memory watched.
  void Walk(SIZE_T& peak) {
    g_peak = 0;
    TImportHook hook("oleacc.dll", "AccessibleChildren",
                     reinterpret_cast<void*>(&SampledAccessibleChildren));
    ASSERT_TRUE(hook.Installed());
    g_accessibleChildren = hook.Original();
    SendMessageW(form.BGetData, BM_CLICK, 0, 0);
    peak = g_peak;
  }
};

}  // namespace

TEST_F(Lying, ALyingCountCostsThatObjectItsChildrenAndNothingElse) {
  struct Case {
    const char* What;
    LONG Count;
    const wchar_t* Enumerator;
    bool Tried;  // the count is within the limit, so the enumerator is asked for that many
  };
  const Case cases[] = {
      {"2^31-1", 0x7FFFFFFF, L"fail", false},
      {"2^30", LONG(1) << 30, L"fail", false},
      {"just over the limit", kMaxAccChildren + 1, L"fail", false},
      // Fewer entries than asked (S_FALSE): no children either, but after a real try.
      {"at the limit, its real entries listed", kMaxAccChildren, L"list", true},
      {"negative", -1, L"fail", false},
  };
  const SIZE_T limitArray = static_cast<SIZE_T>(kMaxAccChildren) * sizeof(VARIANT);
  // Beyond that array: the walk's own nodes, records and proxies, and the heap's drift.
  constexpr SIZE_T kSlack = 4 * 1024 * 1024;
  const long records = LiveRecords();
  const std::wstring logPath = TempFile(L"accfixture-lying-");

  // The first walk across processes loads what every later one reuses.
  {
    TFixtureProcess honest(L"--pos 0,0", kFixtureDir);
    ASSERT_NE(honest.Window(), nullptr);
    form.SetFinderWindow(honest.Window());
    SendMessageW(form.BGetData, BM_CLICK, 0, 0);
    ASSERT_EQ(Shown(form.Tree).size(), std::size(kServed) + 1);
  }

  auto mb = [](SIZE_T bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    DeleteFileW(logPath.c_str());
    TFixtureProcess fixture(L"--pos 0,0 --log \"" + logPath + L"\" --lying-count 1.2:" +
                                std::to_wstring(c.Count) + L":" + c.Enumerator,
                            kFixtureDir);
    ASSERT_NE(fixture.Window(), nullptr);
    form.SetFinderWindow(fixture.Window());  // as a drag leaves it
    SetWindowTextW(form.Handle(), L"");
    const SIZE_T before = PrivateBytes();
    SIZE_T peak = 0;
    Walk(peak);
    const SIZE_T after = PrivateBytes();

    EXPECT_EQ(TextOf(form.Handle()), L"Готово!");
    EXPECT_FALSE(form.Walking());
    EXPECT_TRUE(MessageBoxes().empty());
    const std::vector<TShownNode> got = Shown(form.Tree);
    ASSERT_EQ(got.size(), std::size(kServed));
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Depth, kServed[i].Depth) << "node " << i;
      EXPECT_EQ(got[i].Text, kServed[i].Text) << "node " << i;
      EXPECT_EQ(got[i].HasRect, kServed[i].HasRect) << "node " << i;
    }
    EXPECT_EQ(LiveRecords() - records,
              std::count_if(got.begin(), got.end(), [](const TShownNode& n) { return n.HasRect; }));

    // The liar was asked, and its enumerator only where the count was one to try.
    const std::string log = ReadAll(logPath);
    EXPECT_FALSE(Logged(log, "get_accChildCount", "1.2").empty());
    const std::vector<std::string> asked = Logged(log, "Next", "1.2");
    if (c.Tried)
      EXPECT_EQ(asked, std::vector<std::string>{std::to_string(c.Count)});
    else
      EXPECT_EQ(asked, std::vector<std::string>{});
    EXPECT_TRUE(fixture.Running());

    const SIZE_T grew = peak > before ? peak - before : 0;
    const SIZE_T kept = after > before ? after - before : 0;
    EXPECT_LT(grew, limitArray + kSlack);
    EXPECT_LT(kept, kSlack);
    std::printf(
        "figures: lying count %s (%ld): memory %.2f MB before, +%.2f MB at the walk's "
        "peak, +%.2f MB after (the limit's array: %.2f MB)\n",
        c.What, static_cast<long>(c.Count), mb(before), mb(grew), mb(kept), mb(limitArray));
    std::fflush(stdout);
  }
  DeleteFileW(logPath.c_str());
  DestroyWindow(form.Handle());
  EXPECT_EQ(LiveRecords(), records);
}
