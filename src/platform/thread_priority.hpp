// Work that only fills idle cores: a thread that reads ahead for later can
// step back behind the threads whose results are awaited now.
#pragma once

namespace tavrel {

// Lowers the scheduling priority of the calling thread alone (its nice
// value raised by `steps`, 1 to 19). Where the system has no per-thread
// priority this does nothing; it never fails the work.
void lower_this_thread_priority(int steps);

}  // namespace tavrel
