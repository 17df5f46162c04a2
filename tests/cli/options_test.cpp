/*
 * Checks the boxblur command line without running the tool: what a list of arguments parses to,
 * what the help text promises, and how names are quoted in messages. The parser returns one
 * variant that holds parsed options, a usage error, or a help or version request, so a test first
 * finds out which of them it got and then looks inside. The parsing and quoting tests walk tables.
 * Accepted command lines are compared with a complete options value, while rejected ones need just
 * a telling piece of the reason, which leaves the rest of the wording free to change.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/imaging/pixel_buffer.h"
#include "app/rtl/memory_stream.h"
#include "cli/quote.h"

namespace {

using boxblur::AlphaWeighting;
using boxblur::Filter;
using boxblur::Options;
using boxblur::OutputFormat;
using boxblur::Subsampling;

// The parser is handed this count and Defaults expects it back, so both must use the same
// constant. It differs from the counts the cases pass to --threads (4, 1 and 1024), so an ignored
// option shows up as 7.
constexpr int kDefaultThreads = 7;

boxblur::ParseResult Parse(const std::vector<std::string_view>& arguments) {
  return boxblur::ParseArguments(arguments, kDefaultThreads);
}

// Sets what a plain command line determines: the thread default, the two operands and the format.
// The remaining fields keep the initial values of Options, so the cases also require the parser to
// leave unmentioned settings at those values.
Options Defaults(const char* input, const char* output, OutputFormat format) {
  Options options;
  options.threads = kDefaultThreads;
  options.input = input;
  options.output = output;
  options.format = format;
  return options;
}

// Works on its own copy of the options, so several cases can start from one shared constant and
// each state just its difference. The change must take its argument by reference, or the edit is
// lost.
template <typename Change>
Options With(Options options, Change change) {
  change(options);
  return options;
}

struct GoodCase {
  const char* name;
  // The views point into string literals, which live as long as the program. A view of a temporary
  // std::string would dangle by the time the loop parses it.
  std::vector<std::string_view> arguments;
  Options expected;
};

TEST(ParseArguments, AcceptsWellFormedCommandLines) {
  // Base for the cases that read in.bmp and write out.png. Cases that pass straight or running-sum
  // explicitly still expect these values, which pins both as the defaults.
  const Options png = Defaults("in.bmp", "out.png", OutputFormat::Png);
  const GoodCase cases[] = {
      {"operands only, defaults", {"in.bmp", "out.png"}, png},
      {"every option",
       {"--filter", "three-pass", "--alpha", "weighted", "--radius", "12", "--iterations", "3",
        "--threads", "4", "--time", "in.bmp", "out.bgra"},
       With(Defaults("in.bmp", "out.bgra", OutputFormat::Bgra),
            [](Options& o) {
              // Filter and alpha are set to their non-default values here, so a parser that
              // accepted the options but dropped the values would fail the comparison.
              o.filter = Filter::ThreePass;
              o.alpha = AlphaWeighting::Weighted;
              o.radius = 12;
              o.iterations = 3;
              o.threads = 4;
              // A flag takes no value: the argument after --time is in.bmp, and it must still
              // arrive as the input operand.
              o.time = true;
            })},
      {"smallest radius",
       {"--radius", "-2147483648", "in.bmp", "out.png"},
       With(png, [](Options& o) { o.radius = INT32_MIN; })},
      {"largest radius, attached with =",
       {"--radius=2147483647", "in.bmp", "out.png"},
       With(png, [](Options& o) { o.radius = INT32_MAX; })},
      {"explicit plus sign",
       {"--radius", "+7", "in.bmp", "out.png"},
       With(png, [](Options& o) { o.radius = 7; })},
      {"negative iterations",
       {"--iterations", "-5", "in.bmp", "out.png"},
       With(png, [](Options& o) { o.iterations = -5; })},
      {"weighted alpha, attached with =",
       {"--alpha=weighted", "in.bmp", "out.png"},
       With(png, [](Options& o) { o.alpha = AlphaWeighting::Weighted; })},
      {"straight alpha after weighted: the last wins",
       {"--alpha", "weighted", "--alpha", "straight", "in.bmp", "out.png"},
       png},
      {"the last of a repeated option wins",
       {"--radius", "1", "--radius", "2", "in.bmp", "out.png"},
       With(png, [](Options& o) { o.radius = 2; })},
      {"options after the operands",
       {"in.bmp", "out.png", "--filter", "running-sum", "--threads", "1"},
       With(png, [](Options& o) { o.threads = 1; })},
      {"most threads",
       {"--threads=1024", "in.bmp", "out.png"},
       With(png, [](Options& o) { o.threads = 1024; })},
      {"-- ends the options",
       {"--", "-in.bmp", "--out.png"},
       Defaults("-in.bmp", "--out.png", OutputFormat::Png)},
      {"standard streams with a format, quiet",
       {"--format", "bmp", "--quiet", "-", "-"},
       With(Defaults("-", "-", OutputFormat::Bmp), [](Options& o) { o.quiet = true; })},
      {"a format wins over the extension",
       {"--format=bgra", "in.bmp", "out.png"},
       Defaults("in.bmp", "out.png", OutputFormat::Bgra)},
      {"most iterations",
       {"--iterations", "100", "in.bmp", "out.BMP"},
       With(Defaults("in.bmp", "out.BMP", OutputFormat::Bmp),
            [](Options& o) { o.iterations = 100; })},
      {"fewest and most pixels",
       {"--max-pixels", "1", "--max-pixels=134217728", "in.bmp", "out.png"},
       With(png, [](Options& o) { o.maxPixels = Gdiplus::kMaxImagePixels; })},
      {"a lower pixel limit",
       {"--max-pixels", "1", "in.bmp", "out.png"},
       With(png, [](Options& o) { o.maxPixels = 1; })},
      {"extension in capitals",
       {"in.bmp", "dir/OUT.BGRA"},
       Defaults("in.bmp", "dir/OUT.BGRA", OutputFormat::Bgra)},
      {"JPEG by either extension or name, its defaults",
       {"--format=jpg", "in.bmp", "out.JPEG"},
       Defaults("in.bmp", "out.JPEG", OutputFormat::Jpeg)},
      {"every JPEG option",
       {"--quality", "1", "--subsampling=444", "--progressive", "--background", "#A0b1C2", "in.png",
        "out.jpg"},
       With(Defaults("in.png", "out.jpg", OutputFormat::Jpeg),
            [](Options& o) {
              // The lowest accepted quality; the table of rejected lines holds 0, its neighbour.
              o.encoding.quality = 1;
              o.encoding.subsampling = Subsampling::Chroma444;
              o.encoding.progressive = true;
              // Hex digits may mix cases, and the first pair lands in the highest of the three
              // bytes: #A0b1C2 has red A0, green B1 and blue C2, giving 0xA0B1C2.
              o.encoding.background = 0xA0B1C2;
            })},
      {"best quality, 4:2:2, a named background without '#'",
       {"--quality=100", "--subsampling", "422", "--background=white", "--format", "jpeg", "-",
        "-"},
       With(Defaults("-", "-", OutputFormat::Jpeg),
            [](Options& o) {
              // The highest accepted quality, with 101 among the rejected values. Both operands
              // are "-" and so have no extension to tell the format, which is why this line names
              // it with --format.
              o.encoding.quality = 100;
              o.encoding.subsampling = Subsampling::Chroma422;
              o.encoding.background = 0xFFFFFF;
            })},
      {"WebP, lossless",
       {"--lossless", "in.png", "out.WebP"},
       With(Defaults("in.png", "out.WebP", OutputFormat::Webp),
            [](Options& o) { o.encoding.lossless = true; })},
      {"WebP by name, lossy at a quality",
       {"--format", "webp", "--quality", "40", "in.png", "out"},
       With(Defaults("in.png", "out", OutputFormat::Webp),
            [](Options& o) { o.encoding.quality = 40; })},
      {"TIFF by either extension or name",
       {"--format", "tif", "in.png", "out.TIFF"},
       Defaults("in.png", "out.TIFF", OutputFormat::Tiff)},
      {"TIFF by its short extension, the stored order kept",
       {"--no-autorotate", "in.png", "out.tif"},
       With(Defaults("in.png", "out.tif", OutputFormat::Tiff),
            [](Options& o) { o.autorotate = false; })},
      {"background in hex without '#', black by name after it",
       {"--background", "123456", "--background", "black", "in.png", "out.jpg"},
       With(Defaults("in.png", "out.jpg", OutputFormat::Jpeg),
            [](Options& o) { o.encoding.background = 0x000000; })},
  };
  for (const GoodCase& c : cases) {
    // Adds the case name to failures reported in this pass of the loop, since all cases share the
    // same assertion lines.
    SCOPED_TRACE(c.name);
    const boxblur::ParseResult result = Parse(c.arguments);
    const auto* options = std::get_if<Options>(&result);
    // Must be an ASSERT, because the next check dereferences the pointer. A failure therefore ends
    // the whole test and later cases do not run. The message tests for UsageError before reading
    // it, as std::get throws when the variant holds something else.
    ASSERT_NE(options, nullptr) << (std::holds_alternative<boxblur::UsageError>(result)
                                        ? std::get<boxblur::UsageError>(result).reason
                                        : "help");
    // Compares the whole value, so an option that disturbs an unrelated field fails as well.
    EXPECT_EQ(*options, c.expected);
  }
}

// A request for help or the version is honoured even where the line would otherwise be an error:
// the first case has no operands and the last lacks its output. It also beats a complete, valid
// command line.
TEST(ParseArguments, HelpAndVersionWinWherever) {
  EXPECT_TRUE(std::holds_alternative<boxblur::HelpRequest>(Parse({"--help"})));
  EXPECT_TRUE(std::holds_alternative<boxblur::HelpRequest>(Parse({"in.bmp", "out.jpg", "--help"})));
  EXPECT_TRUE(std::holds_alternative<boxblur::VersionRequest>(Parse({"in.bmp", "--version"})));
}

// The help names every option with an example, and the limits the parser and the tool hold.
TEST(HelpText, ShowsEveryOptionWithAnExampleAndTheLimits) {
  const std::string help(boxblur::HelpText());
  for (const char* option :
       {"--filter", "--alpha", "--radius", "--iterations", "--threads", "--format", "--quality",
        "--subsampling", "--progressive", "--background", "--lossless", "--no-autorotate", "--time",
        "--quiet", "--max-pixels"}) {
    // The program name and a space must stand directly before the option, so a bare mention in a
    // list does not count; the help has to show a command that starts with it.
    EXPECT_NE(help.find(std::string("boxblur ") + option), std::string::npos) << option;
  }
  // The limits are built from the constants themselves, so raising one without updating the help
  // fails here. The plain literals are wrapped in std::string because a braced list in a range-for
  // needs one common element type.
  for (const std::string& mentioned :
       {std::string("--help"), std::string("--version"), std::string("4  out of memory"),
        std::string("hard links"), "at most " + std::to_string(boxblur::kMaxIterations),
        "1 to " + std::to_string(boxblur::kMaxThreads), std::to_string(vcl::kMaxStreamFileSize),
        std::to_string(Gdiplus::kMaxImagePixels)}) {
    EXPECT_NE(help.find(mentioned), std::string::npos) << mentioned;
  }
}

struct BadCase {
  std::vector<std::string_view> arguments;
  // A piece of the reason, so that the message points at the culprit.
  std::string_view mentions;
};

TEST(ParseArguments, RejectsMalformedCommandLinesWithAReason) {
  // Numeric limits are probed one step outside: 2147483648 and -2147483649 for the radius, 0 and
  // 1025 for threads, 101 for iterations. Values are case-sensitive, so PNG, Weighted and White
  // fail although the extension in out.BMP is accepted. Conflicts must be found in either order,
  // as with --quality and --lossless, and against the final format: --progressive comes before
  // --format bmp, which overrides out.jpg.
  const BadCase cases[] = {
      {{"--radius", "2147483648", "in.bmp", "out.png"}, "'2147483648'"},
      {{"--radius", "-2147483649", "in.bmp", "out.png"}, "'-2147483649'"},
      {{"--radius", "1e3", "in.bmp", "out.png"}, "'1e3'"},
      {{"--radius", "0x10", "in.bmp", "out.png"}, "radius"},
      {{"--radius", " 5", "in.bmp", "out.png"}, "radius"},
      {{"--radius", "5 ", "in.bmp", "out.png"}, "radius"},
      {{"--radius", "", "in.bmp", "out.png"}, "radius"},
      {{"--radius", "-", "in.bmp", "out.png"}, "radius"},
      {{"--radius", "+-5", "in.bmp", "out.png"}, "radius"},
      {{"--iterations", "3.0", "in.bmp", "out.png"}, "iterations"},
      {{"--threads", "0", "in.bmp", "out.png"}, "thread"},
      {{"--threads", "1025", "in.bmp", "out.png"}, "thread"},
      {{"--threads", "-1", "in.bmp", "out.png"}, "thread"},
      {{"--max-pixels", "0", "in.bmp", "out.png"}, "use 1 to 134217728"},
      {{"--max-pixels", "134217729", "in.bmp", "out.png"}, "'134217729'"},
      {{"--max-pixels", "-1", "in.bmp", "out.png"}, "pixel limit"},
      {{"--max-pixels", "1k", "in.bmp", "out.png"}, "'1k'"},
      {{"--filter", "gaussian", "in.bmp", "out.png"}, "'gaussian'"},
      {{"--alpha", "premultiplied", "in.bmp", "out.png"}, "'premultiplied'"},
      {{"--alpha", "Weighted", "in.bmp", "out.png"}, "'Weighted'"},
      {{"--alpha=", "in.bmp", "out.png"}, "use straight or weighted"},
      {{"in.bmp", "out.png", "--alpha"}, "'--alpha' needs a value"},
      {{"in.bmp", "out.png", "--radius"}, "'--radius' needs a value"},
      {{"--frobnicate", "in.bmp", "out.png"}, "'--frobnicate'"},
      {{"-r", "5", "in.bmp", "out.png"}, "'-r'"},
      {{"--time=yes", "in.bmp", "out.png"}, "'--time'"},
      {{}, "missing INPUT"},
      {{"in.bmp"}, "missing OUTPUT"},
      {{"a.bmp", "b.png", "c.png"}, "'c.png'"},
      {{"in.bmp", "out.gif"}, "'out.gif'"},
      {{"in.bmp", "out"}, "'out'"},
      {{"in.bmp", "dir/.png"}, "'dir/.png'"},
      {{"--iterations", "101", "in.bmp", "out.png"}, "at most 100"},
      {{"--iterations", "2147483647", "in.bmp", "out.png"}, "'2147483647'"},
      {{"in.bmp", "-"}, "--format"},
      {{"--format", "gif", "in.bmp", "out.png"}, "'gif'"},
      {{"--format", "PNG", "in.bmp", "out.png"}, "'PNG'"},
      {{"--quiet=no", "in.bmp", "out.png"}, "'--quiet'"},
      {{"in.bmp", "out\n.gif"}, "$'out\\n.gif'"},
      {{"--quality", "0", "in.bmp", "out.jpg"}, "'0': use 1 to 100"},
      {{"--quality", "101", "in.bmp", "out.jpg"}, "'101'"},
      {{"--quality", "9x", "in.bmp", "out.jpg"}, "'9x'"},
      {{"in.bmp", "out.jpg", "--quality"}, "'--quality' needs a value"},
      {{"--subsampling", "411", "in.bmp", "out.jpg"}, "'411': use 444, 422 or 420"},
      {{"--progressive=yes", "in.bmp", "out.jpg"}, "'--progressive' takes no value"},
      {{"--background", "#12345", "in.bmp", "out.jpg"}, "'#12345'"},
      {{"--background", "#1234567", "in.bmp", "out.jpg"}, "'#1234567'"},
      {{"--background", "#12345g", "in.bmp", "out.jpg"}, "'#12345g'"},
      {{"--background", "White", "in.bmp", "out.jpg"}, "use #RRGGBB, black or white"},
      {{"--quality", "80", "in.bmp", "out.png"},
       "'--quality' applies to JPEG and WebP output only, not to PNG"},
      {{"--progressive", "--format", "bmp", "in.bmp", "out.jpg"},
       "'--progressive' applies to JPEG"},
      {{"--subsampling", "420", "in.bmp", "out.bgra"}, "not to raw BGRA"},
      {{"--background", "black", "in.bmp", "out.png"}, "'--background' applies to JPEG"},
      {{"--background", "black", "in.bmp", "out.webp"}, "applies to JPEG output only, not to WebP"},
      {{"--lossless", "in.bmp", "out.jpg"},
       "'--lossless' applies to WebP output only, not to JPEG"},
      {{"--lossless=1", "in.bmp", "out.webp"}, "'--lossless' takes no value"},
      {{"--quality", "80", "--lossless", "in.bmp", "out.webp"}, "with '--lossless'"},
      {{"--lossless", "--quality", "80", "in.bmp", "out.webp"}, "with '--lossless'"},
      {{"--subsampling", "444", "in.bmp", "out.webp"}, "'--subsampling' applies to JPEG"},
      {{"--quality", "50", "in.bmp", "out.tif"}, "not to TIFF"},
      {{"--no-autorotate=yes", "in.bmp", "out.tif"}, "'--no-autorotate' takes no value"},
  };
  for (const BadCase& c : cases) {
    std::string line;
    // Brackets make stray blanks visible in the trace: the value " 5" shows as [ 5].
    for (std::string_view argument : c.arguments) line += "[" + std::string(argument) + "] ";
    SCOPED_TRACE(line);
    const boxblur::ParseResult result = Parse(c.arguments);
    const auto* error = std::get_if<boxblur::UsageError>(&result);
    ASSERT_NE(error, nullptr);
    // Searches for the piece anywhere in the reason. An empty piece would be found in any text, so
    // a case must name something specific.
    EXPECT_NE(error->reason.find(c.mentions), std::string::npos) << error->reason;
  }
}

}  // namespace

// A name in a message is one line that sends the terminal no commands, and pastes back into a
// shell as the same bytes.
TEST(Quoted, EscapesWhatIsNoPrintableUtf8) {
  // Both columns are built from C strings, so a case with a NUL byte would be cut short there
  // unless given an explicit length.
  const struct {
    std::string_view text;
    // Plain quotes are expected when nothing needs escaping, and the $'...' form otherwise, where
    // valid characters still stay as they are: é before a 0x7f byte is kept and just the latter
    // becomes \x7f. An apostrophe or a backslash also forces that form. A doubled backslash here
    // is one character of output. The C1 case splits its literal because a C++ hex escape swallows
    // following hex digits, so 9b and 2 would merge. The last case holds code points bordering the
    // escaped ones, such as U+200D just before U+200E.
    std::string_view quoted;
  } cases[] = {
      {"plain.png", "'plain.png'"},
      {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x90\xa7.png",
       "'caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x90\xa7.png'"},
      {"it's", "$'it\\'s'"},
      {"back\\slash", "$'back\\\\slash'"},
      {"new\nline\ttab", "$'new\\nline\\ttab'"},
      {"\x1b[31mred", "$'\\x1b[31mred'"},
      {"stray\xff\xfe", "$'stray\\xff\\xfe'"},
      {"c1 \xc2\x9b"
       "2J",
       "$'c1 \\xc2\\x9b2J'"},
      {"overlong \xc0\xaf", "$'overlong \\xc0\\xaf'"},
      {"surrogate \xed\xa0\x80", "$'surrogate \\xed\\xa0\\x80'"},
      {"cut \xe6\x97", "$'cut \\xe6\\x97'"},
      {"\xc3\xa9 then \x7f", "$'\xc3\xa9 then \\x7f'"},
      // Bidirectional controls reorder what the terminal shows (with U+202E before "gnp.exe",
      // a name ends in "exe.png" on the screen), and U+2028 and U+2029 end a line where some
      // terminals look; their neighbours print as they are.
      {"rlo \xe2\x80\xae", "$'rlo \\xe2\\x80\\xae'"},
      {"lre \xe2\x80\xaa", "$'lre \\xe2\\x80\\xaa'"},
      {"lri \xe2\x81\xa6 pdi \xe2\x81\xa9", "$'lri \\xe2\\x81\\xa6 pdi \\xe2\\x81\\xa9'"},
      {"lrm \xe2\x80\x8e rlm \xe2\x80\x8f", "$'lrm \\xe2\\x80\\x8e rlm \\xe2\\x80\\x8f'"},
      {"alm \xd8\x9c", "$'alm \\xd8\\x9c'"},
      {"ls \xe2\x80\xa8 ps \xe2\x80\xa9", "$'ls \\xe2\\x80\\xa8 ps \\xe2\\x80\\xa9'"},
      {"\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b",
       "'\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b'"},
  };
  for (const auto& c : cases) EXPECT_EQ(boxblur::Quoted(c.text), c.quoted) << c.text;
}
