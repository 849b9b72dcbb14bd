#pragma once
// What the operator gave a run, as the window's fields and memos or the command's options hold it.
#include <string>
#include <string_view>

#include "app/input/InlineImageMode.h"
#include "app/input/MailSettings.h"
#include "platform/StringList.h"

// The settings' start values, the same in the window and the headless command.
inline constexpr std::string_view DefaultSubject = "hello";
inline constexpr std::string_view DefaultHost = "localhost";
inline constexpr std::string_view DefaultPort = "25";
inline constexpr std::string_view DefaultSender = "corvane@localhost";

// What the operator gave the run: the four settings as typed, the two memos' lines (read back
// whole), the folder the page was loaded from (its relative image paths resolve there; empty
// means the current directory) and what each mail carries beyond the page (MailSettings.h).
struct SendRunInput {
  std::string subject{DefaultSubject};
  std::string host{DefaultHost};
  std::string portText{DefaultPort};
  std::string sender{DefaultSender};
  TStringList addressLines;
  TStringList pageLines;
  std::string pageFolder;
  // How the page's images go along; the HTML-aware way refuses images outside the page's folder
  // unless they are allowed.
  InlineImageMode inlineImages = InlineImageMode::Classic;
  bool allowImagesOutsideFolder = false;
  MailSettings mail;
};
