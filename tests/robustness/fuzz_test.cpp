// Walks and reads out seeded hostile trees through the real WM_GETOBJECT path and checks
// every one against what its fakes answered: nodes where the rules put them and nowhere
// else, each text the answer or its fixed failure text, records exactly where accLocation
// succeeded, every reference given back and every record freed. Prints one line of figures.
//
//   fuzz_test [--trees=N] [--seed=S]      (or ACCINSPECT_FUZZ_TREES=N): trees S .. S+N-1
#include "accserver.h"
#include "hostile.h"
#include "memtree.h"
#include "recordcount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace {

std::uint64_t g_trees = 400;
std::uint64_t g_firstSeed = 1;
bool g_verbose = false;  // one line per walk, for looking into a seed

struct Figures {
  std::uint64_t Walked = 0, BadAnswers = 0, Crashes = 0, LeakedRefs = 0, UnfreedRecords = 0;
  std::uint64_t Abandoned = 0, Refused = 0, Stopped = 0, Nodes = 0, Readouts = 0, Endless = 0;
  std::uint64_t NoTextForm = 0;  // readout answers whose type has no text
};
Figures g_figures;
volatile std::uint64_t g_currentSeed = 0;

void PrintFigures() {
  const Figures& f = g_figures;
  std::printf(
      "figures: hostile trees: %llu walked, %llu bad answers, %llu crashes, %llu leaked "
      "references, %llu unfreed records; %llu abandoned on exhausted memory, %llu absurd counts "
      "refused, %llu stopped by the host, %llu endless, %llu nodes, %llu readouts\n",
      static_cast<unsigned long long>(f.Walked), static_cast<unsigned long long>(f.BadAnswers),
      static_cast<unsigned long long>(f.Crashes), static_cast<unsigned long long>(f.LeakedRefs),
      static_cast<unsigned long long>(f.UnfreedRecords),
      static_cast<unsigned long long>(f.Abandoned), static_cast<unsigned long long>(f.Refused),
      static_cast<unsigned long long>(f.Stopped), static_cast<unsigned long long>(f.Endless),
      static_cast<unsigned long long>(f.Nodes), static_cast<unsigned long long>(f.Readouts));
  std::fflush(stdout);
}

// A fault no handler took: say which tree did it, then end the process (the test fails).
LONG WINAPI LastChance(EXCEPTION_POINTERS* e) {
  std::printf("fuzz: fault 0x%08lx in tree seed %llu\n",
              static_cast<unsigned long>(e->ExceptionRecord->ExceptionCode),
              static_cast<unsigned long long>(g_currentSeed));
  ++g_figures.Crashes;
  PrintFigures();
  return EXCEPTION_EXECUTE_HANDLER;
}

struct FuzzHost : TAccWalkHost {
  int StopAt = 0;  // the pump that asks the walk to stop; 0 for none
  int Pumps = 0;
  std::vector<std::wstring> Errors;
  bool PumpMessages() override { return ++Pumps != StopAt; }
  void ReportError(const std::wstring& text) override { Errors.push_back(text); }
};

enum class Outcome { Completed, Stopped, Abandoned, Crashed };

std::string Show(const std::wstring& w) {
  std::wstring v;
  for (wchar_t c : w) v += c ? c : L'\x2400';  // NULs visible
  return "\"" + Utf8(v) + "\"";
}

// Up to a few messages per tree: one fault tends to repeat down the list.
class Reporter {
public:
  explicit Reporter(std::uint64_t seed) : seed_(seed) {}
  template <class F>
  void Fail(F&& describe) {
    ++failures_;
    if (failures_ <= 4) ADD_FAILURE() << "tree seed " << seed_ << ": " << describe();
  }
  int Failures() const { return failures_; }

private:
  std::uint64_t seed_;
  int failures_ = 0;
};

Outcome Walk(HWND wnd, TMemTree& view, FuzzHost& host, Reporter& report) {
  Outcome outcome = Outcome::Crashed;
  try {
    outcome = BuildAccTree(wnd, &view, host) == TAccWalkResult::Stopped ? Outcome::Stopped
                                                                        : Outcome::Completed;
  } catch (const std::bad_alloc&) {
    outcome = Outcome::Abandoned;
  } catch (const std::length_error&) {
    outcome = Outcome::Abandoned;
  } catch (const std::exception& e) {
    report.Fail([&] { return std::string("unexpected exception: ") + e.what(); });
  } catch (...) {
    report.Fail([] { return std::string("unexpected exception of no known type"); });
  }
  if (view.UpdateDepth() != 0) report.Fail([] { return std::string("repaint left suspended"); });
  return outcome;
}

// The walk's nodes against the rules: all of them for a walk that ended, else the ones
// added before the point where it stopped.
void CheckNodes(const TMemTree& view, const FuzzHost& host, Outcome outcome,
                const THostileExpectation& expected, bool endless, Reporter& report) {
  if (!host.Errors.empty()) report.Fail([] { return std::string("an error was reported"); });
  std::size_t upTo = expected.Nodes.size();
  int pumps = 0;
  bool found = outcome == Outcome::Completed;
  for (const THostileEvent& e : expected.Events) {
    if (e.What == THostileEvent::Pump) ++pumps;
    if (outcome == Outcome::Stopped && e.What == THostileEvent::Pump && pumps == host.StopAt) {
      upTo = e.NodesBefore;
      found = true;
      break;
    }
  }
  if (outcome == Outcome::Completed && host.Pumps != pumps)
    report.Fail([&] {
      return "pumped " + std::to_string(host.Pumps) + " times, not " + std::to_string(pumps);
    });
  const TMemTree::NodeList nodes = view.Nodes();
  if (!found) {
    report.Fail([&] {
      return std::string(outcome == Outcome::Abandoned ? "abandoned" : "stopped") +
             " where the rules give no reason to, after " + std::to_string(nodes.size()) + " nodes";
    });
    // The first node that differs tells more than where the walk ended.
    upTo = std::min(upTo, nodes.size());
  } else if (nodes.size() != upTo)
    report.Fail(
        [&] { return std::to_string(nodes.size()) + " nodes, expected " + std::to_string(upTo); });
  int deepest = 0;
  for (std::size_t i = 0; i < nodes.size() && i < upTo; ++i) {
    const TMemTree::Node got = nodes[i];
    const THostileNode& want = expected.Nodes[i];
    deepest = std::max(deepest, want.Level);
    if (got.Text != want.Text)
      report.Fail([&] {
        return "node " + std::to_string(i) + " is " + Show(got.Text) + ", expected " +
               Show(want.Text);
      });
    const std::size_t parent =
        want.Parent == static_cast<std::size_t>(-1) ? TMemTree::npos : want.Parent;
    if (got.Parent != parent)
      report.Fail([&] {
        return "node " + std::to_string(i) + " " + Show(got.Text) + " hangs under the wrong parent";
      });
    if ((got.Rect != nullptr) != want.HasRect)
      report.Fail([&] {
        return "node " + std::to_string(i) + " " + Show(got.Text) +
               (want.HasRect ? " lacks" : " has") + " a record";
      });
    else if (got.Rect && (got.Rect->Left != want.Left || got.Rect->Top != want.Top ||
                          got.Rect->Width != want.Width || got.Rect->Height != want.Height))
      report.Fail(
          [&] { return "node " + std::to_string(i) + " has a record other than accLocation's"; });
    if (report.Failures() > 8) break;
  }
  if (deepest > kMaxAccDepth) report.Fail([] { return std::string("nodes past the depth limit"); });
  // A chain of fresh objects must run exactly to the limit, not stop short of it.
  if (endless && outcome == Outcome::Completed && deepest != kMaxAccDepth)
    report.Fail([&] { return "an endless chain ended at level " + std::to_string(deepest); });
}

std::size_t RecordsOf(const TMemTree& view) {
  std::size_t n = 0;
  for (const TMemTree::Node& node : view.Nodes()) n += node.Rect != nullptr;
  return n;
}

std::wstring PlatformText(UINT(WINAPI* fn)(DWORD, LPWSTR, UINT), DWORD value) {
  wchar_t buf[512] = {};
  fn(value, buf, 512);
  return buf;
}

// The state text by the rules: the platform's text of each set bit of the table, lowest
// first, joined by ", " (the table holds every bit from 0x1 to 0x40000000 but floating,
// 0x1000, and the three alert bits, 0x4000000 to 0x10000000); 0 has a text of its own.
std::wstring RuleStateText(LONG state) {
  if (state == 0) return PlatformText(GetStateTextW, 0);
  std::wstring text;
  for (int b = 0; b <= 30; ++b) {
    const DWORD bit = DWORD(1) << b;
    const bool inTable = bit != 0x1000 && (bit < 0x4000000 || bit > 0x10000000);
    if (!inTable || !(static_cast<DWORD>(state) & bit)) continue;
    const std::wstring t = PlatformText(GetStateTextW, bit);
    text = text.empty() ? t : text + L", " + t;
  }
  return text;
}

// The string form by the rules: empty for VT_EMPTY, the text itself for VT_BSTR, the decimal
// number for the integer types (the one referred to, for a reference); other types the
// platform's conversion, and the failure text where it has none (VT_NULL, null objects).
std::wstring RuleStringForm(VARIANT& v) {
  switch (v.vt) {
  case VT_EMPTY: return L"";
  case VT_BSTR: return v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : L"";
  case VT_I2: return std::to_wstring(v.iVal);
  case VT_UI1: return std::to_wstring(v.bVal);
  case VT_UI4: return std::to_wstring(v.ulVal);
  case VT_I4 | VT_BYREF: return std::to_wstring(*v.plVal);
  default: break;
  }
  Variant text;
  if (FAILED(VariantChangeType(text.Out(), &v, 0, VT_BSTR)) || text.Type() != VT_BSTR) {
    ++g_figures.NoTextForm;
    return L"|Ошибка|";
  }
  return text.Get().bstrVal ? std::wstring(text.Get().bstrVal, SysStringLen(text.Get().bstrVal))
                            : L"";
}

// The text a readout field must show for the answer the fake's script gives.
std::wstring ExpectedValueText(const std::map<LONG, FakeValue>& script, LONG id, bool role,
                               VARTYPE& answeredType) {
  answeredType = VT_ILLEGAL;
  auto it = script.find(id);
  if (it == script.end() || it->second.Hr != S_OK) return L"|Ошибка|";
  Variant v;
  if (it->second.Fill) {
    it->second.Fill(v.Ref());
  } else {
    v.Ref().vt = it->second.Vt;
    v.Ref().lVal = it->second.I4;
  }
  answeredType = v.Type();
  if (v.Type() != VT_I4) return RuleStringForm(v.Ref());
  const LONG n = v.Get().lVal;
  return role ? PlatformText(GetRoleTextW, static_cast<DWORD>(n)) : RuleStateText(n);
}

std::wstring ExpectedText(const std::map<LONG, FakeText>& script, LONG id,
                          const FakeText& fallback) {
  auto it = script.find(id);
  const FakeText t = it != script.end() ? it->second : fallback;
  if (t.Hr != S_OK) return L"|Ошибка|";
  return t.Text ? *t.Text : L"";
}

void CheckReadout(FakeAcc* fake, LONG id, Reporter& report) {
  VARTYPE stateType = VT_ILLEGAL, roleType = VT_ILLEGAL;
  const std::wstring want[4] = {
      ExpectedText(fake->Name, id, FakeText{S_OK, fake->Label}),
      ExpectedValueText(fake->State, id, false, stateType),
      ExpectedValueText(fake->Role, id, true, roleType),
      ExpectedText(fake->DefaultAction, id, FakeText{E_FAIL, std::nullopt}),
  };
  const VARTYPE types[4] = {VT_ILLEGAL, stateType, roleType, VT_ILLEGAL};
  static const char* const names[4] = {"name", "state", "role", "default action"};
  int seen = 0;
  DescribeAccObject(fake, Variant(id).Get(), [&](const TAccFieldText& f) {
    const int k = static_cast<int>(f.Field);
    if (k != seen++) report.Fail([&] { return std::string("readout fields out of order"); });
    if (f.Text != want[k])
      report.Fail([&] {
        return Utf8(fake->Label) + ":" + std::to_string(id) + " " + names[k] + " is " +
               Show(f.Text) + ", expected " + Show(want[k]);
      });
    const VARTYPE raw = f.Raw ? f.Raw->vt : static_cast<VARTYPE>(VT_ILLEGAL);
    if (raw != types[k])
      report.Fail([&] {
        return std::string(names[k]) + ": the raw answer handed on is not the one given";
      });
  });
  if (seen != 4) report.Fail([] { return std::string("readout gave fewer than four texts"); });
}

void RunTree(AccServerWindow& server, std::uint64_t seed) {
  g_currentSeed = seed;
  Reporter report(seed);
  const long aliveBefore = FakeCensus::Alive();
  THostileRng rng(seed ^ 0xF00DF00Dull);  // the test's own choices, apart from the tree's
  {
    THostileTree tree(seed);
    g_figures.Endless += tree.Endless();
    TMemTree view;
    // Some trees are walked twice: the rebuild must free every record of the first walk.
    const int walks = rng.Chance(25) ? 2 : 1;
    server.SetRoot(tree.Root());
    for (int w = 0; w < walks; ++w) {
      FuzzHost host;
      if (rng.Chance(8)) host.StopAt = 1 + static_cast<int>(rng.Below(12));
      const Outcome outcome = Walk(server.Hwnd(), view, host, report);
      if (outcome == Outcome::Crashed) {
        ++g_figures.Crashes;
        break;
      }
      g_figures.Abandoned += outcome == Outcome::Abandoned;
      g_figures.Stopped += outcome == Outcome::Stopped;
      if (LiveRecords() != static_cast<long>(RecordsOf(view)))
        report.Fail([&] {
          return std::to_string(LiveRecords()) + " records alive for " +
                 std::to_string(RecordsOf(view)) + " in the tree";
        });
      const THostileExpectation expected = tree.Expected();
      if (outcome == Outcome::Completed) g_figures.Refused += expected.Refused;
      CheckNodes(view, host, outcome, expected, tree.Endless(), report);
      if (g_verbose) {
        int deepest = 0;
        for (const THostileNode& n : expected.Nodes) deepest = std::max(deepest, n.Level);
        std::printf(
            "seed %llu: outcome %d, %zu nodes of %zu expected, %zu fakes, depth %d, %d pumps\n",
            static_cast<unsigned long long>(seed), static_cast<int>(outcome), view.Nodes().size(),
            expected.Nodes.size(), tree.Size(), deepest, host.Pumps);
      }
    }
    g_figures.Nodes += view.Nodes().size();
    server.SetRoot(nullptr);

    // Readouts of objects of the tree, through ids they list and ids they never heard of.
    const std::size_t readouts = 1 + rng.Below(6);
    for (std::size_t r = 0; r < readouts; ++r) {
      const std::size_t i = rng.Below(static_cast<std::uint32_t>(tree.Size()));
      const std::vector<LONG> ids = tree.ReadoutIds(i);
      const LONG id = ids[rng.Below(static_cast<std::uint32_t>(ids.size()))];
      try {
        CheckReadout(tree.Fake(i), id, report);
      } catch (...) {
        ++g_figures.Crashes;
        report.Fail([] { return std::string("exception beneath the readout"); });
      }
      ++g_figures.Readouts;
    }

    view.Clear();
    if (LiveRecords() != 0) {
      g_figures.UnfreedRecords += static_cast<std::uint64_t>(LiveRecords());
      report.Fail([] { return std::string("records left after clearing the tree"); });
    }
    for (std::size_t i = 0; i < tree.Size(); ++i) {
      const ULONG now = tree.Fake(i)->Refs(), held = tree.HeldRefs(i);
      if (now != held) {
        g_figures.LeakedRefs += now > held ? now - held : held - now;
        report.Fail([&] {
          return Utf8(tree.Fake(i)->Label) + " has " + std::to_string(now) + " references, not " +
                 std::to_string(held);
        });
      }
    }
    g_figures.BadAnswers += tree.BadAnswers();
    tree.Release();
  }
  const long left = FakeCensus::Alive() - aliveBefore;
  if (left != 0) {
    g_figures.LeakedRefs += static_cast<std::uint64_t>(left);
    report.Fail(
        [&] { return std::to_string(left) + " fakes of the tree still alive after its release"; });
  }
  ++g_figures.Walked;
}

}  // namespace

TEST(HostileTrees, WalksAndReadoutsFollowTheRulesAndGiveEverythingBack) {
  SetUnhandledExceptionFilter(LastChance);
  ComInit com;
  AccServerWindow server(nullptr);
  for (std::uint64_t s = 0; s < g_trees; ++s) RunTree(server, g_firstSeed + s);
  PrintFigures();
  EXPECT_EQ(g_figures.Crashes, 0u);
  EXPECT_EQ(g_figures.LeakedRefs, 0u);
  EXPECT_EQ(g_figures.UnfreedRecords, 0u);
  if (g_trees >= 100) {
    // The generator must keep reaching its sharpest cases, or passing proves little.
    EXPECT_GT(g_figures.Refused, 0u) << "no walk reached an absurd count";
    // An inspected program's absurd count is its own failure, never the walk's end.
    EXPECT_EQ(g_figures.Abandoned, 0u);
    EXPECT_GT(g_figures.Stopped, 0u) << "no host stopped a walk";
    EXPECT_GT(g_figures.Endless, 0u) << "no endless chain";
    EXPECT_GT(g_figures.NoTextForm, 0u) << "no readout of a VARIANT without a text form";
  }
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const char* env = std::getenv("ACCINSPECT_FUZZ_TREES"))
    g_trees = std::strtoull(env, nullptr, 10);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--trees=", 8) == 0)
      g_trees = std::strtoull(argv[i] + 8, nullptr, 10);
    else if (std::strncmp(argv[i], "--seed=", 7) == 0)
      g_firstSeed = std::strtoull(argv[i] + 7, nullptr, 10);
    else if (std::strcmp(argv[i], "--verbose") == 0)
      g_verbose = true;
  }
  return RUN_ALL_TESTS();
}
