#pragma once
// One mail address with its display name, and an ordered list of them. Any text is accepted: the
// parsers only split what the operator typed into an address and a name.
#include <string>
#include <string_view>

#include "platform/Collection.h"
#include "platform/Persistent.h"

class TIdEMailAddressItem : public TCollectionItem, public TPersistent {
public:
  // Joins `collection` when one is given; a standalone item otherwise (owned by whoever made it).
  explicit TIdEMailAddressItem(TCollection* collection = nullptr) : TCollectionItem(collection) {}

  std::string Address;  // the mailbox, what goes between angle brackets
  std::string Name;     // the display name, without surrounding quotes

  // "Name <Address>", or Address alone when Name is empty or just the address in capitals.
  std::string Text() const;
  // Parses "Name <Address>", "Address (Name)" or a bare address into Address and Name.
  void SetText(std::string_view text);

  std::string_view ClassName() const override { return "TIdEMailAddressItem"; }
  // Copies Address and Name from another item; any other source (or none) is refused.
  void Assign(const TPersistent* source) override;
};

// The addresses of one header (To, Cc, Bcc, Reply-To); the owner is the message that made it.
class TIdEMailAddressList : public TOwnedCollection<TIdEMailAddressItem, TPersistent> {
public:
  explicit TIdEMailAddressList(TPersistent* owner = nullptr) : TOwnedCollection(owner) {}

  // Replaces all items by copies of `source`'s items.
  void Assign(const TIdEMailAddressList& source);
  // Replaces all items by the entries of a comma-separated text (a comma inside the first pair of
  // double quotes of an entry does not separate).
  void SetAddressesText(std::string_view text);
};

// The domain of an address: the text after its last "@", in lower case; empty when it has none.
std::string AddressDomain(std::string_view address);
