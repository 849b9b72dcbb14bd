#pragma once
// The campaign options of `corvane send` and the run they start. Without any of them the command
// keeps its plain send run; with any, the campaign engine (Campaign.h) takes the run over.
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "app/cli/ExitCodes.h"

struct SendRunInput;
struct SecurityOptions;

// Whether `name` ("--journal") is one of the campaign options (the table's campaign group).
bool IsCampaignOption(std::string_view name);

// Whether the options ask for a campaign run: any campaign option, or several relays in --host.
bool WantsCampaign(const std::map<std::string, std::string>& options, const std::string& hosts);

// Runs the campaign and returns the exit code; progress and failures go to `err`, the summary to
// `out`. The address list is read from `listPath` as the run goes (never held whole, unless it is
// CSV); `input` holds the page and the settings, its address lines unused; `security` the TLS,
// login and time limits, whose password prompt reads standard input.
int RunCampaignCommand(const std::map<std::string, std::string>& options, const std::string& listPath,
                       const SendRunInput& input, const SecurityOptions& security, std::ostream& out,
                       std::ostream& err, bool errIsTerminal);
