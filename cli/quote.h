#pragma once
// How the tool's messages show a name or an argument: in quotes, and on one line whatever
// bytes it holds.

#include <string>
#include <string_view>

namespace boxblur {

// 'text' as it is; text holding a control character or a quote comes as the shell's $'...'
// form instead ($'two\nlines'), so that a message stays one line and the name can be pasted
// back into a shell.
std::string Quoted(std::string_view text);

}  // namespace boxblur
