/*
 * Follows stored child positions down from a client object to the live object or simple element
 * they name. Each level lists the current object's children afresh, counts those that are nodes
 * and steps into the match, holding one parent at a time.
 */
#include "nodepath.h"

#include "answercheck.h"
#include "scopeend.h"

TNodeObject::~TNodeObject() { ReleaseMarked(Acc); }

bool ResolveNodePath(IAccessible* client, const TNodePath& path, TNodeObject& out) {
  out.Acc.Reset();
  out.ChildId = CHILDID_SELF;
  if (!client || path.empty()) return false;
  ComPtr<IAccessible> object = client;
  // Covers every return below, so what object still holds is released as a marked call.
  const AtScopeEnd release([&object] { ReleaseMarked(object); });
  for (std::size_t level = 0; level < path.size(); ++level) {
    LONG count = 0;
    if (AccChildCount(object.Get(), count) != S_OK) return false;
    const std::unique_ptr<VariantArray> entries = MakeAccEntries(count < 0 ? 0 : count);
    if (!entries) return false;
    const LONG obtained = ListAccEntries(object.Get(), *entries, count < 0 ? 0 : count);
    // The walk's nodes among the entries: simple elements and objects, in entry order.
    std::size_t node = 0;
    bool found = false;
    for (LONG i = 0; i < obtained && !found; ++i) {
      TAccEntry e = ResolveAccEntry(object.Get(), (*entries)[static_cast<std::size_t>(i)]);
      if (!e.Simple && !e.Object) continue;
      // Skipped entries take no place: for path[level] 2 with entry 1 skipped, entry 3 matches.
      if (node++ != path[level]) continue;
      found = true;
      if (e.Simple) {
        // A simple element has no children: it can only end the path.
        if (level + 1 != path.size()) return false;
        out.Acc = object;
        out.ChildId = e.ChildId;
        return true;
      }
      IAccessible* raw = nullptr;
      HRESULT hr;
      {
        TTargetCall call(L"QueryInterface");
        hr = e.Object->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&raw));
      }
      if (FAILED(hr) || !raw) return false;
      ComPtr<IAccessible> next = AdoptRef(raw);
      // Emptied first, since the assignment would otherwise drop the parent outside a marked call.
      ReleaseMarked(object);
      object = std::move(next);
    }
    if (!found) return false;
  }
  out.Acc = std::move(object);
  return true;
}
