/*
 * Checks the collection of message parts and its two concrete kinds, text and attachment. Parts
 * are made by the collection's typed Add, which returns a reference to a part that the collection
 * then holds. The tests follow a part from there: its place in the collection, its content headers
 * kept as lines in a header list, copying with Assign, and removal by deletion. Several of them
 * change the source after a copy to show that nothing is shared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/IdMessage.h"

namespace {

using Lines = std::vector<std::string>;

TEST(MessageParts, AbstractPartCannotBeAdded) {
  TIdMessageParts parts;
  // One valid part goes in first, so the count at the end shows that neither refused Add left a
  // part behind.
  parts.Add<TIdText>();
  try {
    parts.Add();
    FAIL() << "no exception";
  } catch (const EIdCanNotCreateMessagePart& e) {
    EXPECT_STREQ(e.what(), "TIdMessagePart can not be created.  Use descendant classes. ");
  }
  // Naming the abstract class explicitly is refused like the call without a type. This check
  // accepts any exception of the message family, while the one above pins the exact class and
  // text.
  EXPECT_THROW(parts.Add<TIdMessagePart>(), EIdMessageException);
  EXPECT_EQ(parts.Count(), 1u);
}

TEST(MessageParts, ExceptionTreeAndTextCountMessage) {
  const EIdTextInvalidCount e;
  EXPECT_STREQ(e.what(), "Invalid Text count. TIdText must be greater than 1");
  // These two bindings compile only while the count exception derives from the message exception
  // and that one from the root, so handlers for either base catch it.
  const EIdMessageException& asMessage = e;
  const EIdException& asRoot = asMessage;
  EXPECT_EQ(asRoot.Message(), "Invalid Text count. TIdText must be greater than 1");
}

TEST(MessageParts, StandInCreationOrderAndTellTheirClass) {
  TIdMessage m;
  m.Parts().Add<TIdText>();
  m.Parts().Add<TIdAttachment>("c:\\img\\a.jpg");
  m.Parts().Add<TIdText>(TStringList{"<p>"});
  ASSERT_EQ(m.Parts().Count(), 3u);
  // The collection hands out base references, and the casts prove that each element kept the class
  // it was added with.
  EXPECT_NE(dynamic_cast<TIdText*>(&m.Parts()[0]), nullptr);
  auto* attachment = dynamic_cast<TIdAttachment*>(&m.Parts()[1]);
  ASSERT_NE(attachment, nullptr);
  EXPECT_EQ(attachment->FileName, "c:\\img\\a.jpg");
  EXPECT_EQ(attachment->EncodedFilePath, "");
  EXPECT_EQ(dynamic_cast<TIdText&>(m.Parts()[2]).Body().Lines(), (Lines{"<p>"}));
  EXPECT_EQ(m.Parts()[2].Collection(), &m.Parts());
}

TEST(MessageParts, DestroyedPartLeavesItsCollection) {
  TIdMessageParts parts;
  TIdText& first = parts.Add<TIdText>();
  TIdText& second = parts.Add<TIdText>(TStringList{"2"});
  // A part may be deleted directly. It takes itself out of the collection, which would otherwise
  // keep a dangling pointer, and the later part moves down to index 0.
  delete &first;
  ASSERT_EQ(parts.Count(), 1u);
  EXPECT_EQ(&parts[0], &second);
}

TEST(MessageParts, NewAttachmentHasNoHeaders) {
  TIdMessageParts parts;
  TIdAttachment& a = parts.Add<TIdAttachment>("a.jpg");
  EXPECT_EQ(a.ContentType(), "");
  EXPECT_EQ(a.ContentTransfer(), "");
  EXPECT_EQ(a.ContentDisposition(), "");
  EXPECT_TRUE(a.PartHeaders().Empty());
  EXPECT_TRUE(a.ExtraHeaders().Empty());
}

TEST(MessageParts, ContentHeadersLiveInPartHeaders) {
  TIdMessageParts parts;
  TIdAttachment& a = parts.Add<TIdAttachment>("a.jpg");
  a.SetContentType("image/jpeg");
  a.SetContentTransfer("base64");
  a.SetContentDisposition("inline");
  EXPECT_EQ(a.PartHeaders().Lines(),
            (Lines{"Content-Type: image/jpeg", "Content-Transfer-Encoding: base64", "Content-Disposition: inline"}));
  // The accessors and the header list work on the same lines. A change made through the list, even
  // with another spelling of the name, shows in ContentType().
  a.PartHeaders().SetHeader("content-type", "image/gif");
  EXPECT_EQ(a.ContentType(), "image/gif");
  // Setting an empty value removes the line instead of storing a header without a value.
  a.SetContentType("");
  a.SetContentTransfer("");
  a.SetContentDisposition("");
  EXPECT_TRUE(a.PartHeaders().Empty());

  // A long value is folded in the store and read back joined.
  const std::string longType = "text/html; charset=\"Big5\"; " + std::string(60, 'p') + "=1";
  a.SetContentType(longType);
  // The value is 89 characters and "Content-Type: " adds 14, so the line folds at the blank before
  // the long parameter.
  EXPECT_EQ(a.PartHeaders().Count(), 2u);
  EXPECT_EQ(a.ContentType(), longType);
}

TEST(MessageParts, ExtraHeadersMatchNamesWithoutCase) {
  TIdMessageParts parts;
  TIdAttachment& a = parts.Add<TIdAttachment>("t6.jpg");
  a.ExtraHeaders().SetHeader("content-id", "t6.jpg");
  EXPECT_EQ(a.ExtraHeaders().HeaderValue("Content-ID"), "t6.jpg");
  EXPECT_EQ(a.ExtraHeaders().Lines(), (Lines{"content-id: t6.jpg"}));
  // The whole list is replaced, not merged: the content-id line set above is gone afterwards.
  a.SetExtraHeaders(TStringList{"X: 1"});
  EXPECT_EQ(a.ExtraHeaders().Lines(), (Lines{"X: 1"}));
}

TEST(MessageParts, TextHoldsItsOwnCopyOfTheLines) {
  TIdMessageParts parts;
  TStringList lines{"a", "b"};
  TIdText& t = parts.Add<TIdText>(lines);
  // Changing the caller's list after Add, and clearing it after SetBody, must not reach the part.
  lines.Put(0, "changed");
  EXPECT_EQ(t.Body().Lines(), (Lines{"a", "b"}));
  t.SetBody(lines);
  lines.Clear();
  EXPECT_EQ(t.Body().Lines(), (Lines{"changed", "b"}));
}

TEST(PartAssign, CopiesFromThePartOfTheSameClass) {
  TIdMessageParts parts;
  TIdAttachment& source = parts.Add<TIdAttachment>("a.jpg");
  source.SetContentType("image/jpeg");
  source.SetContentTransfer("base64");
  source.SetContentDisposition("inline");
  source.ExtraHeaders().SetHeader("content-id", "a.jpg");
  // This path is the one field set here that Assign does not carry over, as the check on the
  // target shows.
  source.EncodedFilePath = "/tmp/Corv1";
  TIdAttachment& target = parts.Add<TIdAttachment>("b.gif");
  // The target gets its own type first, so the copy has to overwrite a header and not just fill an
  // empty one.
  target.SetContentType("image/gif");
  target.Assign(&source);
  EXPECT_EQ(target.ContentType(), "image/jpeg");
  EXPECT_EQ(target.ContentTransfer(), "base64");
  EXPECT_EQ(target.ContentDisposition(), "inline");
  EXPECT_EQ(target.FileName, "a.jpg");
  EXPECT_EQ(target.ExtraHeaders().Lines(), (Lines{"content-id: a.jpg"}));
  EXPECT_EQ(target.EncodedFilePath, "");

  TIdText& text = parts.Add<TIdText>(TStringList{"x"});
  text.SetContentType("text/html");
  TIdText& textCopy = parts.Add<TIdText>();
  textCopy.Assign(&text);
  EXPECT_EQ(textCopy.Body().Lines(), (Lines{"x"}));
  EXPECT_EQ(textCopy.ContentType(), "text/html");
  // A header missing in the source is missing in the copy too.
  EXPECT_EQ(textCopy.ContentTransfer(), "");
}

TEST(PartAssign, RefusesAPartOfAnotherClass) {
  TIdMessageParts parts;
  TIdText& text = parts.Add<TIdText>(TStringList{"keep"});
  TIdAttachment& attachment = parts.Add<TIdAttachment>("a.jpg");
  try {
    // Both objects are message parts, but sharing that base is not enough. The error names the
    // source's class first and then the target's.
    text.Assign(&attachment);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TIdAttachment to a TIdText");
  }
  try {
    attachment.Assign(nullptr);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a nil to a TIdAttachment");
  }
  EXPECT_EQ(text.Body().Lines(), (Lines{"keep"}));
}

}  // namespace
