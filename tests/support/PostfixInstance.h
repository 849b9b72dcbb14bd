#pragma once
// A private Postfix instance for one test (tests/support/private_postfix.sh): its configuration and
// queue in a folder of its own under /dev/shm, smtpd on Port() offering PIPELINING and CHUNKING and
// on Port() + 1 without CHUNKING; each mail relayed to `relay` ("host:port") or discarded. Started
// in the constructor (ready once it answers, at most 20 s), stopped by its master's PID at the end
// (PrivateServer). `settings` ("name = value" lines) replace or add main.cf parameters and
// `services` add master.cf lines, for a test that needs Postfix to deliver or bounce itself. Needs
// root and Postfix; Available() says whether this machine can run one.
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/PrivateServer.h"

class PostfixInstance : public PrivateServer {
public:
  explicit PostfixInstance(const std::string& relay = {}, const std::string& settings = {},
                           const std::string& services = {})
      : PrivateServer("/dev/shm", "corvane-postfix") {
    Start("private_postfix.sh", [&] {
      std::set<int> taken;
      port_ = FreePorts({20000, 29999}, 2, taken);  // the second smtpd listens on the next one
      return Launch{{Folder().string(), std::to_string(port_), relay, settings, services}, {port_}};
    });
  }

  static bool Available() { return ::geteuid() == 0 && std::filesystem::exists("/usr/lib/postfix/sbin/master"); }
  int Port() const { return port_; }
  std::filesystem::path Log() const { return Folder() / "maillog"; }

private:
  int port_ = 0;
};
