#pragma once
// How the tool's messages show a name or an argument: in quotes, and on one line whatever
// bytes it holds.

#include <string>
#include <string_view>

namespace boxblur {

// 'text' as it is; text holding a control character (C1 ones too, and the bidirectional
// controls and line separators, which reorder or break what the terminal shows), a quote or
// bytes that are no UTF-8 comes as the shell's $'...' form instead ($'two\nlines',
// $'bad\xff'), so that a message stays one line in the order of its bytes, sends the terminal
// no commands, and can be pasted back into a shell.
std::string Quoted(std::string_view text);

}  // namespace boxblur
