#pragma once
// The desktop's keyring (Secret Service or KWallet) through QtKeychain.
#include "app/window/PasswordStore.h"

class TKeychainPasswordStore : public TPasswordStore {
public:
  std::optional<Secret> Read(const std::string& key) override;
  std::optional<std::string> Write(const std::string& key, std::string_view password) override;
  void Remove(const std::string& key) override;
};
