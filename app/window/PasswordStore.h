#pragma once
// Where a remembered password is kept: the desktop's keyring. Behind this interface so that tests,
// which have no keyring, use one of their own.
#include <optional>
#include <string>
#include <string_view>

#include "app/input/Secret.h"

class TPasswordStore {
public:
  virtual ~TPasswordStore() = default;
  // The password kept under `key`; nothing when there is none or no keyring answers.
  virtual std::optional<Secret> Read(const std::string& key) = 0;
  // Keeps `password` under `key`; when no keyring answers, a note that says so.
  virtual std::optional<std::string> Write(const std::string& key, std::string_view password) = 0;
  virtual void Remove(const std::string& key) = 0;
};

// Said when the keyring cannot keep the password: the window keeps it in memory only.
inline constexpr std::string_view SNoKeyring =
    "No keyring answered: the password is not remembered, only kept until the program ends.";
