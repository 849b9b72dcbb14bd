#pragma once
// The send run behind "send mail", shared by the window and the headless command. It is Qt-free:
// a shell hands it what the operator typed and loaded, and hears back through SendRunReport.
#include <cstddef>
#include <string>

#include "platform/StringList.h"

class TIdSMTP;
class TIdMessage;

// What the operator gave the run: the four settings as typed, the two memos' lines (read back
// whole) and the folder the page was loaded from (its relative image paths resolve there; empty
// means the current directory).
struct SendRunInput {
  std::string subject;
  std::string host;
  std::string portText;
  std::string sender;
  TStringList addressLines;
  TStringList pageLines;
  std::string pageFolder;
};

// How the run reports to its shell.
class SendRunReport {
public:
  virtual ~SendRunReport() = default;
  // The sent counter: "" when the run starts, then "1", "2", ... after each mail; show it at once.
  virtual void ShowSentCount(const std::string& text) = 0;
  // "Failed: " + the failure's message, modal: the run goes on (to its clean-up) when this returns.
  virtual void ShowFailure(const std::string& message) = 0;
  // Any other failure, shown as the platform's default error box shows it (the bare message).
  virtual void ShowError(const std::string& message) = 0;
};

enum class SendRunOutcome {
  AllSent,        // every address line was sent (or skipped as blank)
  BadInput,       // refused before anything was built: port, or a field holding CR, LF or NUL
  ConnectFailed,  // connection or greeting failed; nothing sent
  SendFailed,     // a mail failed; the run stopped there
};

struct SendRunResult {
  SendRunOutcome outcome = SendRunOutcome::AllSent;
  std::size_t sent = 0;       // mails sent in this run
  bool closeFailed = false;   // the closing "Quit" failed (reported through ShowError)
};
