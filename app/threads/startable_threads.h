#pragma once
// Threads that the system can actually give. OpenMP's runtime ends the process with a message
// of its own when it cannot start a thread (a limit on the user's processes, a container's
// limit on tasks, no address space left for a stack), so whoever opens a parallel region asks
// it for no more threads than could be started just before.

namespace system_threads {

// `wanted` if that many threads can run at once, the calling one among them, else as many as
// could, and at least 1. The threads tried have the stacks the runtime's will have: of the
// size OMP_STACKSIZE or GOMP_STACKSIZE sets, else of the process's default. A count found
// startable once is given again to the same calling thread without a new try.
int StartableThreads(int wanted);

}  // namespace system_threads
