/*
 * Exercises the small platform helpers one by one: message formatting, trimming, case-blind
 * comparison, the owning collection and file streams. The tests share no state. Where a failure
 * has a message, its exact text is checked along with the exception type.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/Collection.h"
#include "platform/Exception.h"
#include "platform/PlatformMessages.h"
#include "platform/Stream.h"
#include "platform/TextUtils.h"

TEST(Format, ReplacesEachPlaceholderInTurn) {
  EXPECT_EQ(Format(SAssignError, {"nil", "TIdEMailAddressItem"}), "Cannot assign a nil to a TIdEMailAddressItem");
  EXPECT_EQ(Format(SFOpenError, {"a.jpg"}), "Cannot open file a.jpg");
  // With too few arguments the placeholders left over stay in the text, and nothing is thrown.
  EXPECT_EQ(Format("%s and %s", {"x"}), "x and %s");
}

TEST(Trim, RemovesCodesUpTo32AtTheEndsOnly) {
  EXPECT_EQ(Trim("\t\r\n  a b \x01\x1f"), "a b");
  EXPECT_EQ(TrimLeft("  a  "), "a  ");
  EXPECT_EQ(TrimRight("  a  "), "  a");
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");  // bytes above 127 are never blanks
  EXPECT_EQ(Trim("   "), "");
}

TEST(SameText, IgnoresTheCaseOfAsciiLettersOnly) {
  EXPECT_TRUE(SameText("Content-ID", "content-id"));
  EXPECT_FALSE(SameText("Content-ID", "content-i"));
  EXPECT_FALSE(SameText("\xC4", "\xE4"));
}

namespace {
// Counts its destructions in an int owned by the test, which must outlive the collection because
// the destructor writes to it.
class Thing : public TCollectionItem {
public:
  Thing(TCollection* c, int* destroyed) : TCollectionItem(c), destroyed_(destroyed) {}
  ~Thing() override { ++*destroyed_; }

private:
  int* destroyed_;
};
}  // namespace

// Deleting an item directly takes it out of its collection, so the collection does not delete it
// again: one direct deletion plus two at the end of the scope make 3. Items keep their address
// when others leave, so the reference to the first stays valid.
TEST(Collection, ItemsJoinAtTheEndLeaveOnDestructionAndDieWithIt) {
  int destroyed = 0;
  {
    TOwnedCollection<Thing> things;
    Thing& first = things.Add(&destroyed);
    Thing& second = things.Add(&destroyed);
    things.Add(&destroyed);
    ASSERT_EQ(things.Count(), 3u);
    EXPECT_EQ(&things[0], &first);
    delete &second;
    EXPECT_EQ(destroyed, 1);
    ASSERT_EQ(things.Count(), 2u);
    EXPECT_EQ(&things[0], &first);
  }
  EXPECT_EQ(destroyed, 3);
}

TEST(FileStream, OpenFailuresCarryThePlatformMessages) {
  // The inner handler checks the text and rethrows, so EXPECT_THROW can still check the type.
  EXPECT_THROW(
      {
        try {
          TFileStream s("/nonexistent/x.jpg", TFileStream::Mode::OpenRead);
        } catch (const EFOpenError& e) {
          EXPECT_STREQ(e.what(), "Cannot open file /nonexistent/x.jpg");
          throw;
        }
      },
      EFOpenError);
  // A directory can be opened for reading on POSIX systems, so this refusal does not follow from a
  // failed open alone.
  EXPECT_THROW(TFileStream("/", TFileStream::Mode::OpenRead), EFOpenError);
  EXPECT_THROW(TFileStream("/nonexistent/dir/f", TFileStream::Mode::Create), EFCreateError);
}

TEST(FileStream, WritesReadsBackAndReportsAShortRead) {
  const auto path = std::filesystem::temp_directory_path() / "corvane-stream-test";
  {
    TFileStream out(path, TFileStream::Mode::Create);
    out.Write(std::string_view("hello"));
  }
  TFileStream in(path, TFileStream::Mode::OpenRead);
  EXPECT_EQ(in.Size(), 5);
  char buffer[8];
  in.ReadBuffer(buffer, 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // From position 2 only 3 of the 5 bytes remain, so asking for 4 must throw rather than return a
  // partial buffer.
  in.Seek(2);
  try {
    in.ReadBuffer(buffer, 4);
    ADD_FAILURE() << "short read accepted";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  std::filesystem::remove(path);
}
