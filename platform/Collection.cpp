/*
 * Keeps items and their owning collection linked both ways. An item's constructor attaches it, and
 * its destructor detaches it unless Clear has already cut the link.
 */
#include "platform/Collection.h"

#include <algorithm>

TCollectionItem::TCollectionItem(TCollection* collection) {
  if (collection) collection->Attach(this);
}

TCollectionItem::~TCollectionItem() {
  if (collection_) collection_->Detach(this);
}

TCollection::~TCollection() { Clear(); }

void TCollection::Clear() {
  // Items are destroyed outside the vector, so none of them detaches from a vector being changed.
  auto items = std::move(items_);
  items_.clear();
  for (auto& item : items) item->collection_ = nullptr;
  items.clear();
}

void TCollection::Attach(TCollectionItem* item) {
  items_.emplace_back(item);
  item->collection_ = this;
}

void TCollection::Detach(TCollectionItem* item) {
  auto it = std::find_if(items_.begin(), items_.end(), [item](const auto& p) { return p.get() == item; });
  if (it != items_.end()) {
    // The item is already being destroyed here, so ownership is given up first; erasing an owning
    // pointer would delete it twice.
    it->release();
    items_.erase(it);
  }
  item->collection_ = nullptr;
}
