#pragma once
// For programs that report every failure themselves: the toolkit's readers also warn about
// damaged files on standard error (corrupt JPEG data, libpng warnings), which would add lines
// of their own to the program's one. The library never calls this; a program opts in.

namespace Gdiplus {

// From now on, for the whole process, the toolkit's debug, info, warning and critical
// messages are dropped; a fatal one still reaches the toolkit's previous handler.
void DropToolkitMessages();

}  // namespace Gdiplus
