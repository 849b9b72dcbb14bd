// The desktop's keyring as the test machine has it: no secret service answers, and the store says
// so instead of keeping the password or hanging the window.
#include <gtest/gtest.h>

#include <QtGlobal>

#include "app/window/KeychainPasswordStore.h"

namespace {

TEST(KeychainPasswordStore, WithoutAKeyringNothingIsKeptAndTheNoteSaysSo) {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "a desktop session may have a keyring";
  TKeychainPasswordStore store;
  EXPECT_EQ(store.Write("corvane-test@localhost", "not-kept"), std::string(SNoKeyring));
  EXPECT_FALSE(store.Read("corvane-test@localhost").has_value());
  store.Remove("corvane-test@localhost");  // nothing to take out: no failure either
}

}  // namespace
