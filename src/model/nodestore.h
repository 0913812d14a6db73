// The store behind both tree views: the structure the walk builds (nodes in the order they
// were added, handles index + 1, the links between siblings and children) and each node's
// rect, held in the node itself. A view answers the walk's structural questions from here
// and adds what it keeps of its own per node (the control's item, the memory tree's text).
//
// Nodes live in blocks that never move, so a rect keeps its address while the tree grows
// (the control's items carry it as lParam) and growing copies nothing.
#pragma once

#include "acctree.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

// Told +1 for every rect a view takes and -1 for every one it frees. Null in the program;
// the tests count live rects through it.
inline void (*RectCountHook)(long change) = nullptr;

template <class Item>
class TNodeStore : public TAccTreeView {
public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  TNodeStore() = default;
  ~TNodeStore() override { ClearNodes(); }
  TNodeStore(const TNodeStore&) = delete;
  TNodeStore& operator=(const TNodeStore&) = delete;

  TTreeNode FirstTop() override { return Handle(FirstTopIndex()); }
  TTreeNode FirstChild(TTreeNode node) override { return Handle(FirstChildIndex(Index(node))); }
  TTreeNode NextSibling(TTreeNode node) override { return Handle(NextIndex(Index(node))); }
  bool HasChildren(TTreeNode node) override { return At(Index(node)).LastChild != kNone; }
  TAccLocation* Rect(TTreeNode node) override { return RectAt(Index(node)); }
  void FreeRect(TTreeNode node) override {
    Slot& slot = At(Index(node));
    if (!slot.HasRect) return;
    slot.HasRect = false;
    --rects_;
    if (RectCountHook) RectCountHook(-1);
  }

  // ---- by index, in the order the nodes were added ----
  std::size_t Count() const { return count_; }
  static TTreeNode Handle(std::size_t index) {
    return index == npos ? nullptr : reinterpret_cast<TTreeNode>(index + 1);
  }
  static std::size_t Index(TTreeNode node) { return reinterpret_cast<std::uintptr_t>(node) - 1; }
  std::size_t FirstTopIndex() const { return FirstOf(topLast_); }
  std::size_t FirstChildIndex(std::size_t index) const { return FirstOf(At(index).LastChild); }
  std::size_t NextIndex(std::size_t index) const {
    const Slot& slot = At(index);
    return slot.LastSibling ? npos : slot.Next;
  }
  TAccLocation* RectAt(std::size_t index) {
    Slot& slot = At(index);
    return slot.HasRect ? &slot.Rect : nullptr;
  }
  const TAccLocation* RectAt(std::size_t index) const {
    const Slot& slot = At(index);
    return slot.HasRect ? &slot.Rect : nullptr;
  }
  Item& ItemAt(std::size_t index) { return At(index).Extra; }
  const Item& ItemAt(std::size_t index) const { return At(index).Extra; }

protected:
  // Adds the last child of parent (top level for npos) with a copy of the rect, if any,
  // and returns its index. makeItem(rect's place, or null) gives what the view keeps of
  // the node; should it throw, the tree is left as it was.
  template <class MakeItem>
  std::size_t Add(std::size_t parent, const std::optional<TAccLocation>& rect,
                  MakeItem&& makeItem) {
    if (count_ >= kNone) throw std::bad_alloc();
    const auto index = static_cast<std::uint32_t>(count_);
    if (index / kBlock == blocks_.size()) {
      // Reserved before it joins: a block that had to grow would move the rects its
      // nodes point at.
      std::vector<Slot> fresh;
      fresh.reserve(kBlock);
      blocks_.push_back(std::move(fresh));
    }
    std::vector<Slot>& block = blocks_[index / kBlock];
    Slot& slot = block.emplace_back();
    if (rect) slot.Rect = *rect;
    try {
      slot.Extra = makeItem(rect ? &slot.Rect : nullptr);
    } catch (...) {
      block.pop_back();
      throw;
    }
    if (rect) {
      slot.HasRect = true;
      ++rects_;
      if (RectCountHook) RectCountHook(1);
    }
    ++count_;

    // Siblings form a ring through Next, entered at the last one, whose Next is the first.
    const std::uint32_t last = parent == npos ? topLast_ : At(parent).LastChild;
    if (last == kNone) {
      slot.Next = index;
    } else {
      Slot& previous = At(last);
      slot.Next = previous.Next;
      previous.Next = index;
      previous.LastSibling = false;
    }
    slot.LastSibling = true;
    if (parent == npos)
      topLast_ = index;
    else
      At(parent).LastChild = index;
    return index;
  }
  // A rect's place as handed to makeItem, or null once FreeRect has freed it.
  static TAccLocation* HeldAt(TAccLocation* place) {
    static_assert(std::is_standard_layout_v<Slot>);
    return place && reinterpret_cast<Slot*>(place)->HasRect ? place : nullptr;
  }
  // Removes every node; their rects go with them. The blocks stay for the next tree.
  void ClearNodes() {
    if (rects_ && RectCountHook) RectCountHook(-static_cast<long>(rects_));
    rects_ = 0;
    for (std::vector<Slot>& block : blocks_) block.clear();
    count_ = 0;
    topLast_ = kNone;
  }

private:
  static constexpr std::uint32_t kNone = 0x7FFFFFFFu;
  static constexpr std::size_t kBlock = 4096;
  struct Slot {
    TAccLocation Rect;
    std::uint32_t LastChild : 31 = kNone;
    std::uint32_t HasRect : 1 = false;
    std::uint32_t Next : 31 = kNone;
    std::uint32_t LastSibling : 1 = false;
    Item Extra{};
  };

  Slot& At(std::size_t index) { return blocks_[index / kBlock][index % kBlock]; }
  const Slot& At(std::size_t index) const { return blocks_[index / kBlock][index % kBlock]; }
  std::size_t FirstOf(std::uint32_t last) const { return last == kNone ? npos : At(last).Next; }

  std::vector<std::vector<Slot>> blocks_;
  std::size_t count_ = 0;
  std::size_t rects_ = 0;
  std::uint32_t topLast_ = kNone;
};
