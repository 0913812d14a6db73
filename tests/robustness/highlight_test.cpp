// The highlight of rectangles an inspected program made up: the four numbers at the limits
// of 32 bits, sizes that are negative or zero, places far off the screen. Each blinks the
// part that lies on the screens, or nothing, and leaves the screen as it was. What is drawn
// is seen in the executable's import of Rectangle, which then draws it for real.
#include "formrig.h"

#include <climits>
#include <string>
#include <vector>

namespace {

constexpr LONG kMax = LONG_MAX, kMin = LONG_MIN;

// Both lists outlive a single case, so the test clears them just before it sends the command.
std::vector<RECT> g_drawn;
std::vector<POINT> g_readBack;
// Colour at the centre of the first rectangle, read right after it was drawn and before another
// can undo it.
COLORREF g_firstInside = CLR_INVALID;
// What the imports pointed at before the hooks. Both must be set before a hook is entered, since
// the hooks call through them.
void* g_rectangle = nullptr;
void* g_getPixel = nullptr;

// Draws first and records afterwards, so the pixel read for the first rectangle already shows it.
// That read goes through the saved pointer and so does not land in g_readBack.
BOOL WINAPI SeenRectangle(HDC dc, int l, int t, int r, int b) {
  const BOOL ok = reinterpret_cast<decltype(&Rectangle)>(g_rectangle)(dc, l, t, r, b);
  g_drawn.push_back({l, t, r, b});
  if (g_drawn.size() == 1)
    g_firstInside = reinterpret_cast<decltype(&GetPixel)>(g_getPixel)(dc, (l + r) / 2, (t + b) / 2);
  return ok;
}
COLORREF WINAPI SeenGetPixel(HDC dc, int x, int y) {
  g_readBack.push_back({x, y});
  return reinterpret_cast<decltype(&GetPixel)>(g_getPixel)(dc, x, y);
}

// The screens' pixels, as the screen DC gives them.
std::vector<DWORD> Screen(const RECT& area) {
  const int w = area.right - area.left, h = area.bottom - area.top;
  std::vector<DWORD> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  WindowDC screen(nullptr, WindowDC::Client);
  const MemoryDC memory(CreateCompatibleDC(screen.Get()));
  BITMAPINFO info = {};
  // The negative height makes the bitmap top-down, and 32 bits a pixel leave no padding between
  // rows, so w * h values can be copied in one run.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const GdiObject<HBITMAP> bitmap(
      CreateDIBSection(memory.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  // Declared last, so destroyed first, ahead of the bitmap and the memory DC it refers to.
  const SelectGuard selected(memory.Get(), bitmap.Get());
  BitBlt(memory.Get(), 0, 0, w, h, screen.Get(), area.left, area.top, SRCCOPY);
  // GDI may batch its calls; the bits are read directly below, so the BitBlt must have finished.
  GdiFlush();
  std::copy_n(static_cast<const DWORD*>(bits), pixels.size(), pixels.begin());
  return pixels;
}

// The origin is negative when a monitor stands left of or above the primary one.
RECT VirtualScreen() {
  const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  return {x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

// Left to Height go to the fake object as its location; Blinks is given by its edges, not by its
// size.
struct THostileRect {
  const char* Name;
  LONG Left, Top, Width, Height;
  RECT Blinks;  // empty: nothing blinks
};

// The cases, some placed against the edges of the screens (s).
std::vector<THostileRect> Cases(const RECT& s) {
  const RECT none = {0, 0, 0, 0};
  // Edges are place plus size: 10, 20, 30, 40 gives right 10 + 30 = 40 and bottom 20 + 40 = 60. In
  // EdgesPastTheMaximum the same sum, kMax - 10 + 100, no longer fits in a LONG.
  return {
      {"Ordinary", 10, 20, 30, 40, {10, 20, 40, 60}},
      {"AllAtTheMaximum", kMax, kMax, kMax, kMax, none},
      {"AllAtTheMinimum", kMin, kMin, kMin, kMin, none},
      {"MinimumPlaceMaximumSize", kMin, kMin, kMax, kMax, none},
      {"MaximumSizeFromTheOrigin",
       0,
       0,
       kMax,
       kMax,
       {std::max(0L, s.left), std::max(0L, s.top), s.right, s.bottom}},
      {"MaximumSizeFromAboveLeft", s.left - 1000, s.top - 1000, kMax, kMax, s},
      {"EdgesPastTheMaximum", kMax - 10, kMax - 10, 100, 100, none},
      {"MinimumSize", 100, 100, kMin, kMin, none},
      {"NegativeWidth", 100, 100, -50, 50, none},
      {"NegativeHeight", 100, 100, 50, -50, none},
      {"ZeroWidth", 100, 100, 0, 50, none},
      {"ZeroHeight", 100, 100, 50, 0, none},
      {"FarRightBelow", s.right + 100000, s.bottom + 100000, 50, 50, none},
      {"FarLeftAbove", s.left - 100000, s.top - 100000, 50, 50, none},
      {"JustOffTheRight", s.right, 100, 50, 50, none},
      {"PartlyOffTheLeft", s.left - 50, 100, 100, 50, {s.left, 100, s.left + 50, 150}},
      {"PartlyOffTheBottomRight",
       s.right - 20,
       s.bottom - 10,
       100,
       100,
       {s.right - 20, s.bottom - 10, s.right, s.bottom}},
  };
}

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const THostileRect& c, std::ostream* os) { *os << c.Name; }

class HostileRect : public RigTest, public testing::WithParamInterface<THostileRect> {};

std::string Describe(const RECT& r) {
  return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + "}";
}

}  // namespace

TEST_P(HostileRect, BlinksWhatLiesOnTheScreenOrNothingAndLeavesItAsItWas) {
  const RECT screen = VirtualScreen();
  const THostileRect& c = GetParam();
  ComPtr<FakeAcc> root = FakeAcc::Make(L"клиент");
  ComPtr<FakeAcc> object = FakeAcc::Make(L"объект");
  object->Location[CHILDID_SELF] = {S_OK, c.Left, c.Top, c.Width, c.Height};
  root->Add(object.Get());
  AccServerWindow server(root.Get());
  form.SetFinderWindow(server.Hwnd());
  SendMessageW(form.BGetData, BM_CLICK, 0, 0);
  // The client object gets no node of its own, so the first item is the object with the made-up
  // rectangle.
  TreeView_SelectItem(form.Tree, TreeView_GetRoot(form.Tree));
  const TAccLocation* record = form.TreeView().RectOfItem(TreeView_GetSelection(form.Tree));
  ASSERT_NE(record, nullptr);
  // The made-up size must reach the record unchanged, or the case would test other numbers.
  ASSERT_EQ(record->Width, c.Width);
  // Pending painting is handled before the snapshot, as a later repaint would count as changed
  // pixels.
  Pump(form, 50);

  const bool blinks = !IsRectEmpty(&c.Blinks);
  // The same midpoint as SeenRectangle takes, so both colours belong to one pixel: {10, 20, 40,
  // 60} gives (25, 40).
  const POINT middle = {(c.Blinks.left + c.Blinks.right) / 2, (c.Blinks.top + c.Blinks.bottom) / 2};
  COLORREF before = CLR_INVALID;
  if (blinks) {
    WindowDC dc(nullptr, WindowDC::Client);
    before = GetPixel(dc.Get(), middle.x, middle.y);
  }
  const std::vector<DWORD> screenBefore = Screen(screen);
  g_drawn.clear();
  g_readBack.clear();
  g_firstInside = CLR_INVALID;
  {
    TImportHook rectangle("gdi32.dll", "Rectangle", reinterpret_cast<void*>(&SeenRectangle));
    TImportHook getPixel("gdi32.dll", "GetPixel", reinterpret_cast<void*>(&SeenGetPixel));
    ASSERT_TRUE(rectangle.Installed() && getPixel.Installed());
    g_rectangle = rectangle.Original();
    g_getPixel = getPixel.Original();
    SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(idN1, 0), 0);
  }
  EXPECT_TRUE(MessageBoxes().empty());

  if (!blinks) {
    // The message is built only if the check fails, and then g_drawn has a first element.
    EXPECT_TRUE(g_drawn.empty()) << g_drawn.size() << " rectangles, the first "
                                 << Describe(g_drawn[0]);
  } else {
    // An even number of inverting draws cancels out, which is what lets the screen comparison
    // below succeed.
    ASSERT_EQ(g_drawn.size(), 6u);
    for (const RECT& r : g_drawn)
      EXPECT_TRUE(EqualRect(&r, &c.Blinks)) << Describe(r) << " for " << Describe(c.Blinks);
    // PtInRect leaves out the right and bottom edges, so a read at x == right fails here.
    for (const POINT& p : g_readBack) EXPECT_TRUE(PtInRect(&c.Blinks, p)) << p.x << "," << p.y;
    // Flipping all 24 colour bits turns white, 0xFFFFFF, into black, 0.
    EXPECT_EQ(g_firstInside, before ^ 0xFFFFFF) << "the first blink inverts what lies there";
  }
  const std::vector<DWORD> screenAfter = Screen(screen);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < screenBefore.size(); ++i)
    changed += screenBefore[i] != screenAfter[i];
  EXPECT_EQ(changed, 0u) << "pixels of the screen changed by the highlight";
}

// The cases are computed when the tests are registered, before a test body runs, so the screen
// layout must stay the same until the test reads it again.
INSTANTIATE_TEST_SUITE_P(Rectangles, HostileRect, testing::ValuesIn(Cases(VirtualScreen())),
                         [](const testing::TestParamInfo<THostileRect>& info) {
                           // GoogleTest needs these names unique and made of letters, digits and
                           // underscores.
                           return std::string(info.param.Name);
                         });
