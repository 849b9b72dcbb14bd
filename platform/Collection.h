#pragma once
// The platform's collection: items join it at its end when created with it, are reached by 0-based
// index and are destroyed with it. An item destroyed on its own leaves its collection first.
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class TCollection;

class TCollectionItem {
public:
  virtual ~TCollectionItem();
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return collection_; }

protected:
  // Joins `collection` (which then owns the item) when one is given; standalone otherwise.
  explicit TCollectionItem(TCollection* collection);

private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
};

class TCollection {
public:
  TCollection() = default;
  virtual ~TCollection();
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  std::size_t Count() const { return items_.size(); }
  TCollectionItem& Item(std::size_t index) const { return *items_.at(index); }
  void Clear();

private:
  friend class TCollectionItem;
  void Attach(TCollectionItem* item);
  void Detach(TCollectionItem* item);

  std::vector<std::unique_ptr<TCollectionItem>> items_;
};

// A collection of items of one class, with an owner (the object that created it).
template <class ItemClass, class Owner = void>
class TOwnedCollection : public TCollection {
public:
  explicit TOwnedCollection(Owner* owner = nullptr) : owner_(owner) {}
  Owner* GetOwner() const { return owner_; }
  ItemClass& operator[](std::size_t index) const { return static_cast<ItemClass&>(Item(index)); }
  ItemClass& Items(std::size_t index) const { return (*this)[index]; }

  // Creates an item of class T (ItemClass or a descendant) that joins this collection at its end.
  template <class T = ItemClass, class... Args>
  T& Add(Args&&... args) {
    return *new T(this, std::forward<Args>(args)...);  // the item's constructor hands it to us
  }

private:
  Owner* owner_;
};
