/*
 * Checks the message object as a whole: its initial state, what each reset clears, the date flag,
 * and how its lists are written. Two helpers fill the header and the body with non-default values
 * and a third verifies an empty header, so a reset test fills, resets and compares. ResetHeader
 * and ResetBody are tested as complements, each leaving the other's half alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/IdMessage.h"

namespace {

using Lines = std::vector<std::string>;

// Covers exactly what ResetHeader must clear. NoDecode, the body and the parts are left out
// because that reset keeps them.
void ExpectHeaderFieldsEmpty(const TIdMessage& m) {
  EXPECT_EQ(m.Recipients().Count(), 0u);
  EXPECT_EQ(m.CCList().Count(), 0u);
  EXPECT_EQ(m.BccList().Count(), 0u);
  EXPECT_EQ(m.ReplyTo().Count(), 0u);
  for (const TIdEMailAddressItem* item : {&m.From(), &m.Sender(), &m.ReceiptRecipient()}) {
    EXPECT_EQ(item->Address, "");
    EXPECT_EQ(item->Name, "");
  }
  for (const std::string* text : {&m.CharSet, &m.ContentType, &m.ContentTransferEncoding, &m.Organization,
                                  &m.References, &m.Subject})
    EXPECT_EQ(*text, "");
  EXPECT_TRUE(m.NewsGroups().Empty());
  EXPECT_TRUE(m.ExtraHeaders().Empty());
  // A date of zero is the mark for using the current time, so it goes together with
  // UseNowForDate() being true.
  EXPECT_EQ(m.Date, 0.0);
  EXPECT_TRUE(m.UseNowForDate());
  EXPECT_EQ(m.Priority, mpNormal);
}

// Gives a value to each header field that ExpectHeaderFieldsEmpty looks at. A field added to one
// helper belongs in the other as well, or a reset that misses it goes unnoticed.
void FillHeader(TIdMessage& m) {
  m.Recipients().SetAddressesText("a, b");
  m.CCList().SetAddressesText("c");
  m.BccList().SetAddressesText("d");
  m.ReplyTo().SetAddressesText("e");
  m.From().SetText("Ann <al>");
  m.Sender().SetText("s");
  m.ReceiptRecipient().SetText("r");
  m.CharSet = m.ContentType = m.ContentTransferEncoding = m.Organization = m.References = m.Subject = "x";
  m.SetNewsGroups(TStringList{"n"});
  m.ExtraHeaders().SetHeader("X-Test", "1");
  m.Date = 46000.5;
  m.Priority = mpHighest;
}

void FillBody(TIdMessage& m) {
  m.SetBody(TStringList{"line"});
  m.Parts().Add<TIdText>(TStringList{"text"});
  m.Parts().Add<TIdAttachment>("a.jpg");
}

TEST(Message, NewMessageIsEmpty) {
  TIdMessage m;
  ExpectHeaderFieldsEmpty(m);
  EXPECT_FALSE(m.NoDecode);
  EXPECT_TRUE(m.Body().Empty());
  EXPECT_EQ(m.Parts().Count(), 0u);
  EXPECT_EQ(m.Recipients().GetOwner(), &m);
  EXPECT_EQ(m.Parts().GetOwner(), &m);
  // The address lists and the parts name the message as their owner, while a single address such
  // as From stands outside any collection.
  EXPECT_EQ(m.From().Collection(), nullptr);
  EXPECT_EQ(static_cast<int>(mpHighest), 0);
  EXPECT_EQ(static_cast<int>(mpLowest), 4);
}

TEST(Message, UseNowForDateReadsWhetherDateIsZero) {
  TIdMessage m;
  m.Date = 46000.25;
  EXPECT_FALSE(m.UseNowForDate());
  // There is no separate flag: false leaves a real date as it is, and true overwrites it with
  // zero, so the earlier date is lost.
  m.SetUseNowForDate(false);
  EXPECT_EQ(m.Date, 46000.25);
  m.SetUseNowForDate(true);
  EXPECT_EQ(m.Date, 0.0);
  EXPECT_TRUE(m.UseNowForDate());
}

TEST(Message, ResetHeaderLeavesNoDecodeBodyAndParts) {
  TIdMessage m;
  FillHeader(m);
  FillBody(m);
  // Set away from its default, so that a reset touching it would show.
  m.NoDecode = true;
  m.ResetHeader();
  ExpectHeaderFieldsEmpty(m);
  EXPECT_TRUE(m.NoDecode);
  EXPECT_EQ(m.Body().Lines(), (Lines{"line"}));
  EXPECT_EQ(m.Parts().Count(), 2u);
}

TEST(Message, ResetBodyLeavesTheHeader) {
  TIdMessage m;
  FillHeader(m);
  FillBody(m);
  m.ResetBody();
  EXPECT_TRUE(m.Body().Empty());
  EXPECT_EQ(m.Parts().Count(), 0u);
  EXPECT_EQ(m.Subject, "x");
  EXPECT_EQ(m.From().Text(), "Ann <al>");
  EXPECT_EQ(m.Recipients().Count(), 2u);
  EXPECT_EQ(m.ExtraHeaders().HeaderValue("x-test"), "1");
  EXPECT_EQ(m.Date, 46000.5);
  EXPECT_EQ(m.Priority, mpHighest);

  // The body is already empty here, so this call shows that the full reset clears the header too.
  m.ResetAll();
  ExpectHeaderFieldsEmpty(m);
}

TEST(Message, WritingListsCopiesTheLines) {
  TIdMessage m;
  TStringList lines{"a", "b"};
  // The reference is taken before SetBody to show that the lines are copied into the existing
  // list. A caller may keep such a reference across the call.
  TStringList& body = m.Body();
  m.SetBody(lines);
  m.SetNewsGroups(lines);
  m.SetExtraHeaders(TStringList{"X: 1"});
  lines.Put(0, "changed");
  EXPECT_EQ(&m.Body(), &body);
  EXPECT_EQ(m.Body().Lines(), (Lines{"a", "b"}));
  EXPECT_EQ(m.NewsGroups().Lines(), (Lines{"a", "b"}));
  EXPECT_EQ(m.ExtraHeaders().HeaderValue("X"), "1");
}

TEST(Message, CannotBeAssignedFromAnything) {
  TIdMessage m, other;
  // A part can exist without a collection; here it serves as a source of a foreign class.
  TIdText text(nullptr);
  try {
    // Even another message is refused, so the error text names the same class twice.
    m.Assign(&other);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TIdMessage to a TIdMessage");
  }
  EXPECT_THROW(m.Assign(&text), EConvertError);
  EXPECT_THROW(m.Assign(nullptr), EConvertError);
}

}  // namespace
