#pragma once
// The nodes of a DocumentTree, by id, in chunks of 64. A large document's
// older chunks, which the parser is nearly always done with, are packed into a few
// bytes per node (links as small differences between ids, lengths and
// offsets as variable-length numbers): a page of dense markup has a node for
// every few bytes of input, and fixed-size nodes would cost several times the
// page. Reading a packed node unpacks its chunk into a small cache; writing
// one makes the chunk whole again, so every operation works on every node
// and packing only decides how much memory the nodes take.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "html/tags.hpp"

namespace vellumry::html {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = UINT32_MAX;

// What the parser notes about each node while it builds: the tag it
// recognized, the node's depth, whether it is open. Kept in the node itself
// so that the parser needs no table beside the tree.
struct [[gnu::packed]] ParserFacts {
  Tag tag = Tag::other;
  std::uint16_t depth : 14 = 0;
  std::uint16_t on_stack : 1 = 0;
  std::uint16_t html_integration_point : 1 = 0;
};

struct NodeRecord {
  NodeId parent = kNoNode;
  NodeId first_child = kNoNode;
  NodeId next_sibling = kNoNode;
  // The first child's previous sibling is the last child: no field for it.
  NodeId previous_sibling = kNoNode;
  // Element: first attribute; the name's number (low 16 bits) and the
  // attribute count (high 16 bits). Others: the text's offset and length,
  // the length's top bit set when the text lies in the input.
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint8_t kind_ns = 0;  // NodeKind in the low 3 bits, Namespace above
  ParserFacts facts;
};
static_assert(sizeof(NodeRecord) == 28);

class NodeStore {
 public:
  static constexpr unsigned kShift = 6;
  static constexpr std::size_t kChunk = std::size_t{1} << kShift;
  // Documents of fewer nodes are never packed: they are small, and stay as fast as can be.
  static constexpr std::size_t kPackFrom = std::size_t{1} << 17;

  NodeStore() = default;
  // Moving keeps every block where it is; the moved-from store is left empty.
  NodeStore(NodeStore&& other) noexcept { swap(other); }
  NodeStore& operator=(NodeStore&& other) noexcept {
    NodeStore(std::move(other)).swap(*this);
    return *this;
  }
  ~NodeStore();
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;

  std::size_t size() const { return size_; }
  void push_back(const NodeRecord& node) {
    if ((size_ & (kChunk - 1)) == 0) [[unlikely]]
      start_chunk();
    tail_[size_ & (kChunk - 1)] = node;
    ++size_;
  }
  // A node to change: valid until the next push_back.
  NodeRecord& write(NodeId id) {
    NodeRecord* block = owned_[id >> kShift];
    if (block == nullptr) [[unlikely]]
      block = unpack_for_writing(id >> kShift);
    return block[id & (kChunk - 1)];
  }
  // A node to read: valid until the next read, write or push_back.
  const NodeRecord& read(NodeId id) const {
    const NodeRecord* nodes = view_[id >> kShift];
    if (nodes != nullptr) [[likely]]
      return nodes[id & (kChunk - 1)];
    return read_packed(id);
  }

  // Forgets every node; a few free blocks and the blocks of packed bytes are
  // kept for the next document.
  void clear();
  // Gives back all memory when it is more than `bytes`.
  void keep_bytes(std::size_t bytes);
  std::size_t capacity_bytes() const;
  // Packing starts once a document has this many nodes. From the first
  // (tests), every new chunk sweeps, so that chunks are packed and made whole
  // again as often as can be.
  void pack_from(std::size_t nodes) { pack_from_ = nodes; }
  // Chunks packed now, for tests and measurements.
  std::size_t packed_chunks() const;

 private:
  void swap(NodeStore& other) noexcept;
  [[gnu::noinline]] void start_chunk();
  NodeRecord* take_block();
  void give_block(NodeRecord* block);
  void release_blocks();
  void sweep();
  bool pack(std::uint32_t chunk);
  void unpack(std::uint32_t chunk, NodeRecord* into) const;
  [[gnu::noinline, gnu::cold]] NodeRecord* unpack_for_writing(std::uint32_t chunk);
  [[gnu::noinline, gnu::cold]] const NodeRecord& read_packed(NodeId id) const;

  // By chunk: its block when whole, else null; where its nodes are read
  // (its block, or the cache slot it is unpacked in; mutable, as reading a
  // packed chunk unpacks it there), else null; where its packed bytes are;
  // how many times it was made whole again for writing.
  std::vector<NodeRecord*> owned_;
  mutable std::vector<const NodeRecord*> view_;
  std::vector<std::uint32_t> packed_at_;
  std::vector<std::uint8_t> unpacked_;
  std::size_t size_ = 0;
  NodeRecord* tail_ = nullptr;  // the block of the chunk being filled (never packed)
  std::size_t pack_from_ = kPackFrom;
  // Whole chunks: the ones not packed, oldest first, and when to sweep them next.
  std::vector<std::uint32_t> live_;
  std::size_t next_sweep_ = 0;
  // Blocks of kChunk nodes, each allocated alone; a few free ones are kept.
  std::vector<NodeRecord*> free_blocks_;
  // Packed bytes in blocks of 64 KiB; a chunk's place is the block number in
  // the high 16 bits and the offset below. Kept for the next document.
  static constexpr std::size_t kPackedBlock = std::size_t{1} << 16;
  std::vector<std::unique_ptr<std::uint8_t[]>> packed_blocks_;
  std::size_t packed_block_ = 0;  // the block being filled
  std::size_t packed_used_ = 0;   // bytes of it taken
  // Recently read packed chunks, unpacked: a walk reads a chunk's nodes
  // together and comes back to their ancestors.
  static constexpr std::size_t kCacheSlots = 8;
  struct CacheSlot {
    std::uint32_t chunk = UINT32_MAX;
    std::array<NodeRecord, kChunk> nodes;
  };
  mutable std::unique_ptr<CacheSlot[]> cache_;
};

}  // namespace vellumry::html
