// The option table and what is made from it: the reader's edge cases, and every option of the table
// read, shown in the usage in its place and explained in the help.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/cli/CommandHelp.h"
#include "app/cli/OptionReader.h"
#include "app/cli/OptionTable.h"
#include "app/cli/UsageError.h"

namespace {

using Options = std::map<std::string, std::string>;

// Each result is compared as a whole map, so a stray or missing option fails too. A flag is stored
// with an empty value, and a repeated --subject keeps the last one: x, then y, leaves y.
TEST(OptionReader, ValuesFlagsAndRefusals) {
  const struct {
    std::vector<std::string> args;
    Options read;
  } taken[] = {
      {{"--subject", "--list"}, {{"--subject", "--list"}}},  // a value may look like an option
      {{"--subject=a=b"}, {{"--subject", "a=b"}}},
      {{"--subject="}, {{"--subject", ""}}},
      {{"--subject", "x", "--message-id", "--subject=y"}, {{"--subject", "y"}, {"--message-id", ""}}},
  };
  for (const auto& c : taken) EXPECT_EQ(ReadOptions(c.args), c.read) << c.args.front();

  // A repeatable option keeps every value, in order.
  const Options attached = ReadOptions(std::vector<std::string>{"--attach", "a b.pdf", "--subject", "x", "--attach=c.pdf"});
  // The map holds one string per option, so both attachments share an entry that OptionValues
  // takes apart again; the space in "a b.pdf" must not split it.
  EXPECT_EQ(OptionValues(attached.at("--attach")), (std::vector<std::string>{"a b.pdf", "c.pdf"}));
  // An empty entry gives no values, not one empty value.
  EXPECT_TRUE(OptionValues("").empty());

  // An equals sign alone counts as giving a value, so "--message-id=" is refused although nothing
  // follows it.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } refused[] = {
      {{"-h"}, "unknown argument '-h'"},
      {{"subject=x"}, "unknown argument 'subject=x'"},
      {{"--colour=red"}, "unknown argument '--colour=red'"},
      {{"--message-id="}, "--message-id takes no value"},
      {{"--list", "a.txt", "--page"}, "--page needs a value"},
  };
  for (const auto& c : refused) {
    try {
      ReadOptions(c.args);
      // Reached only when nothing was thrown; the failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "taken: " << c.message;
    } catch (const UsageError& refusal) {
      EXPECT_EQ(refusal.Message(), c.message);
    }
  }
}

TEST(OptionTable, EveryOptionIsReadShownInTheUsageAndExplained) {
  const std::string usage = UsageText(), help = HelpText();
  for (const CommandOption& option : CommandOptions()) {
    const std::string name(option.name);
    std::vector<std::string> args = {name};
    // The same "v" goes to every option that takes a value, so ReadOptions must not judge a
    // value's form.
    if (option.TakesValue()) args.push_back("v");
    EXPECT_EQ(ReadOptions(args), (Options{{name, option.TakesValue() ? "v" : ""}})) << name;
    EXPECT_NE(usage.find(name + (option.TakesValue() ? " " + std::string(option.UsageArgument()) : "")),
              std::string::npos) << name;
    // The line break and indent tie the match to the start of a help line, so a mention inside
    // another option's text does not count.
    EXPECT_NE(help.find("\n  " + name + (option.TakesValue() ? " " + std::string(option.argument) : "")),
              std::string::npos) << name;
  }
  // The loop above looks at options singly; these pieces pin their order and nesting, such as
  // --resume inside the brackets of --journal.
  for (const char* together : {"--list FILE --page FILE [--subject TEXT]",
                               "[--dkim-domain DOMAIN --dkim-selector SELECTOR --dkim-key FILE]",
                               "[--user NAME [--auth plain|login|xoauth2] [--password-file FILE | --oauth2-token-file FILE]]",
                               "[--journal FILE [--resume]] [--resend-uncertain]"})
    EXPECT_NE(usage.find(together), std::string::npos) << together;
}

}  // namespace
