/*
 * Gathers usage text and option rows of two commands; only suppress names file actions.
 */
#include "app/cli/CommandTables.h"

#include "app/cli/BouncesCommand.h"
#include "app/cli/SuppressCommand.h"

std::vector<CommandTable> OtherCommandTables() {
  return {{"suppress", SuppressUsageText(), SuppressOptionRows(), "import|export"},
          {"bounces", BouncesUsageText(), BouncesOptionRows()}};
}
