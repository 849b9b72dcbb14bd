#pragma once
// What the tests of the mail settings share: a run of the send run against the capturing server
// with the page and list written as given, keys made with the openssl command, and the verdicts of
// the real verifiers (dkimpy) on the stored mails.
#include <string>
#include <vector>

#include "support/app/SendFixture.h"
#include "app/page/InlineImages.h"
#include "app/delivery/SendRun.h"
#include "smtp/IdSMTP.h"
#include "support/LocaleGuard.h"

namespace sendtest {

class MailFeatureFixture : public SendRunFixture {
protected:
  // A private key made by `openssl genpkey ARGS` into the scratch folder; its public key beside it
  // as NAME.pub. Key material is made for each test, never kept.
  fs::path MakeKey(const std::string& name, const std::string& genpkeyArgs) {
    const fs::path key = folder_ / (name + ".pem");
    CommandOutput("openssl genpkey " + genpkeyArgs + " -out '" + key.string() + "' 2>/dev/null && openssl pkey -in '" +
                  key.string() + "' -pubout -out '" + PublicKey(key).string() + "' 2>/dev/null");
    return key;
  }
  static fs::path PublicKey(const fs::path& key) { return fs::path(key).replace_extension(".pub"); }

  // dkimpy's verdict on the stored mail: "pass", else "fail" and why.
  static std::string DkimVerdict(const fs::path& mail, const fs::path& key) {
    return CommandOutput("/usr/bin/python3 " + std::string(CORVANE_SOURCE_DIR) + "/tests/support/verify_dkim.py '" +
                         mail.string() + "' '" + PublicKey(key).string() + "'");
  }

  // The header block of a stored mail.
  static std::string HeaderBlock(const fs::path& mail) {
    const std::string bytes = CaptureServer::ReadFile(mail);
    return bytes.substr(0, bytes.find("\r\n\r\n") + 2);
  }

};

}  // namespace sendtest
