#pragma once
// Blurs in a child process forked after blurs on several threads. GNU OpenMP keeps a
// region's threads for the next region, and fork copies only the thread that calls it: a
// child that starts a region on the copied pool waits for threads that do not exist.

namespace boxblur {

// `threads`, or 1 in a process forked after this library had started threads (and when
// forks cannot be watched at all).
int ThreadsSafeAcrossFork(int threads);

}  // namespace boxblur
