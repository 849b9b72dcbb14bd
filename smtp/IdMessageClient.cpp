#include "smtp/IdMessageClient.h"

#include "mime/DotStuffingSink.h"
#include "mime/MessagePreparation.h"

void TIdMessageClient::PrepareMessage(TIdMessage& message) { PrepareForWriting(message); }

void TIdMessageClient::WriteMessage(TIdMessage& message) {
  PrepareMessage(message);
  writer_.OnStatus = [this](std::string_view text) {
    if (OnStatus) OnStatus(text);
  };
  DotStuffingSink data(*this);
  writer_.Write(message, data);
}
