#include "smtp/IdMessageClient.h"

#include <ctime>

#include "mime/DotStuffingSink.h"
#include "mime/MessagePreparation.h"
#include "platform/CountingSink.h"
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

std::uint64_t TIdMessageClient::MessageSize(TIdMessage& message) {
  PrepareMessage(message);
  writer_.OnStatus = nullptr;  // nothing is sent: no one is told of encoding
  if (!Signer) {
    CountingSink counter;
    writer_.Write(message, counter);
    return counter.Bytes();
  }
  // The field's length does not depend on the signature's value, but its h= list and folding
  // depend on the header, so it is made as the write will make it.
  StringSink whole(std::move(signedText_));
  writer_.Write(message, whole);
  signedText_ = whole.Take();
  const std::uint64_t size = signedText_.size() + Signer->SignatureField(signedText_, std::time(nullptr)).size();
  signedText_.clear();
  return size;
}
