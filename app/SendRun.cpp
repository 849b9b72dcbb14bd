#include "app/SendRun.h"

#include <exception>
#include <memory>
#include <optional>

#include "app/BuildMessage.h"
#include "app/EnvelopeCheck.h"
#include "app/RunSettings.h"
#include "app/WorkingFolder.h"
#include "smtp/IdSMTP.h"

namespace {

// Steps 2 and 3 of the run, with the checks that keep a typed line break out of the commands and
// headers, and a sender that is no address out of MAIL FROM: every refusal comes before anything
// is built.
void ApplySettings(TIdSMTP& smtp, const SendRunInput& input) {
  CheckSingleLine("smtp host", input.host);
  smtp.Host = input.host;
  smtp.Port = PortNumber(input.portText);
  CheckSingleLine("subject", input.subject);
  CheckSingleLine("sender (from)", input.sender);
  CheckSenderAddress(input.sender);
}

// The send loop: one mail per address line that yields recipients, stopped by the first failure.
void SendToAll(TIdSMTP& smtp, TIdMessage& message, const TStringList& addressLines, SendRunReport& report,
               SendRunResult& result) {
  std::size_t i = 0;
  try {
    const std::size_t lineCount = addressLines.Count();
    for (; i < lineCount; ++i) {
      message.Recipients().SetAddressesText(addressLines[i]);
      if (message.Recipients().Count() == 0) continue;  // a blank line is no mail, not a refusal
      PrepareEnvelope(message, i, smtp.SmtpUtf8Offered());
      smtp.SendMail(message);
      ++result.sent;
      report.ShowSentCount(std::to_string(result.sent));
    }
  } catch (const std::exception& failure) {
    result.outcome = SendRunOutcome::SendFailed;
    result.failedLine = i;
    result.failedLineText = addressLines[i];
    report.ShowFailure(std::string("Failed: ") + failure.what());
  }
}

std::optional<std::string> CloseConnection(TIdSMTP& smtp) {
  try {
    smtp.CloseConnection();
    return std::nullopt;
  } catch (const std::exception& failure) {
    return failure.what();
  }
}

}  // namespace

std::size_t MailCount(const TStringList& addressLines) {
  TIdEMailAddressList recipients;
  std::size_t count = 0;
  for (const std::string& line : addressLines) {
    recipients.SetAddressesText(line);
    if (recipients.Count() != 0) ++count;
  }
  return count;
}

SendRunResult RunSend(TIdSMTP& smtp, const TStringList& imageExtensions, const SendRunInput& input,
                      SendRunReport& report) {
  SendRunResult result;
  report.ShowSentCount("");
  std::unique_ptr<TIdMessage> message;
  std::optional<TWorkingFolder> pageFolder;
  try {
    ApplySettings(smtp, input);
    pageFolder.emplace(input.pageFolder);
    message = BuildMessage(input, imageExtensions);
  } catch (const std::exception& refusal) {
    result.outcome = SendRunOutcome::BadInput;
    report.ShowError(refusal.what());
    return result;
  }

  std::optional<std::string> connectFailure;
  try {
    smtp.OpenConnection();
  } catch (const std::exception& failure) {
    result.outcome = SendRunOutcome::ConnectFailed;
    connectFailure = failure.what();
  }
  if (!connectFailure) SendToAll(smtp, *message, input.addressLines, report, result);

  const std::optional<std::string> closeFailure = CloseConnection(smtp);
  message.reset();
  if (connectFailure) report.ShowError(*connectFailure);
  if (closeFailure) {
    result.closeFailed = true;
    report.ShowError(*closeFailure);
  }
  return result;
}
