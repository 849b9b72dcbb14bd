#pragma once
// The MIME parts of a message: text versions of the body (TIdText) and files (TIdAttachment). A
// part's content headers live in its PartHeaders; its ExtraHeaders are written as they are.
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "message/IdHeaderList.h"
#include "message/IdMessageExceptions.h"
#include "platform/Collection.h"
#include "platform/Persistent.h"
#include "platform/StringList.h"

class TIdMessage;

// Abstract: only its descendants are created.
class TIdMessagePart : public TCollectionItem, public TPersistent {
public:
  // "Content-Type" in PartHeaders; writing an empty text removes the header.
  std::string ContentType() const { return partHeaders_.HeaderValue("Content-Type"); }
  void SetContentType(std::string_view value) { partHeaders_.SetHeader("Content-Type", value); }
  // "Content-Transfer-Encoding" in PartHeaders.
  std::string ContentTransfer() const { return partHeaders_.HeaderValue("Content-Transfer-Encoding"); }
  void SetContentTransfer(std::string_view value) { partHeaders_.SetHeader("Content-Transfer-Encoding", value); }

  TIdHeaderList& ExtraHeaders() { return extraHeaders_; }
  const TIdHeaderList& ExtraHeaders() const { return extraHeaders_; }
  void SetExtraHeaders(const TStringList& lines) { extraHeaders_.Assign(lines); }

  TIdHeaderList& PartHeaders() { return partHeaders_; }
  const TIdHeaderList& PartHeaders() const { return partHeaders_; }

  // The temporary file that holds an attachment's encoded content while the message is written.
  std::string EncodedFilePath;

  // Copies the settings of a part of exactly the same class; any other source is refused.
  void Assign(const TPersistent* source) override;

protected:
  explicit TIdMessagePart(TCollection* collection) : TCollectionItem(collection) {}

private:
  TIdHeaderList partHeaders_;
  TIdHeaderList extraHeaders_;
};

class TIdText : public TIdMessagePart {
public:
  explicit TIdText(TCollection* collection) : TIdMessagePart(collection) {}
  TIdText(TCollection* collection, const TStringList& lines) : TIdMessagePart(collection), body_(lines) {}

  TStringList& Body() { return body_; }
  const TStringList& Body() const { return body_; }
  void SetBody(const TStringList& lines) { body_.Assign(lines); }

  std::string_view ClassName() const override { return "TIdText"; }
  void Assign(const TPersistent* source) override;

private:
  TStringList body_;
};

class TIdAttachment : public TIdMessagePart {
public:
  // The file is read when the message is written, not here.
  TIdAttachment(TCollection* collection, std::string fileName)
      : TIdMessagePart(collection), FileName(std::move(fileName)) {}

  // "Content-Disposition" in PartHeaders.
  std::string ContentDisposition() const { return PartHeaders().HeaderValue("Content-Disposition"); }
  void SetContentDisposition(std::string_view value) { PartHeaders().SetHeader("Content-Disposition", value); }

  std::string FileName;  // the path of the file whose content the part carries
  // What follows "name" and "filename" in the part's header, e.g. `*=UTF-8''%C3%A9.png`; empty:
  // `="..."` with the text after the path's last backslash or colon.
  std::string NameParameter;
  // A file sent beside the page rather than shown in it: where inline images make the body
  // multipart/related, it goes after that block, in a multipart/mixed one around it.
  bool AttachedFile = false;

  std::string_view ClassName() const override { return "TIdAttachment"; }
  void Assign(const TPersistent* source) override;
};

// The parts of a message in the order they were created. Parts are added by creating a descendant
// with the collection: Add<TIdText>(lines) or Add<TIdAttachment>(fileName).
class TIdMessageParts : public TOwnedCollection<TIdMessagePart, TIdMessage> {
public:
  explicit TIdMessageParts(TIdMessage* owner = nullptr) : TOwnedCollection(owner) {}

  // Adding the abstract part class fails with EIdCanNotCreateMessagePart, and nothing is added.
  template <class T = TIdMessagePart, class... Args>
  T& Add(Args&&... args) {
    if constexpr (std::is_same_v<T, TIdMessagePart>)
      throw EIdCanNotCreateMessagePart();
    else
      return TOwnedCollection::Add<T>(std::forward<Args>(args)...);
  }
};
