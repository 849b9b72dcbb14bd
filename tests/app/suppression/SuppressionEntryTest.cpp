/*
 * Feeds spellings of addresses and domains to the normaliser and checks the one form they are
 * stored in, or that they are refused. The local part keeps its case, the domain is lowered and
 * turned into its xn-- form, and text starting with @ stands for a whole domain. The table holds
 * raw UTF-8, so it runs under a UTF-8 locale.
 */
#include "app/suppression/SuppressionEntry.h"

#include <gtest/gtest.h>

#include "support/LocaleGuard.h"

namespace {

struct Case {
  std::string text;
  std::string entry;  // empty: refused
};

TEST(SuppressionEntryTest, SpellingsOfOneMailboxMakeOneEntry) {
  const LocaleGuard locale(LocaleFromName("en_US.UTF-8"));
  // Quotes stay only where the local part needs them: a backslash before n is just n, so that row
  // gives ann, while a blank, a double dot or an inner @ keeps the quotes.
  const Case cases[] = {
      {"ann@example.net", "ann@example.net"},
      {"  ann@Example.NET \t", "ann@example.net"},
      {"Ann.Lee@EXAMPLE.net", "Ann.Lee@example.net"},  // the local part keeps its case
      {"ann@example.net.", "ann@example.net"},
      {"ann@b\xC3\xBC" "cher.example", "ann@xn--bcher-kva.example"},
      {"ann@B\xC3\x9C" "CHER.example", "ann@xn--bcher-kva.example"},
      {"ann@XN--BCHER-KVA.example", "ann@xn--bcher-kva.example"},
      {"\"ann\"@example.net", "ann@example.net"},
      {"\"a\\nn\"@example.net", "ann@example.net"},
      {"\"ann lee\"@example.net", "\"ann lee\"@example.net"},
      {"\"ann\\ lee\"@example.net", "\"ann lee\"@example.net"},
      {"\"a\\\"b\"@example.net", "\"a\\\"b\"@example.net"},
      {"\"a..b\"@example.net", "\"a..b\"@example.net"},
      {"\"Ann@home\"@example.net", "\"Ann@home\"@example.net"},
      {"ann@[192.0.2.1]", "ann@[192.0.2.1]"},
      {"@Example.NET", "@example.net"},
      {"@b\xC3\xBC" "cher.example", "@xn--bcher-kva.example"},
      // characters that international names map to nothing (a byte-order mark, a soft hyphen)
      {"ann@example.net\xEF\xBB\xBF", "ann@example.net"},
      {"ann@example.\xC2\xAD", "ann@example"},
      {"ann", ""},
      {"ann@", ""},
      {"@", ""},
      {"ann lee@example.net", ""},
      {"<ann@example.net>", ""},
      {"ann@exa_mple.net", ""},
      {"ann@a\xFF.example", ""},  // no UTF-8
      {"ann@example..net", ""},
      {"ann@example.net..", ""},
      {"@.example.net", ""},
      {"ann@example.\xC2\xAD.net", ""},
      {"@\xEF\xBB\xBF.example.net", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.entry.empty()) {
      EXPECT_THROW(NormalisedEntry(c.text), ESuppressionEntry);
    } else {
      EXPECT_EQ(NormalisedEntry(c.text), c.entry);
    }
  }
}

TEST(SuppressionEntryTest, RefusalNamesTheTextAndWhy) {
  try {
    NormalisedEntry(" ann ");
    FAIL();
  } catch (const ESuppressionEntry& refusal) {
    // The text was " ann ", so blanks are trimmed before the refusal quotes it.
    EXPECT_EQ(refusal.Message(), "'ann' is neither an address nor @domain: it has no '@' before a domain");
  }
}

TEST(SuppressionEntryTest, AnAddressIsNoDomainEntry) {
  EXPECT_EQ(NormalisedAddress("Ann@X.test"), "Ann@x.test");
  // A domain entry gives nullopt here instead of an exception.
  EXPECT_EQ(NormalisedAddress("@x.test"), std::nullopt);
  EXPECT_EQ(DomainEntryOf("ann@x.test"), "@x.test");
}

}  // namespace
