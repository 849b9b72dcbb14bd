/*
 * Builds the signer for a run's DKIM settings or returns null, checking first for a missing
 * setting and last that the sender fits.
 */
#include "app/input/MailSettings.h"

std::shared_ptr<DkimSigner> DkimSignerFor(const DkimSettings& settings, std::string_view senderAddress) {
  if (!settings.Enabled()) return nullptr;
  if (settings.domain.empty() || settings.selector.empty() || settings.keyFile.empty())
    throw Exception(std::string(SDkimIncomplete));
  auto signer = std::make_shared<DkimSigner>(settings);
  signer->CheckSender(senderAddress);
  return signer;
}
