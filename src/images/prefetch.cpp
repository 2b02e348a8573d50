// Pictures fetched on the batch's workers ahead of the image steps.
#include <unordered_set>

#include "images/images.hpp"
#include "images/internal.hpp"

namespace vellumry::images {

namespace {

std::string slot_key(const ImageSource& source) { return source.location; }

}  // namespace

std::shared_ptr<ImagePrefetch::Page> ImagePrefetch::prepare(const std::shared_ptr<ImagePrefetch>& prefetch,
                                                            const std::vector<std::string>& sources,
                                                            const ImageContext& context) {
  auto page = std::make_shared<Page>(prefetch);
  if (!context.directory) return page;  // the step refuses to run
  ImagePrefetch& self = *prefetch;
  std::unordered_set<std::string> seen;
  for (const std::string& source : sources) {
    if (!seen.insert(source).second) continue;
    auto resolved = resolve_image_source(source, context.page_address, context.base_directory);
    if (!resolved || resolved->kind != ImageSource::Kind::RemoteUrl) continue;
    std::string key = slot_key(*resolved);
    {
      std::lock_guard lock(self.mutex_);
      if (self.bytes_ >= self.max_bytes_ || self.slots_.contains(key)) continue;
      // Recorded first: a slot claimed must always be one the page gives up.
      page->claimed.push_back(key);
      Slot slot;
      slot.owner = page.get();
      self.slots_.emplace(key, std::move(slot));
    }
    std::optional<FetchedImage> fetched;
    try {
      fetched = fetch_image(*resolved, context.requests);
    } catch (...) {
      // The step fetches it itself (and meets the fault there, in order).
    }
    {
      std::lock_guard lock(self.mutex_);
      Slot& slot = self.slots_.at(key);
      slot.ready = true;
      if (fetched) self.bytes_ += fetched->bytes.size();
      slot.fetched = std::move(fetched);
    }
    self.ready_.notify_all();
  }
  return page;
}

std::optional<FetchedImage> ImagePrefetch::take(const ImageSource& source) {
  if (source.kind != ImageSource::Kind::RemoteUrl) return std::nullopt;
  std::unique_lock lock(mutex_);
  auto slot = slots_.find(slot_key(source));
  if (slot == slots_.end() || slot->second.taken) return std::nullopt;
  ready_.wait(lock, [&] { return slot->second.ready; });
  slot->second.taken = true;
  std::optional<FetchedImage> fetched = std::move(slot->second.fetched);
  slot->second.fetched.reset();
  if (fetched) bytes_ -= fetched->bytes.size();
  return fetched;
}

void ImagePrefetch::give_up(const Page& page) {
  std::lock_guard lock(mutex_);
  for (const std::string& key : page.claimed) {
    auto slot = slots_.find(key);
    if (slot == slots_.end() || slot->second.taken || slot->second.owner != &page) continue;
    // The page's step did not need it (the picture was stored already), so
    // no later step will: the slot stays, taken, and no worker fetches again.
    if (slot->second.fetched) bytes_ -= slot->second.fetched->bytes.size();
    slot->second.taken = true;
    slot->second.fetched.reset();
  }
}

ImagePrefetch::Page::~Page() {
  if (owner_) owner_->give_up(*this);
}

}  // namespace vellumry::images
