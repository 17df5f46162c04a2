#pragma once
// The stack size of the tool's threads: what the blur needs, not what the system gives by
// default.

namespace boxblur {

// Gives threads started from now on stacks of a size the blur needs with a wide margin,
// rather than the 8 MiB a default stack may take of the address space. Call once, before
// any thread starts.
void UseModestThreadStacks();

}  // namespace boxblur
