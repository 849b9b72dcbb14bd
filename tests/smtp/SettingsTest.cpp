// The client's defaults and the copy of its settings.
#include <gtest/gtest.h>

#include "message/IdMessage.h"
#include "platform/Exception.h"
#include "smtp/IdSMTP.h"

namespace {

// Checks a TIdSMTP without any server: the values a new client starts with, and what Assign takes
// over from another object. Copying succeeds from another TIdSMTP and raises EConvertError for a
// different class or a null pointer.
TEST(SmtpSettings, Defaults) {
  TIdSMTP client;
  EXPECT_EQ(client.Port, 25);
  EXPECT_EQ(client.Host, "");
  EXPECT_EQ(client.AuthenticationType, atNone);
  EXPECT_EQ(client.MailAgent, "");
  EXPECT_EQ(client.UserId, "");
  EXPECT_EQ(client.Password, "");
  EXPECT_FALSE(client.AuthenticationDone());
  EXPECT_TRUE(client.OfferedAuthSchemes().Empty());
  EXPECT_FALSE(client.IsConnected());
}

TEST(SmtpSettings, AssignCopiesTheSixSettingsFromAnotherClient) {
  TIdSMTP source;
  // Each value differs from the default tested above, so a setting that was not copied would show.
  source.AuthenticationType = atLogin;
  source.Host = "mail.example.com";
  source.MailAgent = "Mailer 1";
  source.Password = "pw";
  source.Port = 587;
  source.UserId = "me";
  source.BoundIP = "127.0.0.1";  // not one of the copied settings
  TIdSMTP target;
  target.Assign(&source);
  EXPECT_EQ(target.AuthenticationType, atLogin);
  EXPECT_EQ(target.Host, "mail.example.com");
  EXPECT_EQ(target.MailAgent, "Mailer 1");
  EXPECT_EQ(target.Password, "pw");
  EXPECT_EQ(target.Port, 587);
  EXPECT_EQ(target.UserId, "me");
  // Still the empty default, although the source had an address.
  EXPECT_EQ(target.BoundIP, "");
}

TEST(SmtpSettings, AssignFromAnythingElseIsRefused) {
  TIdSMTP target;
  TIdMessage message;
  try {
    target.Assign(&message);
    FAIL() << "Assign succeeded";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TIdMessage to a TIdSMTP");
  }
  // Null raises the same exception type; only the type is checked, not the text.
  EXPECT_THROW(target.Assign(nullptr), EConvertError);
}

}  // namespace
