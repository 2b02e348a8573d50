#include "converter/prefixes.hpp"

#include <utility>

namespace vellumry::converter {

void ContainerPrefixes::open(std::string first, std::string rest) {
  // Prefixes repeat on every line, so absurd nesting would make the output
  // grow with the square of the depth. Levels past this many write none.
  constexpr size_t kMaxWrittenNesting = 256;
  if (stack_.items.size() >= kMaxWrittenNesting) {
    ++uncapped_;
    return;
  }
  const bool pending = first != rest;
  if (pending) ++pending_items_;
  stack_.items.push_back({pending ? std::move(first) : std::string(), pending, ++opened_});
  stack_.rest += rest;
  stack_.rest_ends.push_back(stack_.rest.size());
}

void ContainerPrefixes::close() {
  if (uncapped_ > 0) {
    --uncapped_;
    return;
  }
  if (stack_.items.empty()) return;
  if (stack_.items.back().first_pending) --pending_items_;
  stack_.items.pop_back();
  stack_.rest_ends.pop_back();
  stack_.rest.resize(stack_.rest_ends.empty() ? 0 : stack_.rest_ends.back());
  written_ = std::min(written_, stack_.items.size());
}

size_t ContainerPrefixes::first_pending_container() const {
  // Markers wait only in the innermost containers: a line's content writes
  // all of them, and later containers open inside.
  size_t index = stack_.items.size();
  for (size_t seen = 0; seen < pending_items_;)
    if (stack_.items[--index].first_pending) ++seen;
  return index;
}

ContainerPrefixes::SetAside ContainerPrefixes::set_aside() {
  SetAside saved{std::exchange(stack_, {}), written_, pending_items_, uncapped_};
  written_ = pending_items_ = uncapped_ = 0;
  return saved;
}

void ContainerPrefixes::restore(SetAside&& saved) {
  stack_ = std::move(saved.stack);
  written_ = saved.written;
  pending_items_ = saved.pending_items;
  uncapped_ = saved.uncapped;
}

}  // namespace vellumry::converter
