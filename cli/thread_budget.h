#pragma once
// Threads for the blur that the system can actually give. The blur's thread pool ends the
// process with a message of its own when it cannot start a thread (too many processes for
// the user, no address space left for a stack), so it is asked only for as many as could be
// started just before; the result is the same for any count.

namespace boxblur {

// Gives threads started from now on stacks of a size the blur needs with a wide margin,
// rather than the 8 MiB a default stack may take of the address space. Call once, before
// any thread starts.
void UseModestThreadStacks();

// `wanted` if that many threads can run at once, else as many as could, and at least 1.
int StartableThreads(int wanted);

}  // namespace boxblur
