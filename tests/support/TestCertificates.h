#pragma once
// The certificates of the TLS tests, made once per test program by make_test_certificates.sh (the
// openssl command line) in a private temporary folder that goes when the program ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

class TestCertificates {
public:
  static const TestCertificates& Get() {
    static const TestCertificates made;
    return made;
  }

  // The CA that signed good, expired and otherhost.
  std::string CaFile() const { return (folder_ / "ca.pem").string(); }
  // NAME.pem and NAME.key: good (localhost and 127.0.0.1), expired, otherhost (mail.other.test),
  // unknownca (localhost, signed by a CA nobody trusts).
  std::string Certificate(const std::string& name) const { return (folder_ / (name + ".pem")).string(); }
  std::string Key(const std::string& name) const { return (folder_ / (name + ".key")).string(); }

  ~TestCertificates() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

private:
  TestCertificates() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-certs-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    folder_ = pattern;
    const std::string command = "/bin/sh '" + std::string(CORVANE_SOURCE_DIR) +
                                "/tests/support/make_test_certificates.sh' '" + folder_.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("the test certificates could not be made");
  }

  std::filesystem::path folder_;
};
