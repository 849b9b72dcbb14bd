/*
 * Checks how an address item splits free text into a name and an address and writes them back, and
 * how items and lists are parsed and copied. The table cases put text in through SetText and read
 * the two fields and Text(). The list tests feed SetAddressesText and compare the items flattened
 * to strings. Where bytes above 127 matter, a LocaleGuard fixes the character set first, because
 * the same bytes split differently under Big5 and ISO-8859-1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/IdEMailAddress.h"
#include "platform/Exception.h"
#include "support/LocaleGuard.h"

namespace {

// The four strings are filled by position and share one type, so two values in the wrong order
// still compile and only show up as a failing case.
struct TextCase {
  std::string input, name, address, readBack;
};

class AddressText : public ::testing::TestWithParam<TextCase> {};

TEST_P(AddressText, SplitsIntoNameAndAddressAndReadsBack) {
  const TextCase& c = GetParam();
  TIdEMailAddressItem item;
  // Both fields start with stale values, so a case such as "al>", which expects two empty strings,
  // proves that SetText clears them when it finds no address.
  item.Name = "old";
  item.Address = "old";
  item.SetText(c.input);
  EXPECT_EQ(item.Name, c.name);
  EXPECT_EQ(item.Address, c.address);
  EXPECT_EQ(item.Text(), c.readBack);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressText,
    ::testing::Values(TextCase{"Ann Lee <al>", "Ann Lee", "al", "Ann Lee <al>"},
                      TextCase{"\"Ann Lee\" <al>", "Ann Lee", "al", "Ann Lee <al>"},
                      TextCase{"'Ann' <al>", "Ann", "al", "Ann <al>"},
                      TextCase{"al (Ann Lee)", "Ann Lee", "al", "Ann Lee <al>"},
                      TextCase{"<al>", "", "al", "al"},
                      TextCase{"  al  ", "", "  al  ", "  al  "},
                      TextCase{"al>", "", "", ""},
                      TextCase{"al)", "", "", ""},
                      TextCase{"", "", "", ""},
                      // nested quote pairs all go; a lone quote character stays
                      TextCase{"\"'\"Ann\"'\" <al>", "Ann", "al", "Ann <al>"},
                      TextCase{"\" <al>", "\"", "al", "\" <al>"},
                      // the first "<" starts the address, the final ">" ends it
                      TextCase{"a<b <c>", "a", "b <c", "a <b <c>"}));

TEST(AddressText, NameEqualToTheAddressInCapitalsIsNotShown) {
  TIdEMailAddressItem item;
  item.Address = "al";
  // The name is compared with the address in capitals, not without regard to case: "AL" is hidden
  // for the address "al", while the name "al" itself is written out.
  item.Name = "AL";
  EXPECT_EQ(item.Text(), "al");
  item.Name = "al";
  EXPECT_EQ(item.Text(), "al <al>");
}

// In Big5 a byte after a lead byte belongs to that character, so it is never the "<" or "(" sought.
TEST(AddressText, BracketInsideADoubleByteCharacterIsNotFound) {
  TIdEMailAddressItem item;
  {
    LocaleGuard big5({"zh", "TW", "Big5"});
    // Byte A4 takes the "<" as its second half. What is left ends in ">" with no opening bracket,
    // so the text is handled like "al>" and both fields come out empty.
    item.SetText("\xA4<al>");
    EXPECT_EQ(item.Address, "");
    EXPECT_EQ(item.Name, "");
    item.SetText("\xA4< <al>");
    EXPECT_EQ(item.Name, "\xA4<");
    EXPECT_EQ(item.Address, "al");
    item.SetText("al \xA4(x)");
    EXPECT_EQ(item.Name, "");
    EXPECT_EQ(item.Address, "");
  }
  // This guard is made after the Big5 one has left its block. Under a single-byte character set
  // the same bytes now contain a real "<" and "(".
  LocaleGuard latin({"en", "US", "ISO-8859-1"});
  item.SetText("\xA4<al>");
  EXPECT_EQ(item.Name, "\xA4");
  EXPECT_EQ(item.Address, "al");
  item.SetText("al \xA4(x)");
  EXPECT_EQ(item.Name, "x");
  EXPECT_EQ(item.Address, "al \xA4");
}

namespace {
// A persistent object that is neither an address item nor a message. It reports a borrowed class
// name, which shows that the error text takes the source's name from ClassName().
class Stranger : public TPersistent {
public:
  std::string_view ClassName() const override { return "TIdMessage"; }
};
}  // namespace

TEST(AddressItemAssign, CopiesFromAnItemAndRefusesAnythingElse) {
  TIdEMailAddressItem source, target;
  source.SetText("Ann <al>");
  target.Assign(&source);
  EXPECT_EQ(target.Name, "Ann");
  EXPECT_EQ(target.Address, "al");

  Stranger stranger;
  try {
    target.Assign(&stranger);
    // Without this line the test would pass if Assign returned without throwing.
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TIdMessage to a TIdEMailAddressItem");
  }
  try {
    target.Assign(nullptr);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a nil to a TIdEMailAddressItem");
  }
  // Neither refused Assign may disturb what the target already held.
  EXPECT_EQ(target.Text(), "Ann <al>");
}

// Joins the two fields with "|", so an item without a name shows as "|bo" and a failing comparison
// prints both halves.
std::vector<std::string> ItemTexts(const TIdEMailAddressList& list) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < list.Count(); ++i) texts.push_back(list[i].Name + "|" + list[i].Address);
  return texts;
}

using Texts = std::vector<std::string>;

TEST(SetAddressesText, SplitsAtCommasOutsideTheFirstQuotePair) {
  TIdEMailAddressList list;
  list.SetAddressesText("\"Lee, Ann\" <al>, bo");
  EXPECT_EQ(ItemTexts(list), (Texts{"Lee, Ann|al", "|bo"}));
  // Pieces that are empty or hold just a blank make no item, so three commas yield two entries
  // here. The call also replaces the items left by the previous one.
  list.SetAddressesText("a1,, ,b2");
  EXPECT_EQ(ItemTexts(list), (Texts{"|a1", "|b2"}));
  list.SetAddressesText("a1; b2");
  EXPECT_EQ(ItemTexts(list), (Texts{"|a1; b2"}));
  list.SetAddressesText("");
  EXPECT_EQ(list.Count(), 0u);
  list.SetAddressesText("\"x\" \"y, z\" <w>");  // the comma follows the third quote
  EXPECT_EQ(ItemTexts(list), (Texts{"|\"x\" \"y", "z\"|w"}));
  list.SetAddressesText("a\"b\"c,d, \"e");  // the count restarts at each entry
  EXPECT_EQ(ItemTexts(list), (Texts{"|a\"b\"c", "|d", "|\"e"}));
  list.SetAddressesText(",");
  EXPECT_EQ(list.Count(), 0u);
}

TEST(AddressList, AssignReplacesItemsByCopies) {
  TIdEMailAddressList source, target;
  source.SetAddressesText("Ann <al>, bo");
  target.SetAddressesText("x, y, z");
  target.Assign(source);
  EXPECT_EQ(ItemTexts(target), (Texts{"Ann|al", "|bo"}));
  // Changing the source after the copy shows that the target holds items of its own, and each copy
  // must name the target as its collection.
  source[0].Name = "changed";
  EXPECT_EQ(target[0].Name, "Ann");
  EXPECT_EQ(target[0].Collection(), &target);
}

}  // namespace
