#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app/ImageFixtures.h"
#include "support/app/SendFixture.h"

using namespace sendtest;
using namespace imagetest;

namespace {

const std::string kPdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
const std::string kText = "Preise ab M\xc3\xa4rz\n";  // UTF-8 text
const std::string kPriceListName = "Preisliste M\xc3\xa4rz.txt";  // not ASCII: an RFC 2231 name
const std::string kPriceListJson = "Preisliste M\\u00e4rz.txt";     // as parse_mail.py's JSON writes it
// A PNG's signature and the start of its header chunk, which libmagic looks for.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 29) + ImageBytes(300, 7);

// One leaf of parse_mail.py's JSON, as "content_type filename disposition sha256".
std::string Leaf(const std::string& json, std::size_t& from) {
  const std::string key = "\"content_type\": \"";
  const std::size_t at = json.find(key, from);
  if (at == std::string::npos) return "";
  from = at + key.size();
  auto field = [&](const std::string& name) {
    const std::size_t f = json.find("\"" + name + "\": ", at);
    const std::size_t start = f + name.size() + 4;
    if (json[start] != '"') return std::string("null");
    return json.substr(start + 1, json.find('"', start + 1) - start - 1);
  };
  return json.substr(from, json.find('"', from) - from) + " " + field("filename") + " " + field("disposition") +
         " " + field("sha256");
}

std::vector<std::string> Leaves(const std::string& json) {
  std::vector<std::string> leaves;
  std::size_t from = json.find("\"leaves\"");  // past the message's own content type
  for (std::string leaf; !(leaf = Leaf(json, from)).empty();) leaves.push_back(leaf);
  return leaves;
}

class AttachmentSendTest : public SendRunFixture {
protected:
  std::string Attach(const std::string& name, const std::string& bytes) {
    WriteFile(folder_ / "files" / name, bytes);
    input_.mail.attachments.push_back((folder_ / "files" / name).string());
    return testtools::Sha256OfFile((folder_ / "files" / name).string());
  }
};

}  // namespace

// Files go under multipart/mixed, after the related block of the page and its images; Python's
// email package reads each back with its type from its content, its name and its bytes.
TEST_F(AttachmentSendTest, FilesArriveBesideThePageWithTheirTypesAndNames) {
  StartServer();
  WriteFile(folder_ / "logo.jpg", Jpeg());
  const std::string pdf = Attach("programme.pdf", kPdf);
  const std::string text = Attach(kPriceListName, kText);
  const std::string png = Attach("picture.bin", kPng);  // the name says nothing of the type
  ASSERT_EQ(Run({"reader@example.com"}, {"<p><img src=\"logo.jpg\" alt=\"\"></p>"}).outcome, SendRunOutcome::AllSent)
      << testing::PrintToString(report_.events);
  ASSERT_EQ(server_->Mails().size(), 1u);

  const std::string json = ParsedMail(server_->Mails()[0].string());
  EXPECT_NE(json.find(R"("structure": ["multipart/mixed", "multipart/related", "multipart/alternative", )"
                      R"("text/plain", "text/html", "image/jpeg", "application/pdf", "text/plain", "image/png"])"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("defects": [])"), std::string::npos) << json;
  const std::vector<std::string> leaves = Leaves(json);
  ASSERT_EQ(leaves.size(), 6u) << json;
  EXPECT_EQ(leaves[3], "application/pdf programme.pdf attachment " + pdf);
  EXPECT_EQ(leaves[4], "text/plain " + kPriceListJson + " attachment " + text);
  EXPECT_EQ(leaves[5], "image/png picture.bin attachment " + png);
  EXPECT_NE(json.find(R"("charset": "utf-8", "content_id": null, "disposition": "attachment")"), std::string::npos);
  EXPECT_TRUE(TmpDirIsEmpty());
}

// Without images the files sit beside the text block in the one mixed block.
TEST_F(AttachmentSendTest, WithoutImagesTheMixedBlockHoldsTextAndFiles) {
  StartServer();
  Attach("programme.pdf", kPdf);
  ASSERT_EQ(Run({"reader@example.com"}).outcome, SendRunOutcome::AllSent);
  const std::string json = ParsedMail(server_->Mails()[0].string());
  EXPECT_NE(json.find(R"("structure": ["multipart/mixed", "multipart/alternative", "text/plain", "text/html", )"
                      R"("application/pdf"])"),
            std::string::npos)
      << json;
}

// A file changed between two mails goes out as it is at the second mail, never as it was.
TEST_F(AttachmentSendTest, AFileChangedDuringTheRunIsSentAsItIsNow) {
  class ChangingReport : public RecordingReport {
  public:
    explicit ChangingReport(fs::path file) : file_(std::move(file)) {}
    void ShowSentCount(const std::string& text) override {
      if (text == "1") WriteFile(file_, kPdf + "% amended\n");
      RecordingReport::ShowSentCount(text);
    }
    fs::path file_;
  };
  StartServer();
  const std::string before = Attach("programme.pdf", kPdf);
  ChangingReport changing(folder_ / "files" / "programme.pdf");
  input_.host = "127.0.0.1";
  input_.portText = std::to_string(server_->Port());
  input_.addressLines = {"a@example.com", "b@example.com"};
  input_.pageLines = {"<p>hi</p>"};
  input_.pageFolder = folder_.string();
  ASSERT_EQ(RunSend(smtp_, extensions_, input_, changing).outcome, SendRunOutcome::AllSent);
  const std::string after = testtools::Sha256OfFile((folder_ / "files" / "programme.pdf").string());
  ASSERT_NE(before, after);
  ASSERT_EQ(server_->Mails().size(), 2u);
  EXPECT_EQ(Leaves(ParsedMail(server_->Mails()[0].string())).back(), "application/pdf programme.pdf attachment " + before);
  EXPECT_EQ(Leaves(ParsedMail(server_->Mails()[1].string())).back(), "application/pdf programme.pdf attachment " + after);
}

// Only a regular file can be attached; anything else stops the run before it connects.
TEST_F(AttachmentSendTest, WhatIsNoRegularFileStopsTheRunBeforeItConnects) {
  StartServer();
  fs::create_directories(folder_ / "folder");
  for (const std::string& file : {(folder_ / "folder").string(), (folder_ / "missing.pdf").string()}) {
    SCOPED_TRACE(file);
    input_.mail.attachments = {file};
    report_.events.clear();
    EXPECT_EQ(Run({"reader@example.com"}).outcome, SendRunOutcome::BadInput);
    ASSERT_FALSE(report_.events.empty());
    EXPECT_NE(report_.events.back().find("Cannot open file " + file), std::string::npos) << report_.events.back();
  }
  EXPECT_TRUE(server_->Mails().empty());
}
