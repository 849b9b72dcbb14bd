// Writing one attachment: the file is encoded whole into a temporary file before any line of the
// part goes out, so an unreadable file leaves nothing of its part on the wire.
#include <algorithm>
#include <memory>

#include "coders/IdCoder.h"
#include "mime/IdGlobal.h"
#include "mime/IdMessageClient.h"
#include "mime/IdQuotedString.h"
#include "platform/Locale.h"
#include "platform/Stream.h"

namespace {

// One coder cycle per 57 bytes: a base64 line of 76 characters.
constexpr std::size_t CycleSize = 57;
// The file is read, and the staging file written, this many cycles at a time.
constexpr std::size_t CyclesPerBlock = 1024;

// Encodes the whole of `source`, 57 bytes per coder cycle, and appends the coded text to `staging`.
// A file that yields fewer bytes than its size fails with "Stream read error". `block` and `coded`
// are the caller's buffers, kept from one attachment to the next.
void EncodeFile(TStream& source, TIdCoder& coder, TStream& staging, std::string& block, std::string& coded) {
  const std::int64_t size = source.Size();
  block.resize(CycleSize * CyclesPerBlock);
  for (std::int64_t position = 0; position < size;) {
    const auto blockSize = static_cast<std::size_t>(std::min<std::int64_t>(block.size(), size - position));
    source.ReadBuffer(block.data(), blockSize);
    const std::string_view bytes(block.data(), blockSize);
    coded.clear();
    for (std::size_t offset = 0; offset < blockSize; offset += CycleSize)
      coder.CodeCycle(bytes.substr(offset, CycleSize), coded);
    staging.Write(coded);
    position += static_cast<std::int64_t>(blockSize);
  }
}

}  // namespace

std::string AttachmentFileName(std::string_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsLeadByte(static_cast<unsigned char>(path[i])))
      ++i;  // its trail byte is no separator
    else if (path[i] == '\\' || path[i] == ':')
      start = i + 1;
  }
  return std::string(path.substr(start));
}

void TIdMessageClient::WriteAttachmentPart(TIdAttachment& part) {
  if (part.ContentTransfer().empty()) part.SetContentTransfer("base64");
  if (part.ContentDisposition().empty()) part.SetContentDisposition("attachment");
  const std::string transfer = part.ContentTransfer();
  // The coder is chosen by the content type as it stands before the default below.
  const TIdCoderItem* entry = CoderRegistry().FindCoderEntry(part.ContentType(), transfer, EncoderDirection);
  if (transfer == "base64" && part.ContentType().empty()) part.SetContentType("application/octet-stream");
  const std::unique_ptr<TIdCoder> coder = entry->CoderClass->Create();
  coder->DropNotifications = true;
  coder->AppendLineBreak = true;

  TFileStream source(part.FileName, TFileStream::Mode::OpenRead);
  FlushWriteBuffer();  // the server reads what came before while the file is encoded
  const TIdTempFile staged;
  part.EncodedFilePath = staged.Path();
  {
    TFileStream staging(staged.Path(), TFileStream::Mode::Create);
    EncodeFile(source, *coder, staging, fileBlock_, codedBuffer_);
  }

  const std::string fileName = AttachmentFileName(part.FileName);
  WriteLine("Content-Type: " + part.ContentType() + ";");
  WriteLine("        name=" + QuotedString(fileName));
  WriteLine("Content-Transfer-Encoding: " + transfer);
  WriteLine("Content-Disposition: " + part.ContentDisposition() + ";");
  WriteLine("        filename=" + QuotedString(fileName));
  WriteLines(part.ExtraHeaders());
  WriteLine("");
  TFileStream encoded(staged.Path(), TFileStream::Mode::OpenRead);
  WriteFromStream(encoded);
  WriteLine("");
}
