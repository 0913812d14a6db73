// Resources over time: 500 rebuilds of a 1,000-node tree and a run of highlights on the real
// window leave the process's GDI objects, kernel handles and private memory where they were.
//
// A highlight blinks for 600 ms and more under Wine; ACCINSPECT_HIGHLIGHTS=N runs another count
// (a longer soak).
#include "formrig.h"
#include "recordcount.h"

#include <cstdio>

namespace {

constexpr int kRebuilds = 500;
// GDI objects and handles must come back exactly (+0), so one object kept by any highlight
// already fails; ten make a leak of one per highlight +10, and one that only some highlights
// leave (every other, every fifth) still +2 or more. What a highlight takes is its pen and the
// screen DC, both counted here; it allocates no heap that grows, so more add only time.
const int kHighlights = EnvNumber("ACCINSPECT_HIGHLIGHTS", 10);
// A leak of one record or one name per node and rebuild would be 8 MB or more over the run;
// the heap's own drift after warming up stays well under this. The rebuilds get on top of it
// what the test's own server costs: under Wine each client object served within one process
// (LresultFromObject and back) keeps about 1 KB that no release gives back, measured here
// as the server's share; across processes the inspector keeps nothing of it.
constexpr SIZE_T kMemoryNoise = 1024 * 1024;

struct TCounts {
  DWORD Gdi, Handles;
  SIZE_T Private;
};

TCounts Measure() { return {GdiObjects(), KernelHandles(), PrivateBytes()}; }

class Resources : public RigTest {};

}  // namespace

TEST_F(Resources, RebuildsAndHighlightsGiveEverythingBack) {
  TBigTree tree(20, 49);  // 1,000 nodes
  AccServerWindow server(tree.Root.Get(), {100, 100, 400, 300});
  form.SetFinderWindow(server.Hwnd());
  const auto refs = FakeCensus::Snapshot();
  auto rebuild = [&] {
    SendMessageW(form.BGetData, BM_CLICK, 0, 0);
    Pump(form, 0);  // the repaint the rebuild asked for
  };
  auto highlight = [&] {
    TreeView_SelectItem(form.Tree, TreeView_GetRoot(form.Tree));
    SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(idN1, 0), 0);
  };
  // Caches fill once: the tree view's first items, the screen DC, the heap's first blocks.
  for (int i = 0; i < 10; ++i) rebuild();
  highlight();
  Pump(form, 50);

  // The server's share: the client objects of the rebuilds, asked for alone.
  const SIZE_T beforeShare = PrivateBytes();
  for (int i = 0; i < kRebuilds; ++i) {
    ComPtr<IAccessible> client;
    AccessibleObjectFromWindow(server.Hwnd(), static_cast<DWORD>(OBJID_CLIENT),
                               __uuidof(IAccessible),
                               reinterpret_cast<void**>(client.GetAddressOf()));
  }
  const SIZE_T share = PrivateBytes() - beforeShare;
  const TCounts start = Measure();

  const DWORD t0 = GetTickCount();
  for (int i = 0; i < kRebuilds; ++i) rebuild();
  const DWORD rebuildMs = GetTickCount() - t0;
  ASSERT_EQ(TreeView_GetCount(form.Tree), static_cast<UINT>(tree.Nodes));
  EXPECT_EQ(LiveRecords(), tree.Nodes);
  Pump(form, 50);
  const TCounts rebuilt = Measure();

  for (int i = 0; i < kHighlights; ++i) highlight();
  Pump(form, 50);
  const TCounts end = Measure();

  EXPECT_EQ(rebuilt.Gdi, start.Gdi);
  EXPECT_EQ(end.Gdi, start.Gdi);
  EXPECT_EQ(rebuilt.Handles, start.Handles);
  EXPECT_EQ(end.Handles, start.Handles);
  EXPECT_LT(rebuilt.Private, start.Private + share + kMemoryNoise);
  EXPECT_LT(end.Private, rebuilt.Private + kMemoryNoise);
  EXPECT_TRUE(MessageBoxes().empty());
  EXPECT_EQ(TextOf(form.Handle()), L"Готово!");

  DestroyWindow(form.Handle());
  EXPECT_EQ(LiveRecords(), 0);
  EXPECT_EQ(FakeCensus::Changed(refs), std::vector<std::string>{});

  auto mb = [](SIZE_T bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); };
  std::printf(
      "figures: resources: %d rebuilds of %d nodes (%lu ms) and %d highlights: GDI objects %lu -> "
      "%lu -> %lu, handles %lu -> %lu -> %lu, private memory %.2f -> %.2f -> %.2f MB "
      "(allowed: GDI and handles +0, memory +%.0f MB beyond the test server's %.2f MB)\n",
      kRebuilds, tree.Nodes, static_cast<unsigned long>(rebuildMs), kHighlights,
      static_cast<unsigned long>(start.Gdi), static_cast<unsigned long>(rebuilt.Gdi),
      static_cast<unsigned long>(end.Gdi), static_cast<unsigned long>(start.Handles),
      static_cast<unsigned long>(rebuilt.Handles), static_cast<unsigned long>(end.Handles),
      mb(start.Private), mb(rebuilt.Private), mb(end.Private), mb(kMemoryNoise), mb(share));
  std::fflush(stdout);
}
