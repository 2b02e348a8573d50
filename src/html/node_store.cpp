#include "html/node_store.hpp"

#include <algorithm>
#include <cstring>

namespace vellumry::html {

namespace {

constexpr std::size_t kKeptBlocks = 64;  // free blocks kept for reuse
// The newest chunks stay whole (the parser is still linking their nodes),
// and sweeps come every few chunks; from the first node (tests), the fewest.
constexpr std::size_t kWindow = 16, kTestWindow = 2;
constexpr std::size_t kEvery = 16, kTestEvery = 1;
constexpr std::uint8_t kElement = 4;    // NodeKind::Element
// Links this far or farther from their node are "far"; a run of nodes
// pointing at one far node (children of a large body) stores it once.
constexpr std::int64_t kNear = 64;
// The most bytes one node takes packed: the kind byte, the tag, the depth,
// four links and two numbers.
constexpr std::size_t kMaxPackedNode = 1 + 1 + 3 + 4 * 5 + 3 * 5;

void put(std::uint8_t*& out, std::uint64_t v) {
  while (v >= 0x80) {
    *out++ = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  *out++ = static_cast<std::uint8_t>(v);
}

std::uint64_t get(const std::uint8_t*& in) {
  std::uint64_t v = *in++;
  if (v < 0x80) [[likely]]
    return v;  // most numbers are small
  v &= 0x7F;
  for (unsigned shift = 7;; shift += 7) {
    std::uint8_t byte = *in++;
    v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return v;
  }
}

std::uint64_t zigzag(std::int64_t d) { return (static_cast<std::uint64_t>(d) << 1) ^ static_cast<std::uint64_t>(d >> 63); }
std::int64_t unzigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

// 0: no node; 1: the last far node again; else the difference from `id`, zigzagged, plus 2.
void put_link(std::uint8_t*& out, NodeId target, NodeId id, NodeId& far) {
  if (target == kNoNode) return put(out, 0);
  std::int64_t d = static_cast<std::int64_t>(target) - id;
  bool is_far = d >= kNear || d <= -kNear;
  if (is_far && target == far) return put(out, 1);
  if (is_far) far = target;
  put(out, zigzag(d) + 2);
}

NodeId get_link(const std::uint8_t*& in, NodeId id, NodeId& far) {
  std::uint64_t code = get(in);
  if (code == 0) return kNoNode;
  if (code == 1) return far;
  std::int64_t d = unzigzag(code - 2);
  auto target = static_cast<NodeId>(static_cast<std::int64_t>(id) + d);
  if (d >= kNear || d <= -kNear) far = target;
  return target;
}

}  // namespace

void NodeStore::swap(NodeStore& other) noexcept {
  std::swap(owned_, other.owned_);
  std::swap(view_, other.view_);
  std::swap(packed_at_, other.packed_at_);
  std::swap(unpacked_, other.unpacked_);
  std::swap(size_, other.size_);
  std::swap(tail_, other.tail_);
  std::swap(pack_from_, other.pack_from_);
  std::swap(live_, other.live_);
  std::swap(next_sweep_, other.next_sweep_);
  std::swap(free_blocks_, other.free_blocks_);
  std::swap(packed_blocks_, other.packed_blocks_);
  std::swap(packed_block_, other.packed_block_);
  std::swap(packed_used_, other.packed_used_);
  std::swap(cache_, other.cache_);
}

NodeRecord* NodeStore::take_block() {
  if (free_blocks_.empty()) return static_cast<NodeRecord*>(::operator new(kChunk * sizeof(NodeRecord)));
  NodeRecord* block = free_blocks_.back();
  free_blocks_.pop_back();
  return block;
}

// Blocks of packed chunks go back to the allocator beyond a few kept for
// reuse: the memory of the nodes a large page made before packing began then
// serves the packed bytes.
void NodeStore::give_block(NodeRecord* block) {
  if (free_blocks_.size() < kKeptBlocks) {
    free_blocks_.push_back(block);
  } else {
    ::operator delete(block);
  }
}

void NodeStore::start_chunk() {
  tail_ = take_block();
  owned_.push_back(tail_);
  view_.push_back(tail_);
  packed_at_.push_back(0);
  unpacked_.push_back(0);
  live_.push_back(static_cast<std::uint32_t>(owned_.size() - 1));
  if (size_ >= pack_from_ && live_.size() >= next_sweep_) sweep();
}

// Packs the whole chunks behind the newest few: the parser is nearly always
// done with them. A chunk written again is made whole again; one made whole
// twice stays so (the parser keeps coming back to it, as to the first child
// of a large body, whose previous sibling is the last).
void NodeStore::sweep() {
  const std::size_t window = pack_from_ == 0 ? kTestWindow : kWindow;
  std::size_t kept = 0, pinned = 0;
  for (std::size_t k = 0; k < live_.size(); ++k) {
    const std::uint32_t number = live_[k];
    if (number + window < owned_.size()) {
      if (unpacked_[number] < 2 && pack(number)) continue;
      ++pinned;
    }
    live_[kept++] = number;
  }
  live_.resize(kept);
  // The next sweep comes after a few more chunks, or later while many stay
  // whole, so that sweeping costs a bounded amount per chunk made.
  next_sweep_ = kept + std::max(pack_from_ == 0 ? kTestEvery : kEvery, pinned / 2);
}

bool NodeStore::pack(std::uint32_t number) {
  const NodeRecord* nodes = owned_[number];
  std::array<std::uint8_t, kChunk * kMaxPackedNode> buffer;
  std::uint8_t* out = buffer.data();
  const NodeId first = number << kShift;
  NodeId far = kNoNode;
  std::uint32_t next_attribute = 0, next_input = 0, next_arena = 0;
  for (std::size_t k = 0; k < kChunk; ++k) {
    const NodeRecord& n = nodes[k];
    const NodeId id = first + static_cast<NodeId>(k);
    const bool tagged = n.facts.tag != Tag::other;
    *out++ = static_cast<std::uint8_t>(n.kind_ns | (tagged << 5) | (n.facts.on_stack << 6) |
                                       (n.facts.html_integration_point << 7));
    if (tagged) *out++ = static_cast<std::uint8_t>(n.facts.tag);
    put(out, n.facts.depth);
    put_link(out, n.parent, id, far);
    put_link(out, n.first_child, id, far);
    put_link(out, n.next_sibling, id, far);
    put_link(out, n.previous_sibling, id, far);
    if ((n.kind_ns & 7) == kElement) {
      // Attributes are stored in order: the first follows the last element's.
      put(out, zigzag(static_cast<std::int64_t>(n.a) - next_attribute));
      put(out, n.b & 0xFFFF);
      put(out, n.b >> 16);
      next_attribute = n.a + (n.b >> 16);
    } else {
      // Texts follow each other in the input (or in the arena).
      std::uint32_t length = n.b & 0x7FFFFFFF;
      bool in_input = (n.b >> 31) != 0;
      put(out, (std::uint64_t{length} << 1) | in_input);
      std::uint32_t& next = in_input ? next_input : next_arena;
      put(out, zigzag(static_cast<std::int64_t>(n.a) - next));
      next = n.a + length;
    }
  }
  const std::size_t size = static_cast<std::size_t>(out - buffer.data());
  if (packed_blocks_.empty() || packed_used_ + size > kPackedBlock) {
    std::size_t next = packed_blocks_.empty() ? 0 : packed_block_ + 1;
    if (next >= (std::size_t{1} << 16)) return false;  // beyond what a place can say: stays whole
    if (next == packed_blocks_.size()) packed_blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kPackedBlock));
    packed_block_ = next;
    packed_used_ = 0;
  }
  std::memcpy(packed_blocks_[packed_block_].get() + packed_used_, buffer.data(), size);
  packed_at_[number] = static_cast<std::uint32_t>((packed_block_ << 16) | packed_used_);
  packed_used_ += size;
  give_block(owned_[number]);
  owned_[number] = nullptr;
  view_[number] = nullptr;
  return true;
}

void NodeStore::unpack(std::uint32_t number, NodeRecord* into) const {
  const std::uint32_t at = packed_at_[number];
  const std::uint8_t* in = packed_blocks_[at >> 16].get() + (at & 0xFFFF);
  const NodeId first = number << kShift;
  NodeId far = kNoNode;
  std::uint32_t next_attribute = 0, next_input = 0, next_arena = 0;
  for (std::size_t k = 0; k < kChunk; ++k) {
    NodeRecord& n = into[k];
    const NodeId id = first + static_cast<NodeId>(k);
    const std::uint8_t head = *in++;
    n.kind_ns = head & 0x1F;
    n.facts.tag = (head & 0x20) != 0 ? static_cast<Tag>(*in++) : Tag::other;
    n.facts.on_stack = (head >> 6) & 1;
    n.facts.html_integration_point = head >> 7;
    n.facts.depth = static_cast<std::uint16_t>(get(in));
    n.parent = get_link(in, id, far);
    n.first_child = get_link(in, id, far);
    n.next_sibling = get_link(in, id, far);
    n.previous_sibling = get_link(in, id, far);
    if ((n.kind_ns & 7) == kElement) {
      n.a = static_cast<std::uint32_t>(next_attribute + unzigzag(get(in)));
      std::uint32_t name = static_cast<std::uint32_t>(get(in));
      std::uint32_t count = static_cast<std::uint32_t>(get(in));
      n.b = name | (count << 16);
      next_attribute = n.a + count;
    } else {
      std::uint64_t length = get(in);
      bool in_input = (length & 1) != 0;
      length >>= 1;
      n.b = static_cast<std::uint32_t>(length) | (in_input ? 0x80000000u : 0u);
      std::uint32_t& next = in_input ? next_input : next_arena;
      n.a = static_cast<std::uint32_t>(next + unzigzag(get(in)));
      next = n.a + static_cast<std::uint32_t>(length);
    }
  }
}

NodeRecord* NodeStore::unpack_for_writing(std::uint32_t number) {
  NodeRecord* block = take_block();
  if (view_[number] != nullptr) {
    // Unpacked already, in the cache: the slot is given up.
    std::memcpy(static_cast<void*>(block), view_[number], kChunk * sizeof(NodeRecord));
    cache_[number % kCacheSlots].chunk = UINT32_MAX;
  } else {
    unpack(number, block);
  }
  owned_[number] = block;
  view_[number] = block;
  if (unpacked_[number] < 255) ++unpacked_[number];
  live_.push_back(number);
  return block;
}

const NodeRecord& NodeStore::read_packed(NodeId id) const {
  const std::uint32_t number = id >> kShift;
  if (!cache_) cache_ = std::make_unique<CacheSlot[]>(kCacheSlots);
  CacheSlot& slot = cache_[number % kCacheSlots];
  if (slot.chunk != UINT32_MAX) view_[slot.chunk] = nullptr;  // the slot's chunk is read from its bytes again
  unpack(number, slot.nodes.data());
  slot.chunk = number;
  view_[number] = slot.nodes.data();
  return slot.nodes[id & (kChunk - 1)];
}

void NodeStore::clear() {
  for (NodeRecord* block : owned_) {
    if (block != nullptr) give_block(block);
  }
  owned_.clear();
  view_.clear();
  packed_at_.clear();
  unpacked_.clear();
  live_.clear();
  size_ = 0;
  tail_ = nullptr;
  next_sweep_ = 0;
  packed_block_ = packed_used_ = 0;
  if (cache_) {
    for (std::size_t k = 0; k < kCacheSlots; ++k) cache_[k].chunk = UINT32_MAX;
  }
}

void NodeStore::keep_bytes(std::size_t bytes) {
  clear();
  if (capacity_bytes() <= bytes) return;
  release_blocks();
  packed_blocks_.clear();
  packed_blocks_.shrink_to_fit();
  cache_.reset();
}

void NodeStore::release_blocks() {
  for (NodeRecord* block : free_blocks_) ::operator delete(block);
  free_blocks_.clear();
}

NodeStore::~NodeStore() {
  clear();
  release_blocks();
}

std::size_t NodeStore::capacity_bytes() const {
  std::size_t blocks = free_blocks_.size();
  for (const NodeRecord* block : owned_) blocks += block != nullptr;
  return blocks * kChunk * sizeof(NodeRecord) + packed_blocks_.size() * kPackedBlock +
         owned_.capacity() * (2 * sizeof(NodeRecord*) + sizeof(std::uint32_t) + 1) +
         (cache_ ? kCacheSlots * sizeof(CacheSlot) : 0);
}

std::size_t NodeStore::packed_chunks() const {
  return static_cast<std::size_t>(std::count(owned_.begin(), owned_.end(), nullptr));
}

}  // namespace vellumry::html
