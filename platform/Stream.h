#pragma once
// Byte streams: the platform's stream interface, a file stream over a POSIX descriptor (RAII) and
// a memory stream. Opening failures carry the platform messages "Cannot open file %s" and
// "Cannot create file %s"; a short ReadBuffer is "Stream read error".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class TStream {
public:
  virtual ~TStream() = default;
  // Reads up to `count` bytes at the position; returns how many were read (0 at the end).
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes all `count` bytes at the position.
  virtual void Write(const void* buffer, std::size_t count) = 0;
  virtual std::int64_t Size() = 0;
  virtual std::int64_t Position() = 0;
  virtual void Seek(std::int64_t position) = 0;

  // Reads exactly `count` bytes or fails with "Stream read error".
  void ReadBuffer(void* buffer, std::size_t count);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
};

class TFileStream : public TStream {
public:
  enum class Mode { OpenRead, OpenRegular, Create };
  // OpenRead: an existing file, shared for reading. OpenRegular: the same, but only a regular file
  // with real contents: a FIFO, device, socket, directory or a file of /proc or /sys fails with
  // "Cannot open file %s: not a regular file", at once (a FIFO is never waited on). Create: a new
  // or truncated file, for writing.
  TFileStream(const std::string& path, Mode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* buffer, std::size_t count) override;
  using TStream::Write;
  std::int64_t Size() override;
  std::int64_t Position() override;
  void Seek(std::int64_t position) override;
  const std::string& Path() const { return path_; }

protected:
  // Takes over an open descriptor; `path` names the file in failures.
  TFileStream(int fd, std::string path) : path_(std::move(path)), fd_(fd) {}

private:
  std::string path_;
  int fd_ = -1;
};

class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* buffer, std::size_t count) override;
  using TStream::Write;
  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }
  std::int64_t Position() override { return static_cast<std::int64_t>(position_); }
  void Seek(std::int64_t position) override;
  const std::string& Bytes() const { return bytes_; }

private:
  std::string bytes_;
  std::size_t position_ = 0;
};
