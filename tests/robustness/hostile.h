// Seeded trees of fake accessible objects that answer the way badly behaved servers do:
// failing HRESULTs, null and empty texts, VARIANTs of odd types, counts that are negative,
// wrong or absurd, listings that come up short, objects that refuse IAccessible, entries
// that lead back to an ancestor and chains of fresh objects that never end. The same seed
// gives the same tree. Each fake keeps one fixed answer per call and child id, made when
// the fake is made (its listing when it is first asked for it), so the tree can say what a
// walk by the rules makes of it (Expected) and what each call answered.
#pragma once

#include "acctree.h"
#include "fakeacc.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

// splitmix64: small, fast, and the same on every compiler.
class THostileRng {
public:
  explicit THostileRng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t Next();
  // Uniform in [0, n).
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
  bool Chance(std::uint32_t percent) { return Below(100) < percent; }

private:
  std::uint64_t s_;
};

// One node a walk by the rules adds, in the order it adds them (depth first).
struct THostileNode {
  std::wstring Text;
  bool HasRect = false;
  LONG Left = 0, Top = 0, Width = 0, Height = 0;
  std::size_t Parent = static_cast<std::size_t>(-1);  // index into the list; -1 for top level
  int Level = 1;                                      // top-level nodes are level 1
};

// Where a walk may end early: at a pump of the host. NodesBefore: how many nodes exist by then.
struct THostileEvent {
  enum Kind { Pump } What;
  std::size_t NodesBefore;
};

struct THostileExpectation {
  std::vector<THostileNode> Nodes;
  std::vector<THostileEvent> Events;
  std::size_t Refused = 0;  // listings given up for a count past the walk's limit
};

class THostileTree {
public:
  explicit THostileTree(std::uint64_t seed);
  ~THostileTree();  // unlinks and drops every fake
  THostileTree(const THostileTree&) = delete;
  THostileTree& operator=(const THostileTree&) = delete;

  std::uint64_t Seed() const { return seed_; }
  FakeAcc* Root() const { return fakes_.front().Fake.Get(); }
  // True for trees with a chain of fresh objects that never ends.
  bool Endless() const { return endless_; }

  // Every fake made so far, lazily made ones included, in the order they were made.
  std::size_t Size() const { return fakes_.size(); }
  FakeAcc* Fake(std::size_t i) const { return fakes_[i].Fake.Get(); }
  // The count fake i has while nothing but the tree holds it.
  ULONG HeldRefs(std::size_t i) const { return fakes_[i].Held; }
  // Child ids worth reading out on fake i: itself, its elements, and one it never listed.
  std::vector<LONG> ReadoutIds(std::size_t i);

  // Answers that a well-behaved server would not give, counted as the fakes give them.
  std::uint64_t BadAnswers() const { return bad_; }

  // What a walk of Root by the rules adds (the root is the client object: not shown, its
  // children at top level), with the places the walk may end early. Lists fakes the walk
  // did not reach, so it may make more of them.
  THostileExpectation Expected();

  // Drops the tree's hold on every fake; afterwards no fake of it should be alive.
  void Release();

private:
  struct Record {
    ComPtr<FakeAcc> Fake;
    THostileRng Rng;
    std::size_t Parent;  // the fake whose listing made it; -1 for the root
    int Level;           // the root is level 0
    bool Endless = false;
    bool Expanded = false;
    ULONG Held = 1;
    std::vector<LONG> Elements;
  };

  std::size_t Make(std::size_t parent, std::uint64_t seed, bool endless);
  void Expand(std::size_t i);
  void Observe(std::size_t i, const char* method, const VARIANT* child);
  std::size_t IndexOf(const FakeAcc* f) const { return index_.at(f); }
  void ScriptId(std::size_t i, LONG id, bool self, THostileRng& rng);
  FakeText RandomText(THostileRng& rng, const std::wstring& good);
  FakeValue RandomValue(THostileRng& rng, bool role);
  HRESULT RandomError(THostileRng& rng);
  void Link(std::size_t i);  // one more reference held by the structure
  // A structural fault (one that cuts the tree short) at percent, scaled by the tree's
  // hostility, so that some trees grow large enough to test the walk at all.
  bool Bad(THostileRng& rng, std::uint32_t percent);
  void ExpectChildren(std::size_t i, std::size_t parentNode, int level,
                      std::vector<std::size_t>& path, THostileExpectation& out);
  void ExpectObject(std::size_t i, std::size_t parentNode, int level,
                    std::vector<std::size_t>& path, THostileExpectation& out);

  std::uint64_t seed_;
  bool endless_ = false;
  std::size_t budget_ = 0;       // ordinary objects to make; an endless chain goes past it
  std::uint32_t hostility_ = 4;  // quarters of the full rate of structural faults
  std::uint64_t bad_ = 0;
  std::vector<Record> fakes_;
  std::unordered_map<const FakeAcc*, std::size_t> index_;
  std::deque<LONG> cells_;  // what by-reference answers point at; addresses stay put
};

// Counts past this are refused by the walk's limit; below it a listing of that size is
// merely wasteful (and comes up short).
inline constexpr LONG kHostileAbsurdCount = kMaxAccChildren;
