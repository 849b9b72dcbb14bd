#pragma once
// Helpers of the message writer tests: a write into memory as it goes into the mail data, the
// captured bytes cut into lines, a scratch folder for attachment files that also
// serves as TMPDIR, and a reference base64 encoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/EnvironmentGuard.h"
#include "message/IdMessage.h"
#include "mime/DotStuffingSink.h"
#include "mime/MessagePreparation.h"
#include "mime/MessageWriter.h"
#include "platform/StringSink.h"

// The bytes a peer received for one or more message writes, and the failure that ended them.
struct CapturedWrite {
  std::string bytes;
  std::vector<std::string> statuses;
  std::exception_ptr failure;
  std::string failureMessage;

  // The bytes cut at every CR LF; a bare CR or LF would stay inside a line, where tests see it.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(bytes.substr(start, end - start));
    EXPECT_EQ(start, bytes.size()) << "the bytes do not end with CR LF";
    return lines;
  }

  template <class E>
  bool FailedWith() const {
    if (!failure) return false;
    try {
      std::rethrow_exception(failure);
    } catch (const E&) {
      return true;
    } catch (...) {
      return false;
    }
  }
};

// The writer as the message client drives it, into a sink: each message prepared for writing,
// then written through the dot-stuffer.
class DataWriter {
public:
  explicit DataWriter(LineSink& target) : data_(target) {}

  void WriteMessage(TIdMessage& message) {
    PrepareForWriting(message);
    writer.Write(message, data_);
  }
  TIdMessagePartCounts WriteMessageHeader(TIdMessage& message) {
    PrepareForWriting(message);
    return writer.WriteHeader(message, data_);
  }

  MessageWriter writer;

private:
  DotStuffingSink data_;
};

// A sink in memory that fails, as a connection whose peer went away, once it is handed a block of
// more than `failAbove` bytes (the data of an attachment).
class FailingSink : public StringSink {
public:
  struct Lost : std::runtime_error {
    Lost() : std::runtime_error("connection lost") {}
  };
  explicit FailingSink(std::size_t failAbove) : failAbove_(failAbove) {}
  void WriteText(std::string_view text) override {
    if (text.size() > failAbove_) throw Lost();
    StringSink::WriteText(text);
  }

private:
  std::size_t failAbove_;
};

// Writes into memory; `write` is called with the writer (by default it writes `message` once).
// A failure is kept in the result. `Sink` may be a test's own sink.
template <class Sink = StringSink>
CapturedWrite CaptureWrite(TIdMessage& message, const std::function<void(DataWriter&)>& write = nullptr,
                           Sink sink = Sink()) {
  CapturedWrite captured;
  DataWriter writer(sink);
  writer.writer.OnStatus = [&captured](std::string_view text) { captured.statuses.emplace_back(text); };
  try {
    if (write)
      write(writer);
    else
      writer.WriteMessage(message);
  } catch (const std::exception& failure) {
    captured.failure = std::current_exception();
    captured.failureMessage = failure.what();
  }
  captured.bytes = sink.Text();
  return captured;
}

// A fresh folder for the files of one test, removed afterwards; it is TMPDIR too while it lives,
// so the writer's staging files land in it and a test can see that none is left.
class ScratchFolder {
public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("corvane-writer-" + std::to_string(::getpid()) + "-" + std::to_string(++Serial()))),
        created_(Create(path_)),
        tmpdir_("TMPDIR", path_.c_str()) {}
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Writes `bytes` to the file `name` in the folder and returns its path.
  std::string File(const std::string& name, std::string_view bytes) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }

  // The names of the writer's staging files ("Corv...") now in the folder.
  std::vector<std::string> StagingFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      if (entry.path().filename().string().rfind("Corv", 0) == 0) names.push_back(entry.path().filename());
    return names;
  }

private:
  static int& Serial() {
    static int serial = 0;
    return serial;
  }
  static bool Create(const std::filesystem::path& path) {
    std::filesystem::remove_all(path);
    return std::filesystem::create_directories(path);
  }

  std::filesystem::path path_;
  bool created_;
  EnvironmentGuard tmpdir_;
};

// RFC 2045 base64 of `bytes` in lines of 76 characters (57 bytes each), as a reference.
inline std::vector<std::string> Base64Lines(std::string_view bytes) {
  static constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < bytes.size(); start += 57) {
    const std::string_view chunk = bytes.substr(start, 57);
    std::string line;
    for (std::size_t i = 0; i < chunk.size(); i += 3) {
      const std::size_t n = std::min<std::size_t>(3, chunk.size() - i);
      unsigned group = 0;
      for (std::size_t k = 0; k < 3; ++k)
        group = (group << 8) | (k < n ? static_cast<unsigned char>(chunk[i + k]) : 0u);
      for (std::size_t k = 0; k < 4; ++k) line += k <= n ? Alphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    lines.push_back(line);
  }
  return lines;
}

// Bytes 0..255 over and over, `size` of them.
inline std::string PatternBytes(std::size_t size, unsigned seed = 0) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return bytes;
}
