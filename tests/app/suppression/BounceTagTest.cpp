/*
 * Checks the tags that carry a campaign and a line number inside a bounce address. Tag writes the
 * two numbers with a keyed code, With puts the tag into the local part, TagOf cuts it out again,
 * and Verify returns the numbers, or nothing if the tag does not fit the key. The refusal tests
 * cover altered tags and base addresses that cannot take one.
 */
#include "app/suppression/BounceTag.h"

#include <gtest/gtest.h>

#include "app/recipients/EnvelopeAddress.h"

namespace {

// 32 bytes, the size of the key the suppression store hands out.
const std::vector<unsigned char> kKey(32, 7);

TEST(BounceTagTest, TagsVerifyToTheirCampaignAndLine) {
  const TBounceTagger tagger(kKey);
  // The pairs run from the smallest numbers used to the largest a tag may hold.
  for (const TBounceTagFields fields : {TBounceTagFields{1, 1}, TBounceTagFields{42, 1000000},
                                        TBounceTagFields{TBounceTagger::MaxNumber, TBounceTagger::MaxNumber}}) {
    const std::string tag = tagger.Tag(fields);
    // Lower-case letters, digits and dots need no quoting in a local part, and none of them is an
    // accepted separator.
    EXPECT_EQ(tag.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567.0123456789"), std::string::npos) << tag;
    EXPECT_EQ(tagger.Verify(tag), fields);
    std::string upper = tag;
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(tagger.Verify(upper), fields) << "a mail system that changes the case";
  }
}

TEST(BounceTagTest, TamperedTagsDoNotVerify) {
  const TBounceTagger tagger(kKey);
  const std::string tag = tagger.Tag({12, 345});
  std::string otherMac = tag;
  // The last character must really change: an "a" becomes "b", and anything else becomes "a".
  otherMac.back() = otherMac.back() == 'a' ? 'b' : 'a';
  std::string otherLine = tag;
  otherLine.replace(otherLine.find(".345."), 5, ".346.");
  const std::string macOfAnother = "12.346." + tag.substr(tag.rfind('.') + 1);
  // Besides altered codes the list holds a campaign written 012, which has the value 12 but not
  // its one accepted spelling, a tag made with another key, and texts lacking parts.
  for (const std::string& forged : {otherMac, otherLine, macOfAnother, tag.substr(0, tag.size() - 1), tag + "a",
                                    std::string("012.345.") + tag.substr(tag.rfind('.') + 1),
                                    TBounceTagger(std::vector<unsigned char>(32, 8)).Tag({12, 345}), std::string(""),
                                    std::string(".."), std::string("12.345")}) {
    SCOPED_TRACE(forged);
    EXPECT_EQ(tagger.Verify(forged), std::nullopt);
  }
}

TEST(BounceTagTest, TaggedAddressesKeepWithinTheLocalPartLimit) {
  const TBounceTagger tagger(kKey);
  const std::string longest(TBounceAddress::MaxLocalPart, 'b');
  EXPECT_EQ(longest.size(), 25u);
  const TBounceAddress bounce(longest + "@example.net", '+');
  const TBounceTagFields largest{TBounceTagger::MaxNumber, TBounceTagger::MaxNumber};
  const std::string address = bounce.With(tagger.Tag(largest));
  // The longest base, the separator and the largest tag fill the local part exactly: with a limit
  // of 64, 25 + 1 leaves 38 characters for the tag.
  EXPECT_EQ(address.find('@'), MaxLocalPartLength);
  EXPECT_EQ(EnvelopeAddressProblem(address), std::nullopt);
  EXPECT_EQ(TagOf(address, '+'), tagger.Tag(largest));
  try {
    // One character more is refused on construction, before any tag is made, so a tagged address
    // cannot outgrow the limit later.
    TBounceAddress(longest + "b@example.net", '+');
    ADD_FAILURE();
  } catch (const EBounceAddress& refusal) {
    EXPECT_EQ(refusal.Message(), "The bounce address '" + longest + "b@example.net' leaves no room for its tag: its "
                                 "local part may have at most 25 octets");
  }
}

TEST(BounceTagTest, RefusedBounceAddresses) {
  const struct {
    std::string address;
    char separator;
    std::string message;
  } cases[] = {
      {"bounces@example.net", '.', "The bounce address 'bounces@example.net' needs a separator of +-="},
      {"bounces", '+', "The bounce address 'bounces' is not a mail address: it has no '@' before a domain"},
      {"b+x@example.net", '+', "The bounce address 'b+x@example.net' already holds the separator '+' in its local part"},
      {"b\xC3\xBC@example.net", '+', "The bounce address 'b\xC3\xBC@example.net' must be ASCII without quotes, as every server takes it"},
  };
  for (const auto& c : cases) {
    try {
      TBounceAddress(c.address, c.separator);
      ADD_FAILURE() << c.address;
    } catch (const EBounceAddress& refusal) {
      EXPECT_EQ(refusal.Message(), c.message);
    }
  }
  // The address refused above with "+" is taken with "-", as only the chosen separator must be
  // absent from the local part.
  EXPECT_EQ(TBounceAddress("b+x@example.net", '-').With("1.2.abc"), "b+x-1.2.abc@example.net");
}

// TagOf only cuts text and needs no key, so what it returns still has to go through Verify. A
// missing separator and an empty tag both give nothing.
TEST(BounceTagTest, TagOfTakesTheTextAfterTheLastSeparator) {
  EXPECT_EQ(TagOf("bounces+1.2.abc@example.net", '+'), "1.2.abc");
  EXPECT_EQ(TagOf("a-b=1.2.abc@example.net", '='), "1.2.abc");
  EXPECT_EQ(TagOf("bounces@example.net", '+'), std::nullopt);
  EXPECT_EQ(TagOf("bounces+@example.net", '+'), std::nullopt);
}

}  // namespace
