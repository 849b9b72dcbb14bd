// An HTML mail with two inline images, delivered to a real SMTP server (aiosmtpd on loopback) and
// read back with Python's email package: what arrives is what the page and the image files hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "message/IdMessage.h"
#include "smtp/IdSMTP.h"
#include "support/CaptureServer.h"
#include "support/TestTools.h"

namespace {

namespace fs = std::filesystem;

// The standard output of a shell command; the test fails when it does not exit with 0.
std::string Run(const std::string& command) {
  // An empty result is also what a caller gets when the shell cannot be started, so callers check
  // what they parsed and do not take the output for granted.
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  // Read to the end of the pipe before pclose: closing early could cut the child off while it
  // still writes, and its exit code would then be no longer 0. The bytes are appended by count, so
  // NULs survive.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return output;
}

// Single quotes keep the shell from splitting or expanding the path. This holds for paths that
// have no single quote of their own.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A line end closes a line and does not open another: "a\nb\n" gives two lines, and empty text
// gives none.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Unlike SplitLines this keeps empty fields at the end: "defects\t" gives "defects" and "", which
// is how an empty value still makes a pair. There is at least one field even for an empty line, so
// fields[0] can be read without a check.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

// What Python's email package makes of one stored mail.
struct ParsedMail {
  std::vector<std::string> envelope;          // the sender, then each recipient
  std::map<std::string, std::string> fields;  // subject, from, to, content_type, defects
  // ReadBack fills a Leaf by position, so the members must stay in the order of the columns after
  // the word "leaf".
  struct Leaf {
    std::string contentType, contentId, disposition, sha256, text;
  };
  std::vector<Leaf> leaves;
};

struct Readback {
  std::vector<ParsedMail> mails;
  std::map<std::string, std::string> fileHashes;  // path -> SHA-256
};

// One Python process reads every mail back (tests/smtp/flatten_mails.py) and hashes the files.
Readback ReadBack(const std::vector<fs::path>& emls, const std::vector<fs::path>& files) {
  const std::string source = CORVANE_SOURCE_DIR;
  std::string command = "/usr/bin/python3 " + Quoted(source + "/tests/smtp/flatten_mails.py") + " " +
                        Quoted(source + "/tests/support");
  for (const auto& eml : emls) command += " " + Quoted(eml);
  for (const auto& file : files) command += " --file " + Quoted(file);
  Readback result;
  for (const std::string& line : SplitLines(Run(command))) {
    const auto fields = SplitTabs(line);
    // A "mail" line opens a new entry, and the lines after it belong to that entry through back().
    // The script's line order therefore decides which mail a value goes to.
    if (fields[0] == "mail") {
      result.mails.emplace_back();
    } else if (fields[0] == "file" && fields.size() == 3) {
      result.fileHashes[fields[1]] = fields[2];
    } else if (result.mails.empty()) {
      // Without this branch a stray line would reach back() on an empty vector, which is
      // undefined.
      ADD_FAILURE() << "a line before any mail: " << line;
    } else if (fields[0] == "envelope") {
      result.mails.back().envelope.assign(fields.begin() + 1, fields.end());
    } else if (fields[0] == "leaf" && fields.size() == 6) {
      // The text of a leaf comes as hex, so tabs and line ends inside the body cannot break the
      // line format.
      result.mails.back().leaves.push_back({fields[1], fields[2], fields[3], fields[4], testtools::FromHex(fields[5])});
    } else if (fields.size() == 2) {
      // A line of any other shape is dropped here. A "leaf" line with a column missing thus shows
      // up as a wrong number of leaves in the test.
      result.mails.back().fields[fields[0]] = fields[1];
    }
  }
  return result;
}

// Every "cid:" reference of the page, up to its closing quote.
std::set<std::string> CidReferences(const std::string& html) {
  std::set<std::string> found;
  for (std::size_t at = html.find("cid:"); at != std::string::npos; at = html.find("cid:", at + 1)) {
    const std::size_t end = html.find('"', at);
    // The 4 is the length of "cid:". With "cid:" at 10 and the quote at 20, six characters from 14
    // on are taken. References that repeat collapse in the set.
    found.insert(html.substr(at + 4, end - at - 4));
  }
  return found;
}

// Without CRs and without the line ends at the end, so page and decoded part compare line by line.
std::string Normalized(std::string text) {
  std::erase(text, '\r');
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Owns a folder for the length of a test. The process id in its name keeps test processes that run
// at the same time apart.
class TempFolder {
public:
  TempFolder() : path_(fs::temp_directory_path() / ("corvane-smtp-e2e-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~TempFolder() {
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

private:
  fs::path path_;
};

// Every byte value, in an order that is not a plain count.
std::string ImageBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // With seed 1 the bytes begin 7, 138, 13 (269 & 0xFF). The i / 251 term shifts the pattern, so
  // it does not repeat every 256 bytes: byte 0 is 7, byte 256 is 8.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return bytes;
}

TEST(EndToEnd, HtmlMailWithTwoInlineImagesArrivesIntact) {
  // Declared first, so it is destroyed last, after the server and the client that use its files.
  TempFolder folder;
  const fs::path logo = folder.Path() / "logo.jpg";
  const fs::path photo = folder.Path() / "photo.gif";
  // The stream is a temporary: it is flushed and closed at the end of this statement, before
  // anything reads the file.
  std::ofstream(logo, std::ios::binary) << ImageBytes(5000, 1);
  std::ofstream(photo, std::ios::binary) << ImageBytes(58, 2);

  // The message as the send run builds it, the page already pointing at its images.
  const TStringList page = {
      "<html><body>",
      "<p>Spring catalogue: prices = 50% off, until the 30th; a line long enough to be folded by the encoder.</p>",
      "<img src=\"cid:" + logo.string() + "\">",
      ".<img src=\"cid:" + photo.string() + "\" alt=\"photo\">",
      "</body></html>"};
  TIdMessage message;
  message.From().SetText("Shop <shop@example.com>");
  message.Subject = "Spring catalogue";
  message.ContentType = "multipart/mixed";
  message.SetBody(page);
  message.Parts().Add<TIdText>().SetContentType("text/plain");
  message.Parts().Add<TIdText>(page).SetContentType("text/html");
  for (const fs::path& image : {logo, photo}) {
    auto& part = message.Parts().Add<TIdAttachment>(image.string());
    // The GIF is declared as JPEG too, so the check further down shows that the declared type is
    // sent and not one derived from the file name.
    part.SetContentType("image/jpeg");
    part.SetContentDisposition("inline");
    // The id is the full path, the same text that follows "cid:" in the page. That is what lets
    // the test look up a leaf's file hash by its content id.
    part.ExtraHeaders().SetHeader("content-id", image.string());
  }

  CaptureServer server;
  TIdSMTP client;
  client.Host = "127.0.0.1";
  client.Port = server.Port();
  client.ReadTimeout = 20000;
  client.OpenConnection();
  // Both mails go over one connection with the same message object, and only the recipients
  // change. Anything the first SendMail left behind in the message would show in the second mail.
  for (const char* line : {"first@example.com, Second <second@example.com>", "third@example.com"}) {
    message.Recipients().SetAddressesText(line);
    client.SendMail(message);
  }
  client.CloseConnection();

  const Readback readback = ReadBack(server.Mails(), {logo, photo});
  ASSERT_EQ(readback.mails.size(), 2u);
  EXPECT_EQ(readback.mails[0].envelope,
            (std::vector<std::string>{"shop@example.com", "first@example.com", "second@example.com"}));
  EXPECT_EQ(readback.mails[1].envelope, (std::vector<std::string>{"shop@example.com", "third@example.com"}));
  ASSERT_EQ(readback.fileHashes.size(), 2u);

  const char* toHeaders[] = {"first@example.com, \"Second\" <second@example.com>", "third@example.com"};
  for (std::size_t m = 0; m < readback.mails.size(); ++m) {
    SCOPED_TRACE("mail " + std::to_string(m + 1));
    const ParsedMail& mail = readback.mails[m];
    EXPECT_EQ(mail.fields.at("subject"), "Spring catalogue");
    EXPECT_EQ(mail.fields.at("from"), "\"Shop\" <shop@example.com>");
    EXPECT_EQ(mail.fields.at("to"), toHeaders[m]);
    // The message was set up as multipart/mixed, so this also pins that the client sends a page
    // with inline images as multipart/related.
    EXPECT_EQ(mail.fields.at("content_type"), "multipart/related");
    EXPECT_EQ(mail.fields.at("defects"), "");
    ASSERT_EQ(mail.leaves.size(), 4u);
    EXPECT_EQ(mail.leaves[0].contentType, "text/plain");
    EXPECT_EQ(Normalized(mail.leaves[0].text), "");
    EXPECT_EQ(mail.leaves[1].contentType, "text/html");
    // The page has a line that begins with a dot, an equals sign and a long line. It comes back
    // equal only if dot-stuffing and the transfer encoding are both undone exactly.
    EXPECT_EQ(Normalized(mail.leaves[1].text), Normalized(page.Text()));

    std::set<std::string> contentIds;
    for (std::size_t i = 2; i < 4; ++i) {
      const auto& leaf = mail.leaves[i];
      EXPECT_EQ(leaf.contentType, "image/jpeg");
      EXPECT_EQ(leaf.disposition, "inline");
      // The count is asserted first because at() on the next line would throw for an unknown id.
      ASSERT_EQ(readback.fileHashes.count(leaf.contentId), 1u) << leaf.contentId;
      EXPECT_EQ(leaf.sha256, readback.fileHashes.at(leaf.contentId));
      contentIds.insert(leaf.contentId);
    }
    // The page has two distinct references, so two leaves with the same id would leave one entry
    // in the set and fail here.
    EXPECT_EQ(CidReferences(mail.leaves[1].text), contentIds);
  }
}

}  // namespace
