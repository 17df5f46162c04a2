#pragma once
// How the tool's messages show a name or an argument: in quotes, and on one line whatever
// bytes it holds.

#include <string>
#include <string_view>

namespace boxblur {

// 'text' as it is; text holding a control character (C1 ones too), a quote or bytes that are
// no UTF-8 comes as the shell's $'...' form instead ($'two\nlines', $'bad\xff'), so that a
// message stays one line, sends the terminal no commands, and can be pasted back into a shell.
std::string Quoted(std::string_view text);

}  // namespace boxblur
