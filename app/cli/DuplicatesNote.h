#pragma once
// The note every run of the command gives before it starts when its list holds an address on more
// than one line. It goes to standard error and changes nothing else: the exit status stays the run's.
#include <ostream>

class TAddressList;
struct SendRunInput;

// Writes "corvane send: note: ..." to `err` when `list` holds such addresses; `skipping` says
// whether the run sends each once (--skip-duplicates).
void NoteDuplicates(const TAddressList& list, bool skipping, std::ostream& err);
// The same for the plain run's list, address lines or CSV rows as `input` reads them (a CSV list
// that cannot be read gets no note: the run refuses it in its own words).
void NoteDuplicates(const SendRunInput& input, std::ostream& err);
