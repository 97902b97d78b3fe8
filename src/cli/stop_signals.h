// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

namespace cli {

/// Opens /dev/null on any of the descriptors 0 to 2 that is closed, so that no file opened
/// later takes its number (library chatter meant for standard error would end up in it).
void openStandardDescriptors();

/// SIGINT, SIGTERM and SIGHUP ask the run to stop after the files in progress (what Ctrl-C, a
/// batch scheduler's time limit and a closed terminal send); a second one ends the program at
/// once with the first one's status. `quiet` leaves out the note on standard error.
void installStopSignals(bool quiet);

/// The signal that asked the run to stop; 0 while none did.
int stopSignal();

/// The exit status for a run stopped by `signal`: 128 + its number, as shells report it.
inline int exitStatusFor(int signal)
{
    return 128 + signal;
}

/// Output being written to a temporary file that replaces `target` when complete. Should the
/// program have to end at once, the handler first cuts the temporary file to its complete rows
/// (see markComplete) and renames it over `target`, so the finished rows are kept. The strings
/// must live until forgetOutput().
void keepOutputOnAbort(int descriptor, const char* temporary, const char* target);
/// Everything written so far, `bytes` in all, is whole rows.
void markComplete(off_t bytes);
void forgetOutput();

/// Ends the program as a closed pipe does by default, quietly with SIGPIPE's status, also
/// when SIGPIPE was ignored by whoever started it.
[[noreturn]] void endForClosedPipe();

} // namespace cli
