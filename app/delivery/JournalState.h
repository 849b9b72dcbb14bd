#pragma once
// What a journal says about an earlier run, for resuming it: the fingerprints of the runs that
// wrote it and, per list line and recipient, the last outcome it holds. A journal that is not as
// its runs wrote it (edited by hand) is refused: read as it is, it could send mails twice.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "app/delivery/JournalChain.h"
#include "app/delivery/ReplyOutcome.h"

class TAddressList;

inline constexpr std::string_view SJournalMissing = "Cannot resume: there is no journal %s";
inline constexpr std::string_view SNotAJournal = "%s is not a journal of corvane: its first row is not the journal header";
inline constexpr std::string_view SJournalOfOtherList =
    "The journal %s belongs to another address list, page, subject, sender or attachments: resuming with these would send "
    "other mails than its run did. Give the same files and settings, or name another journal";
// The journal, and what is wrong as "row N ..." (rows counted as a spreadsheet counts them, the
// header being row 1).
inline constexpr std::string_view SJournalEdited =
    "The journal %s is not as its runs wrote it: %s. Resuming from it could send mails twice or leave some "
    "out; start a new journal, with an address list of the lines not yet done";

class TJournalState {
public:
  // Reads the journal at `path` (Exception SJournalMissing when there is none, SNotAJournal when
  // it does not start with the header row). A row that a crash cut off at the end is left out;
  // what is wrong with the others shows in Check, which a resume calls before anything else.
  static TJournalState Read(const std::string& path);

  // Fails with Exception SJournalOfOtherList unless every run in the journal had `fingerprint`,
  // then with SJournalEdited, naming the earliest row that is not as a run wrote it: one with the
  // wrong number of fields, a status the journal never writes, no line number, no recipient, a line
  // `lines` does not have, a recipient its line does not hold, or that breaks the chain.
  void Check(std::string_view fingerprint, const TAddressList& lines) const;
  // The last outcome held for `address` on line `lineNumber`; a "sending" row with nothing after
  // it is Uncertain (the process ended between the final "." and its reply).
  std::optional<TDeliveryStatus> StatusOf(std::size_t lineNumber, std::string_view address) const;
  // Whether that Uncertain comes from a "sending" row: no row of the earlier run says so yet.
  bool EndedInFlight(std::size_t lineNumber, std::string_view address) const;
  // The length of the journal up to its last complete row.
  std::size_t CompleteBytes() const { return completeBytes_; }
  // The chain after the last complete row; none for a journal without the chain column.
  const std::optional<TJournalChain>& Chain() const { return chain_; }
  // Whether its rows name the relay of each transaction (a run over several relays wrote it).
  bool HasRelayColumn() const { return relayColumn_; }

private:
  // A word of a recipient (see Words in the source) with its last outcome.
  struct Entry {
    std::string word;
    TDeliveryStatus status;
    bool inFlight;
    std::size_t firstRow;  // the row that first names it
  };
  // What is wrong with a row. Of two at one row the more telling goes first: the row's own fields,
  // then the list, then the chain (which any edit breaks).
  struct Problem {
    enum Kind { Row, List, Chain };
    std::size_t row;
    Kind kind;
    std::string text;
    bool operator<(const Problem& other) const { return std::tie(row, kind) < std::tie(other.row, other.kind); }
  };
  using Earliest = std::optional<Problem>;

  void Take(const std::vector<std::string>& fields);
  void TakeHeader(const std::vector<std::string>& fields);
  bool TakeRow(const std::vector<std::string>& fields);
  void FollowChain(const std::vector<std::string>& fields);
  void Settle(std::size_t lineNumber, std::string_view word, TDeliveryStatus status, bool inFlight);
  const Entry* FindWord(std::size_t lineNumber, std::string_view word) const;
  const Entry* Find(std::size_t lineNumber, std::string_view address) const;
  static void Note(Earliest& earliest, Problem problem);
  Earliest ListProblem(const TAddressList& lines) const;

  std::string path_;
  std::size_t rows_ = 0;  // read so far, the header among them
  std::size_t columns_ = 0;
  bool relayColumn_ = false;
  std::optional<TJournalChain> chain_;
  Earliest problem_;  // found as the rows are read
  std::vector<std::string> fingerprints_;
  std::unordered_map<std::size_t, std::vector<Entry>> lines_;
  std::size_t completeBytes_ = 0;
};
