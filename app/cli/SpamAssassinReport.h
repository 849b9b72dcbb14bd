#pragma once
// SpamAssassin's local tests over the mail as it will go out, for `corvane check --spamassassin`:
// its score against its threshold and the rules that weighed most.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/delivery/SendCheck.h"

// Debian's spamassassin; a fixed path, so nothing in the environment picks another program.
inline constexpr char SpamAssassinProgram[] = "/usr/bin/spamassassin";

struct SpamAssassinRule {
  double points = 0;
  std::string name;
  std::string description;
};

struct SpamAssassinScore {
  double score = 0;
  double required = 0;
  std::vector<SpamAssassinRule> rules;  // as the report lists them
};

// Reads the report `spamassassin -t` appends to a mail; none when `output` holds no report.
std::optional<SpamAssassinScore> ReadSpamAssassinReport(std::string_view output);

// Runs `spamassassin -t -L -x` (local tests only, no user preferences written) with `mail` on its
// standard input, for at most `timeoutSeconds`, and gives its findings: a warning when the score
// reaches the threshold, else a note; a note when spamassassin is not installed or fails.
std::vector<CheckFinding> SpamAssassinFindings(const std::string& mail, int timeoutSeconds = 120);
