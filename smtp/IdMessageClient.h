#pragma once
// The message client: a TCP client that writes whole messages as mail data. It hands its own
// connection to the MIME writer (mime/MessageWriter.h) through the dot-stuffer, so a line that
// begins with "." goes out with one more in front of it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "message/IdMessage.h"
#include "mime/DkimSigner.h"
#include "mime/MessageWriter.h"
#include "net/IdTCPClient.h"

class TIdMessageClient : public TIdTCPClient {
public:
  // Told "Encoding text" before a text body or text part, "Encoding attachment" before an
  // attachment; nothing in the mailer listens, tests do.
  std::function<void(std::string_view statusText)> OnStatus;
  // When set, each message is written whole into memory first and goes out behind the
  // DKIM-Signature field made for exactly those bytes. Unset, the message streams to the
  // connection as it is written.
  std::shared_ptr<DkimSigner> Signer;

  // Prepares the message (PrepareMessage), then writes it whole: header lines, a blank line, the
  // body. A message with exactly one text part fails with EIdTextInvalidCount after its header
  // lines. Staging files have no name, so EncodedFilePath is left as it is.
  virtual void WriteMessage(TIdMessage& message);
  // The same, to `data` instead of the dot-stuffed connection.
  void WriteMessageTo(TIdMessage& message, LineSink& data);
  // The size in bytes of the message as WriteMessage would write it now, its DKIM-Signature field
  // included and the dot-stuffing not (RFC 1870's message size). Prepares the message as
  // WriteMessage does and writes it to no connection; a small attachment's encoded text is then
  // in the cache for the write that follows.
  std::uint64_t MessageSize(TIdMessage& message);
  // Keeps encoded attachments where `other` keeps them: clients of one run send the same images.
  void ShareAttachmentCache(const TIdMessageClient& other) { writer_.ShareAttachmentCache(other.writer_); }

protected:
  // The one step that changes the message before it is written (PrepareForWriting).
  virtual void PrepareMessage(TIdMessage& message);

private:
  MessageWriter writer_;  // its buffers are reused from one message to the next
  std::string signedText_;  // the message to be signed, its room reused from one message to the next
};
