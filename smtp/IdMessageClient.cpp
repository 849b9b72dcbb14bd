#include "smtp/IdMessageClient.h"

#include <ctime>

#include "mime/DotStuffingSink.h"
#include "mime/MessagePreparation.h"
#include "platform/StringSink.h"

void TIdMessageClient::PrepareMessage(TIdMessage& message) { PrepareForWriting(message); }

void TIdMessageClient::WriteMessage(TIdMessage& message) {
  DotStuffingSink data(*this);
  WriteMessageTo(message, data);
}

void TIdMessageClient::WriteMessageTo(TIdMessage& message, LineSink& data) {
  PrepareMessage(message);
  writer_.OnStatus = [this](std::string_view text) {
    if (OnStatus) OnStatus(text);
  };
  if (!Signer) {
    writer_.Write(message, data);
    return;
  }
  StringSink whole(std::move(signedText_));
  writer_.Write(message, whole);
  signedText_ = whole.Take();
  data.WriteText(Signer->SignatureField(signedText_, std::time(nullptr)));
  data.WriteText(signedText_);
  signedText_.clear();
}
