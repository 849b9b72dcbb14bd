/*
 * Pins down which envelope addresses are accepted, the exact wording of each refusal, and how an
 * address is shown in messages. A table pairs each address with no problem or with the one problem
 * reported, even where several could apply. Strings of counted length stand on both sides of the
 * octet limits for the local part, the domain and the whole path.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/recipients/EnvelopeAddress.h"

// A single domain label of 189 octets passes, so label length is not checked here. With 256 octets
// of domain both the domain and the path are too long, and the domain is the one named.
TEST(EnvelopeAddressProblem, TakesMailboxesAndNamesWhatElseIsWrong) {
  const std::string local64(64, 'l');
  const std::string label63(63, 'd');
  // Four labels of 63 and three dots make 252 + 3 = 255.
  const std::string domain255 = label63 + "." + label63 + "." + label63 + "." + std::string(63, 'e');  // 255
  const struct {
    // A std::string rather than a C string, so that the case with a NUL inside keeps all its 14
    // octets.
    std::string address;
    std::optional<std::string> problem;
  } cases[] = {
      {"alice@example.com", std::nullopt},
      {"a@b", std::nullopt},
      {"\"john doe\"@example.com", std::nullopt},  // a blank inside a quoted local part
      {"\"a@b\"@example.com", std::nullopt},
      {"\"a\\\" b\"@example.com", std::nullopt},   // a quoted pair does not close the quote
      {"j\xC3\xB6rg@b\xC3\xBC" "cher.example", std::nullopt},
      {"", "it is empty"},
      {"hello", "it has no '@' before a domain"},
      {"\"a@b\"", "it has no '@' before a domain"},
      {"@example.com", "it has no local part"},
      {"alice@", "it has no domain"},
      {"a@x> SIZE=1 RET=FULL", "it holds '<' or '>'"},
      {"v@x> NOTIFY=SUCCESS ORCPT=rfc822;spy@evil.test", "it holds '<' or '>'"},
      {"<alice@example.com", "it holds '<' or '>'"},
      {"a; b", "it holds a blank outside a quoted local part"},
      {"a b@example.com", "it holds a blank outside a quoted local part"},
      {"\"a b\"c d@example.com", "it holds a blank outside a quoted local part"},
      {"a\tb@example.com", "it holds a control character"},
      {"a@b@evil.test", "its local part holds '@' outside quotes"},
      {"@evil.test:v@example.test", "its local part holds '@' outside quotes"},  // a source route
      {"v:w@example.test", "its local part holds ':' outside quotes"},
      {"\"a\"b@example.com", "its local part has text after its quotes"},
      {"a@example.test:25", "its domain holds ':'"},
      {"a@[192.0.2.1]", std::nullopt},
      {"o'neil+news@example.com", std::nullopt},
      {"a@exam\x7Fple.com", "it holds a control character"},
      {std::string("a@ex\0ample.com", 14), "it holds a control character"},
      {local64 + "@example.com", std::nullopt},
      {local64 + "l@example.com", "its local part is longer than 64 octets"},
      {"a@" + domain255, "in its angle brackets it is longer than 256 octets"},  // a domain of 255 is too long a path
      {"a@" + domain255 + "e", "its domain is longer than 255 octets"},
      {local64 + "@" + std::string(189, 'd'), std::nullopt},  // 254 octets: a path of 256
      {local64 + "@" + std::string(190, 'd'), "in its angle brackets it is longer than 256 octets"},
      {std::string(5000, 'a') + "@example.com", "its local part is longer than 64 octets"},
  };
  // PrintToString escapes control characters and NUL, which would garble the failure message if
  // written raw.
  for (const auto& c : cases)
    EXPECT_EQ(EnvelopeAddressProblem(c.address), c.problem) << testing::PrintToString(c.address);
}

TEST(ShownAddress, QuotesAndCutsLongAddresses) {
  EXPECT_EQ(ShownAddress("a@b"), "'a@b'");
  EXPECT_EQ(ShownAddress(""), "''");
  // The cut keeps the first 80 characters, and the dots stand inside the closing quote.
  EXPECT_EQ(ShownAddress(std::string(5000, 'a')), "'" + std::string(80, 'a') + "...'");
}
