/*
 * Grows, from one seed, a tree of fake accessible objects that answer with errors, odd types,
 * wrong counts and cycles, and works out which nodes a walk over it must show. The constructor
 * makes just the root; Expand gives an object its children when a query about them arrives through
 * Observe or when Expected reaches it, and they then stay fixed. Each record has its own
 * generator, but the object budget and the numbering are shared, so the order of expansion shapes
 * the tree. Observe also counts the bad answers given out. Release must cut the links between the
 * fakes, because entries may lead back to ancestors.
 */
#include "hostile.h"

#include "acctree.h"

#include <algorithm>
#include <climits>
#include <cstring>

// SplitMix64: an odd step on the state, then mixing, all in wrapping unsigned arithmetic. Equal
// seeds give equal sequences, so a tree can be made again from its seed.
std::uint64_t THostileRng::Next() {
  std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

namespace {

// Stands for no parent, no object or no node, depending on the index it replaces.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Ids that get_accChild answers for are kept apart from the ids of simple elements.
constexpr LONG kAnsweredIdBase = 5000;
// No entry is given this id: elements get k + 1, 0, -3 or LONG_MAX, and answered entries 5000 + k
// with k below 8.
constexpr LONG kUnlistedId = 424242;

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

template <class T, std::size_t N>
const T& Pick(THostileRng& rng, const T (&items)[N]) {
  return items[rng.Below(static_cast<std::uint32_t>(N))];
}

// One in five comes from the odd list, the rest from -5000 to 5000. It serves for sizes as well as
// places, so negative widths and heights are common.
LONG RandomCoordinate(THostileRng& rng) {
  static const LONG odd[] = {LONG_MIN, LONG_MAX, -1, 0, 1, -32768, 65535};
  if (rng.Chance(20)) return Pick(rng, odd);
  return static_cast<LONG>(rng.Below(10001)) - 5000;
}

// The text a node must show. An id without an entry falls back to the label; a code other than
// S_OK counts as failure even if a text came with it; null and empty texts read alike.
std::wstring NameText(const FakeAcc& f, LONG id) {
  auto it = f.Name.find(id);
  const FakeText t = it != f.Name.end() ? it->second : FakeText{S_OK, f.Label};
  if (t.Hr != S_OK) return kNameFailedText;
  if (!t.Text || t.Text->empty()) return kNameEmptyText;
  return *t.Text;
}

// Without an S_OK location the node keeps HasRect as it was, whatever numbers the failed answer
// wrote.
void SetRect(const FakeAcc& f, LONG id, THostileNode& node) {
  auto it = f.Location.find(id);
  if (it == f.Location.end() || it->second.Hr != S_OK) return;
  node.HasRect = true;
  node.Left = it->second.Left;
  node.Top = it->second.Top;
  node.Width = it->second.Width;
  node.Height = it->second.Height;
}

}  // namespace

// The order of the draws is part of what a seed means: adding or moving one changes the trees of
// existing seeds.
THostileTree::THostileTree(std::uint64_t seed) : seed_(seed) {
  THostileRng rng(seed);
  endless_ = rng.Chance(12);
  // Between 8 and 147 objects. The root and chain links are not charged to it, so an endless chain
  // goes on after it is spent.
  budget_ = 8 + rng.Below(140);
  static const std::uint32_t hostility[] = {1, 2, 4};
  hostility_ = Pick(rng, hostility);
  Make(kNone, rng.Next(), endless_);
}

THostileTree::~THostileTree() { Release(); }

// Entries that lead back to an ancestor form reference cycles, which clearing fakes_ alone would
// not free. OnCall holds this, so it is dropped before the tree goes. A second call finds nothing
// left to do.
void THostileTree::Release() {
  for (Record& r : fakes_) {
    r.Fake->OnCall = nullptr;
    r.Fake->Unlink();
  }
  fakes_.clear();
  index_.clear();
}

// Two of these, S_FALSE and 2, are success codes, so results are compared with S_OK here and not
// tested with FAILED. Callers for which S_FALSE has a meaning of its own must handle it.
HRESULT THostileTree::RandomError(THostileRng& rng) {
  static const HRESULT errors[] = {
      S_FALSE,
      E_FAIL,
      E_INVALIDARG,
      RPC_E_DISCONNECTED,
      E_NOTIMPL,
      E_NOINTERFACE,
      E_OUTOFMEMORY,
      DISP_E_MEMBERNOTFOUND,
      E_ACCESSDENIED,
      RPC_E_SERVERFAULT,
      CO_E_OBJNOTCONNECTED,
      E_POINTER,
      E_UNEXPECTED,
      RPC_E_CALL_REJECTED,
      DISP_E_TYPEMISMATCH,
      static_cast<HRESULT>(2),  // a success code that is not S_OK
  };
  return Pick(rng, errors);
}

// Out of 100: 60 good, 8 empty, 8 null, 8 S_FALSE and 16 other draws from the error list. The last
// two groups carry the good text half the time, to catch a reader that uses it despite the code.
FakeText THostileTree::RandomText(THostileRng& rng, const std::wstring& good) {
  const std::uint32_t roll = rng.Below(100);
  if (roll < 60) return {S_OK, good};
  if (roll < 68) return {S_OK, std::wstring()};
  if (roll < 76) return {S_OK, std::nullopt};
  if (roll < 84)
    return {S_FALSE, rng.Chance(50) ? std::optional<std::wstring>(good) : std::nullopt};
  // Braces evaluate left to right, which keeps the order of the draws, and so the tree, the same
  // everywhere.
  return {RandomError(rng), rng.Chance(50) ? std::optional<std::wstring>(good) : std::nullopt};
}

// 45 in 100 are plain numbers, some out of the usual range. The other 55 have a type that is not
// VT_I4, and Fill writes the variant for them.
FakeValue THostileTree::RandomValue(THostileRng& rng, bool role) {
  FakeValue v;
  const std::uint32_t roll = rng.Below(100);
  if (roll < 45) {
    static const LONG oddRoles[] = {0, -1, LONG_MAX, 0x400, 65};
    static const LONG oddStates[] = {0, 0x1000, 0x1C000000, LONG_MIN, -1, 0x3};
    if (role)
      v.I4 = rng.Chance(70) ? static_cast<LONG>(1 + rng.Below(64)) : Pick(rng, oddRoles);
    else
      v.I4 = rng.Chance(60) ? static_cast<LONG>(rng.Next()) : Pick(rng, oddStates);
    return v;
  }
  // The roll is 45 or more here, so 15 of the 55 odd-typed answers also carry a drawn code.
  if (roll >= 85) v.Hr = RandomError(rng);
  static const VARTYPE odd[] = {VT_EMPTY,    VT_NULL,    VT_BSTR, VT_BSTR, VT_I4 | VT_BYREF,
                                VT_DISPATCH, VT_UNKNOWN, VT_R8,   VT_BOOL, VT_I2,
                                VT_UI1,      VT_ERROR,   VT_DATE, VT_CY,   VT_UI4};
  const VARTYPE vt = Pick(rng, odd);
  v.Vt = vt;
  // Drawn once and captured, so asking again gives the same value and does not disturb the
  // generator.
  const std::uint64_t payload = rng.Next();
  LONG* cell = nullptr;
  if (vt == (VT_I4 | VT_BYREF)) {
    // The variant will point at this cell, so the cell must keep its address while cells_ grows
    // and live as long as the fake can be asked.
    cells_.push_back(static_cast<LONG>(payload));
    cell = &cells_.back();
  }
  // Runs once per answer and captures only copies. A BSTR is allocated afresh each time, as
  // whoever receives the variant frees it.
  v.Fill = [vt, payload, cell](VARIANT& out) {
    out.vt = vt;
    switch (vt) {
    case VT_BSTR:
      // Half of them null: a null BSTR reads as the empty text.
      out.bstrVal = (payload & 1) ? SysAllocString(L"роль как текст") : nullptr;
      break;
    case VT_I4 | VT_BYREF: out.plVal = cell; break;
    case VT_DISPATCH: out.pdispVal = nullptr; break;
    case VT_UNKNOWN: out.punkVal = nullptr; break;
    case VT_R8: out.dblVal = (payload & 1) ? -0.5 : 1e300; break;
    case VT_BOOL: out.boolVal = (payload & 1) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_I2: out.iVal = static_cast<SHORT>(payload); break;
    case VT_UI1: out.bVal = static_cast<BYTE>(payload); break;
    case VT_ERROR: out.scode = E_FAIL; break;
    case VT_DATE: out.date = 45000.25; break;
    // The shift clears the top 8 bits, so the amount is not negative.
    case VT_CY: out.cyVal.int64 = static_cast<LONGLONG>(payload >> 8); break;
    case VT_UI4: out.ulVal = static_cast<ULONG>(payload); break;
    default: break;
    }
  };
  return v;
}

// Writes the answers of object i for one id, replacing earlier ones. The good name holds the label
// and, for an element, the id: element 2 of h3 may be "item h3.2".
void THostileTree::ScriptId(std::size_t i, LONG id, bool self, THostileRng& rng) {
  FakeAcc& f = *fakes_[i].Fake.Get();
  static const wchar_t* const words[] = {L"кнопка", L"按钮", L"item", L"Ελληνικά"};
  std::wstring good = Pick(rng, words);
  good += L' ';
  good += f.Label;
  if (!self) good += L'.' + std::to_wstring(id);
  if (rng.Chance(3)) good.insert(good.begin() + 1, L'\0');  // BSTRs may hold NULs
  f.Name[id] = RandomText(rng, good);
  // 55 in 100 have a location; 70 in 100 of the other 45, about 31, have a failed one; the
  // remaining 13 or so have no entry at all.
  if (rng.Chance(55))
    f.Location[id] = {S_OK, RandomCoordinate(rng), RandomCoordinate(rng), RandomCoordinate(rng),
                      RandomCoordinate(rng)};
  else if (rng.Chance(70))
    // A failure that still wrote numbers: they must not become a record.
    f.Location[id] = {RandomError(rng), 7, 7, 7, 7};
  f.Role[id] = RandomValue(rng, true);
  f.State[id] = RandomValue(rng, false);
  f.DefaultAction[id] = RandomText(rng, L"нажать");
}

// Appends an object with no children yet and returns its index. Keep the index and not a
// reference, since the next Make may move the records.
std::size_t THostileTree::Make(std::size_t parent, std::uint64_t seed, bool endless) {
  const std::size_t i = fakes_.size();
  const int level = parent == kNone ? 0 : fakes_[parent].Level + 1;
  // Held begins at 1 for the record's own reference; Link adds one for each entry or answer that
  // holds the object.
  fakes_.push_back(Record{FakeAcc::Make(L"h" + std::to_wstring(i)),
                          THostileRng(seed),
                          parent,
                          level,
                          endless,
                          false,
                          1,
                          {}});
  FakeAcc* f = fakes_[i].Fake.Get();
  // Lets IndexOf get from a fake's pointer, all that an entry holds, back to its record.
  index_[f] = i;
  f->OnCall = [this, i](const char* method, const VARIANT* child) { Observe(i, method, child); };
  // The root must give the window its client object; chain links must lead on.
  f->RefuseAccessible = parent != kNone && !endless && Bad(fakes_[i].Rng, 6);
  ScriptId(i, CHILDID_SELF, true, fakes_[i].Rng);
  return i;
}

void THostileTree::Link(std::size_t i) { ++fakes_[i].Held; }

// Hostility 4 gives the percentage as written, 1 a quarter of it: for 20, 80 of 400 is 20% and 20
// of 400 is 5%.
bool THostileTree::Bad(THostileRng& rng, std::uint32_t percent) {
  return rng.Below(400) < percent * hostility_;
}

// Gives object i its entries, once. The children made here are not expanded in turn, so the tree
// grows one level per question and an endless chain costs no more than the walk asks for.
void THostileTree::Expand(std::size_t i) {
  if (fakes_[i].Expanded) return;
  fakes_[i].Expanded = true;
  // Making children grows fakes_, so nothing below keeps a reference into it.
  THostileRng rng = fakes_[i].Rng;
  const bool endless = fakes_[i].Endless;
  const int level = fakes_[i].Level;
  // This pointer stays good while fakes_ grows: the record moves, the fake it owns does not.
  FakeAcc* f = fakes_[i].Fake.Get();

  std::uint32_t n = 0;
  // For ordinary objects: 15 in 100 have no entries, 50 have one to three, 35 have four to eight.
  const std::uint32_t size = rng.Below(100);
  if (endless)
    n = 1 + rng.Below(3);
  else if (size < 15)
    n = 0;
  else if (size < 65)
    n = 1 + rng.Below(3);
  else
    n = 4 + rng.Below(5);
  // An endless object has at least one entry, and exactly one of them carries the chain on. For
  // the others chainAt is n, which k never reaches.
  const std::uint32_t chainAt = endless ? rng.Below(n) : n;

  std::size_t lastFresh = kNone;
  auto fresh = [&](bool chain) {
    if (!chain) --budget_;
    const std::size_t c = Make(i, rng.Next(), chain);
    if (!chain) lastFresh = c;  // repeating a chain link would double an endless chain
    return c;
  };
  auto element = [&](std::uint32_t k) {
    static const LONG odd[] = {CHILDID_SELF, -3, LONG_MAX};
    const LONG id = rng.Chance(10) ? Pick(rng, odd) : static_cast<LONG>(k + 1);
    f->AddEntry(FakeEntry::Element(id));
    // The odd ids can repeat or be the object itself; answers already scripted are left alone.
    if (id != CHILDID_SELF && f->Name.find(id) == f->Name.end()) ScriptId(i, id, false, rng);
    fakes_[i].Elements.push_back(id);
  };
  // A VT_I4 entry that get_accChild answers with hr and maybe an object.
  auto answered = [&](std::uint32_t k, HRESULT hr, std::size_t object) {
    const LONG id = kAnsweredIdBase + static_cast<LONG>(k);
    f->AddEntry(FakeEntry::Element(id));
    FakeAcc* o = object == kNone ? nullptr : fakes_[object].Fake.Get();
    if (o) {
      o->AddRef();  // the fake releases its get_accChild answers
      Link(object);
    }
    f->ChildById[id] = {hr, o};
    // An S_FALSE answer makes the entry a simple element even with an object.
    if (hr == S_FALSE) {
      ScriptId(i, id, false, rng);
      fakes_[i].Elements.push_back(id);
    }
  };
  auto listed = [&](std::size_t object) {
    f->Add(fakes_[object].Fake.Get());
    Link(object);
  };

  // Each turn adds exactly one entry, so ids made from k do not clash within an object.
  for (std::uint32_t k = 0; k < n; ++k) {
    if (k == chainAt) {
      const std::size_t c = fresh(true);
      if (rng.Chance(60))
        listed(c);
      else {
        // A link may come with an error code and still lead on, because ExpectChildren follows any
        // object whose code is not S_FALSE.
        HRESULT hr = rng.Chance(50) ? S_OK : RandomError(rng);
        if (hr == S_FALSE) hr = E_FAIL;  // S_FALSE would make the link a simple element
        answered(k, hr, c);
      }
      continue;
    }
    const bool room = budget_ > 0;
    const std::uint32_t roll = rng.Below(100);
    if (roll < 40 && room) {
      listed(fresh(false));
    } else if (roll < 55) {
      // Also reached by rolls below 40 once the budget is spent, so a large tree ends in simple
      // elements.
      element(k);
    } else if (roll < 67) {
      if (!room) {
        element(k);
        continue;
      }
      switch (rng.Below(5)) {
      case 0: answered(k, S_OK, fresh(false)); break;
      case 1: answered(k, RandomError(rng), fresh(false)); break;  // an object despite the error
      case 2: answered(k, S_FALSE, fresh(false)); break;
      case 3: answered(k, RandomError(rng), kNone); break;
      default: answered(k, S_OK, kNone); break;
      }
    } else if (roll < 75) {
      // Back to itself or any ancestor.
      std::size_t a = i;
      // Level counts the steps to the root, so the climb cannot pass it: at level 2, up is 0 for
      // the object itself, 1 for its parent and 2 for the root.
      for (std::uint32_t up = rng.Below(static_cast<std::uint32_t>(level) + 1); up > 0; --up)
        a = fakes_[a].Parent;
      if (rng.Chance(60))
        listed(a);
      else
        answered(k, rng.Chance(50) ? S_OK : RandomError(rng), a);
    } else if (roll < 78 && level < 8 && lastFresh != kNone) {
      // Each repeat walks the whole subtree again, so the level limit bounds the doubling. Rolls
      // 75 to 77 that do not qualify fall through to the null object below.
      listed(lastFresh);  // the same sibling twice: not a cycle, walked again
    } else if (roll < 82) {
      f->AddEntry(FakeEntry::Object(nullptr));
    } else {
      // Neither VT_I4 nor plain VT_DISPATCH, so ExpectChildren passes over them, though they still
      // take up a place in the count.
      static const VARTYPE odd[] = {
          VT_EMPTY, VT_NULL,    VT_BSTR, VT_I4 | VT_BYREF,      VT_R8, VT_I2, VT_BOOL,
          VT_ERROR, VT_UNKNOWN, VT_UI4,  VT_DISPATCH | VT_BYREF};
      f->AddEntry(FakeEntry::OfType(Pick(rng, odd)));
    }
  }

  const LONG entries = static_cast<LONG>(f->Entries().size());
  f->CountValue = entries;
  // Chain objects keep a true count and a full listing; a false one could cut the chain short.
  if (!endless) {
    if (Bad(rng, 20)) f->CountHr = RandomError(rng);
    if (Bad(rng, 30)) {
      static const LONG absurd[] = {LONG_MAX, 0x40000000, 0x10000000, kHostileAbsurdCount + 1};
      static const LONG negative[] = {-1, -7, LONG_MIN};
      static const LONG large[] = {65536, 100000};
      // Too small lists only the first entries, negative counts as none, and anything above the
      // real number lists nothing, whether refused as absurd or because Next comes up short.
      const std::uint32_t roll = rng.Below(100);
      if (roll < 27)
        f->CountValue =
            entries > 0 ? static_cast<LONG>(rng.Below(static_cast<std::uint32_t>(entries))) : 0;
      else if (roll < 50)
        f->CountValue = Pick(rng, negative);
      else if (roll < 67)
        f->CountValue = Pick(rng, absurd);
      else if (roll < 84)
        f->CountValue = Pick(rng, large);
      else
        f->CountValue = entries + 1 + static_cast<LONG>(rng.Below(3));
    }
    if (Bad(rng, 12)) f->NextHr = RandomError(rng);
    if (Bad(rng, 12)) f->NextFetched = rng.Below(static_cast<std::uint32_t>(entries) + 1);
  }
  // The draws were made on a copy; storing it keeps the record from repeating them.
  fakes_[i].Rng = rng;
}

// Runs for each query a fake reports. It grows the object if the query is about children, then
// adds to bad_ if the scripted answer is not a clean one.
void THostileTree::Observe(std::size_t i, const char* method, const VARIANT* child) {
  // Must come before the checks below, which read the entries and counts that Expand sets.
  if (!fakes_[i].Expanded && (Is(method, "count") || Is(method, "children") || Is(method, "child")))
    Expand(i);
  const FakeAcc& f = *fakes_[i].Fake.Get();
  // -1 is an id that is never scripted, so a query without a usable child finds no entry.
  const LONG id = child && child->vt == VT_I4 ? child->lVal : -1;
  // listedOnly decides a missing entry: a missing name falls back to the label and is fine, a
  // missing default action is bad.
  auto badText = [&](const std::map<LONG, FakeText>& m, bool listedOnly) {
    auto it = m.find(id);
    if (it == m.end()) return listedOnly;
    return it->second.Hr != S_OK || !it->second.Text || it->second.Text->empty();
  };
  auto badValue = [&](const std::map<LONG, FakeValue>& m) {
    auto it = m.find(id);
    return it == m.end() || it->second.Hr != S_OK || it->second.Fill || it->second.Vt != VT_I4;
  };
  bool bad = false;
  if (Is(method, "name")) {
    bad = badText(f.Name, false);
  } else if (Is(method, "action")) {
    bad = badText(f.DefaultAction, true);
  } else if (Is(method, "location")) {
    auto it = f.Location.find(id);
    bad = it == f.Location.end() || it->second.Hr != S_OK;
  } else if (Is(method, "role")) {
    bad = badValue(f.Role);
  } else if (Is(method, "state")) {
    bad = badValue(f.State);
  } else if (Is(method, "count")) {
    bad = (f.CountHr && *f.CountHr != S_OK) ||
          (f.CountValue && *f.CountValue != static_cast<LONG>(f.Entries().size()));
  } else if (Is(method, "child")) {
    auto it = f.ChildById.find(id);
    if (it != f.ChildById.end()) {
      const FakeChildAnswer& a = it->second;
      // S_FALSE means a simple element and should bring no object; any other answer is clean only
      // as S_OK with one. An id without an entry is an ordinary element and is not counted.
      bad = a.Hr == S_FALSE ? a.Object != nullptr : !(a.Hr == S_OK && a.Object);
    }
  } else if (Is(method, "children")) {
    // The call counts once if it fails or is cut short, and each odd entry once more: a failed
    // listing with two odd entries adds three.
    bad = f.NextHr != S_OK || f.NextFetched.has_value();
    for (const FakeEntry& e : f.Entries())
      if (!(e.Vt == VT_I4 || (e.Vt == VT_DISPATCH && e.Child))) ++bad_;
  }
  if (bad) ++bad_;
}

// The object itself, its elements and one id it never listed. Elements are there only after
// Expand, and an id may occur twice.
std::vector<LONG> THostileTree::ReadoutIds(std::size_t i) {
  std::vector<LONG> ids{CHILDID_SELF};
  ids.insert(ids.end(), fakes_[i].Elements.begin(), fakes_[i].Elements.end());
  ids.push_back(kUnlistedId);
  return ids;
}

// The root is the client object and gets no node, so its children start at level 1 without a
// parent. Nodes come out in the order of a depth-first walk.
THostileExpectation THostileTree::Expected() {
  THostileExpectation out;
  std::vector<std::size_t> path;
  ExpectChildren(0, kNone, 1, path, out);
  return out;
}

void THostileTree::ExpectChildren(std::size_t i, std::size_t parentNode, int level,
                                  std::vector<std::size_t>& path, THostileExpectation& out) {
  Expand(i);
  FakeAcc* f = fakes_[i].Fake.Get();
  // A failed count ends this object before its Pump event is recorded.
  if (f->CountHr && *f->CountHr != S_OK) return;
  out.Events.push_back({THostileEvent::Pump, out.Nodes.size()});
  LONG count = f->CountValue ? *f->CountValue : static_cast<LONG>(f->Entries().size());
  if (count < 0) count = 0;
  if (count > kHostileAbsurdCount) {
    ++out.Refused;  // the object keeps its node, the walk goes on with its next sibling
    return;
  }

  // The listing as IEnumVARIANT::Next gives it; anything but a full S_OK lists nothing.
  std::size_t fetched = std::min<std::size_t>(static_cast<std::size_t>(count), f->Entries().size());
  // With three entries, a count of 2 fetches two and gives S_OK, so two are listed; a count of 5
  // fetches three, gives S_FALSE, and none are.
  if (f->NextFetched) fetched = std::min<std::size_t>(fetched, *f->NextFetched);
  const HRESULT hr = f->NextHr != S_OK                            ? f->NextHr
                     : fetched == static_cast<std::size_t>(count) ? S_OK
                                                                  : S_FALSE;
  if (hr != S_OK) return;

  // Paired with the pop at the end; a return added between them would leave the object looking
  // like an ancestor.
  path.push_back(i);
  for (std::size_t k = 0; k < fetched; ++k) {
    // The reference survives the recursion, since object i is already expanded and gets no more
    // entries.
    const FakeEntry& e = f->Entries()[k];
    if (e.Vt == VT_DISPATCH) {
      if (e.Child) ExpectObject(IndexOf(e.Child), parentNode, level, path, out);
    } else if (e.Vt == VT_I4) {
      auto it = f->ChildById.find(e.Id);
      const HRESULT childHr = it != f->ChildById.end() ? it->second.Hr : S_FALSE;
      FakeAcc* object = it != f->ChildById.end() ? it->second.Object : nullptr;
      // S_FALSE makes an element even if an object came along. With any other code the object
      // alone decides: present, it is walked; absent, the entry leaves no node.
      if (childHr == S_FALSE) {
        THostileNode node;
        node.Text = NameText(*f, e.Id);
        SetRect(*f, e.Id, node);
        node.Parent = parentNode;
        node.Level = level;
        out.Nodes.push_back(std::move(node));
      } else if (object) {
        ExpectObject(IndexOf(object), parentNode, level, path, out);
      }
    }
  }
  path.pop_back();
}

// Adds the node first and only then decides whether to go below it, so a refused, failing,
// repeated or too deep object still shows.
void THostileTree::ExpectObject(std::size_t i, std::size_t parentNode, int level,
                                std::vector<std::size_t>& path, THostileExpectation& out) {
  FakeAcc* f = fakes_[i].Fake.Get();
  THostileNode node;
  node.Parent = parentNode;
  node.Level = level;
  if (f->RefuseAccessible) {
    node.Text = kNameFailedText;
    out.Nodes.push_back(std::move(node));
    return;
  }
  node.Text = NameText(*f, CHILDID_SELF);
  SetRect(*f, CHILDID_SELF, node);
  // An index and not a pointer, because the recursion grows Nodes.
  const std::size_t index = out.Nodes.size();
  out.Nodes.push_back(std::move(node));

  Expand(i);
  if (f->CountHr && *f->CountHr != S_OK) return;
  const LONG count = f->CountValue ? *f->CountValue : static_cast<LONG>(f->Entries().size());
  // No Pump event for an empty object here, whereas the root gets one even when its count is zero.
  if (count <= 0) return;
  // path holds the objects whose children are being listed: as deep as the walk is.
  if (static_cast<int>(path.size()) >= kMaxAccDepth) return;
  // An object on the path is its own ancestor: it keeps this node but is not entered again. A
  // sibling listed twice is not on the path and is walked both times.
  if (std::find(path.begin(), path.end(), i) != path.end()) return;
  ExpectChildren(i, index, level + 1, path, out);
}
