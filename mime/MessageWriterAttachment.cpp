// Writing one attachment: the file is encoded whole into a staging file before any line of the
// part goes out, so an unreadable file leaves nothing of its part in the sink. A small file's encoded
// text is kept for the next message (EncodedAttachmentCache).
#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "coders/IdCoder.h"
#include "mime/HeaderParameter.h"
#include "mime/IdQuotedString.h"
#include "mime/MessageWriter.h"
#include "platform/Locale.h"
#include "platform/Stream.h"
#include "platform/TempFile.h"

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

// Passes the whole of `staged` to the sink, a block at a time.
void WriteStaged(TStream& staged, LineSink& sink, std::string& block) {
  const std::int64_t size = staged.Size();
  for (std::int64_t position = 0; position < size;) {
    const auto blockSize = static_cast<std::size_t>(std::min<std::int64_t>(block.size(), size - position));
    staged.ReadBuffer(block.data(), blockSize);
    sink.WriteText(std::string_view(block.data(), blockSize));
    position += static_cast<std::int64_t>(blockSize);
  }
}

// An encoded text in the blocks a staged one goes out in, so the sink sees the same writes.
void WriteInBlocks(std::string_view text, LineSink& sink) {
  constexpr std::size_t blockSize = CycleSize * CyclesPerBlock;
  for (std::size_t at = 0; at < text.size(); at += blockSize) sink.WriteText(text.substr(at, blockSize));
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

void MessageWriter::WriteAttachmentPart(const TIdAttachment& part, LineSink& sink) {
  const std::string transfer = part.ContentTransfer();
  const std::unique_ptr<TIdCoder> coder =
      CoderRegistry().FindCoderEntry(part.ContentType(), transfer, EncoderDirection)->CoderClass->Create();
  coder->DropNotifications = true;
  coder->AppendLineBreak = true;

  TFileStream source(part.FileName, TFileStream::Mode::OpenRegular);
  const EncodedAttachmentCache::Key key{part.FileName, part.ContentType(), transfer};
  std::optional<TMemoryStream> wholeFile;  // a file the cache may hold, read once
  if (attachmentCache_->MayHold(source.Size())) {
    std::string bytes(static_cast<std::size_t>(source.Size()), '\0');
    source.ReadBuffer(bytes.data(), bytes.size());
    if (const auto encoded = attachmentCache_->Find(key, bytes)) {
      WriteAttachmentHeader(part, transfer, sink);
      WriteInBlocks(*encoded, sink);
      sink.WriteLine("");
      return;
    }
    wholeFile.emplace(std::move(bytes));
  }

  sink.Flush();  // the reader takes what came before while the file is encoded
  TStagingFile staging;
  EncodeFile(wholeFile ? static_cast<TStream&>(*wholeFile) : source, *coder, staging, fileBlock_, codedBuffer_);
  WriteAttachmentHeader(part, transfer, sink);
  staging.Seek(0);
  if (!wholeFile) {
    WriteStaged(staging, sink, fileBlock_);
  } else {
    std::string encoded(static_cast<std::size_t>(staging.Size()), '\0');
    staging.ReadBuffer(encoded.data(), encoded.size());
    WriteInBlocks(encoded, sink);
    attachmentCache_->Store(key, wholeFile->Bytes(), std::move(encoded));
  }
  sink.WriteLine("");
}

void MessageWriter::WriteAttachmentHeader(const TIdAttachment& part, const std::string& transfer, LineSink& sink) {
  const std::string name = part.NameParameter.empty() ? "=" + QuotedString(AttachmentFileName(part.FileName))
                                                     : part.NameParameter;
  sink.WriteLine("Content-Type: " + part.ContentType() + ";");
  sink.WriteLines(ParameterLines("        ", "name", name));
  sink.WriteLine("Content-Transfer-Encoding: " + transfer);
  sink.WriteLine("Content-Disposition: " + part.ContentDisposition() + ";");
  sink.WriteLines(ParameterLines("        ", "filename", name));
  sink.WriteLines(part.ExtraHeaders());
  sink.WriteLine("");
}
