// The real program, run as a child process in a temporary folder: its outputs against the
// filters run here on the same decoded input, and its failures.
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/codecs/imaging_platform.h"
#include "app/image_files/decode_file.h"
#include "app/imaging/gp_image.h"
#include "app/imaging/scoped_lock.h"
#include "blur/box_blur.h"
#include "blur/running_sum_blur.h"
#include "tests/cli/run_program.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/exif_builder.h"
#include "tests/support/gif_builder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/png_builder.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/tiff_builder.h"
#include "tests/support/webp_builder.h"

namespace {

namespace fs = std::filesystem;
using Gdiplus::TGPBitmap;
using test_files::ProgramResult;
using test_files::TemporaryFolder;

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer by defining __SANITIZE_ADDRESS__. The tests that cap address
// space, threads or the main stack read this constant and skip themselves, since the sanitizer's
// own mappings and threads would break under those caps.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
// Clang answers through __has_feature instead. The call stands inside its own branch because a
// preprocessor without __has_feature could not parse it, not even in a condition guarded by
// defined().
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// Relative names in `arguments` resolve in the temporary folder, so a case can name its files as a
// user would. `unprivileged` runs the program as a user whom permission bits hold back; root would
// pass them.
ProgramResult Boxblur(const TemporaryFolder& folder, const std::vector<std::string>& arguments,
                      bool unprivileged = false) {
  return test_files::RunProgram(BOXBLUR_PROGRAM, arguments, {folder.Path(), unprivileged});
}

// Runs `script` in a shell, "$0" standing for the program, for what only a shell's
// redirections and pipes set up. The settings hold for the shell and all it starts.
ProgramResult InShell(const std::string& script, const test_files::RunSettings& settings) {
  // `sh -c script word` hands the word after the script to it as $0, so the program's path needs
  // no escaping inside the script text. The exit status seen is the shell's, which is that of the
  // last command in the script.
  return test_files::RunProgram("/bin/sh", {"-c", script, BOXBLUR_PROGRAM}, settings);
}

ProgramResult InShell(const TemporaryFolder& folder, const std::string& script) {
  return InShell(script, {folder.Path()});
}

// Decodes inside the test process, with the same decoders as the tool. A mistake shared by encoder
// and decoder would therefore go unseen here, which is why the tests also ask
// ReadWithIndependentReader where they can. The platform object is made at the first call and then
// stays until the process ends.
std::unique_ptr<TGPBitmap> DecodeFile(const fs::path& path) {
  static const Gdiplus::ImagingPlatform platform;
  return Gdiplus::DecodeFile(path.string());
}

// What the .bgra output must hold: the pixels as 32-bit ARGB, rows without slack.
std::vector<std::uint8_t> ArgbRows(TGPBitmap& image) {
  // Copies the image row by row through a read lock. In memory the bytes of a 32-bit ARGB pixel
  // run blue, green, red, alpha, which is why other helpers find alpha at index 3 of each group of
  // four.
  const auto width = static_cast<std::int32_t>(image.GetWidth());
  const auto height = static_cast<std::int32_t>(image.GetHeight());
  const Gdiplus::TScopedLock lock(&image, Gdiplus::LockAccess::Read);
  // The ASSERT macros return without a value and so cannot be used in a function that returns one.
  // ADD_FAILURE records the problem, and the empty vector then also fails the size check or
  // comparison in the caller.
  if (!lock.Held()) {
    ADD_FAILURE() << "cannot lock the image";
    return {};
  }
  std::vector<std::uint8_t> rows;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = lock.Row(static_cast<std::uint32_t>(y));
    // Takes width * 4 bytes of the row and leaves out any padding up to the stride. For an image
    // 23 pixels wide that is 92 bytes a row.
    rows.insert(rows.end(), row, row + static_cast<std::size_t>(width) * 4);
  }
  return rows;
}

// A small image with an odd width (row padding in the file) and alpha that varies, so that
// the alpha channel is blurred too.
void WriteTranslucentBmp(const fs::path& path) {
  // The picture is the same in every run, since its pixels depend on x and y alone. It is small,
  // 23 x 9 pixels or 828 bytes as .bgra, which several tests rely on when they compare lengths or
  // put the whole result into a FIFO.
  test_support::Picture picture = test_support::Picture::Filled(23, 9, 0);
  for (std::int32_t y = 0; y < picture.height; ++y) {
    for (std::int32_t x = 0; x < picture.width; ++x) {
      // Both products are computed in unsigned arithmetic, where wrapping past 2^32 is defined.
      // The y + 1 keeps the first pixel from hashing to zero: at (0, 0) the seed is 0 ^ 40503 =
      // 40503.
      const auto seed = static_cast<std::uint32_t>(x * 2654435761u ^ (y + 1) * 40503u);
      picture.Set(x, y, seed * 2246822519u);
    }
  }
  // Bit fields with a V5 header give the file room for an alpha mask, so the decoder reports
  // PixelFormat32bppARGB. WritesTheFiltersResultAsBgraAndPng asserts that format before it relies
  // on the alpha.
  test_files::WriteFile(
      path, test_support::BuildBmp(picture, {.bitCount = 32,
                                             .compression = test_support::BmpCompression::Bitfields,
                                             .header = test_support::BmpHeader::V5})
                .bytes);
}

// ImageMagick, a reader that owes nothing to this program's decoders.
const std::string kIndependentReader = fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "";

// `options` go between the file and the output, say "-auto-orient".
std::vector<std::uint8_t> ReadWithIndependentReader(const fs::path& image,
                                                    const std::string& options = "") {
  // "rgba:-" makes ImageMagick write bare red, green, blue, alpha bytes to standard output,
  // without a header or row padding. The quotes keep spaces in the path together when popen hands
  // the line to a shell.
  const std::string command =
      kIndependentReader + " '" + image.string() + "' " + options + " rgba:-";
  FILE* pipe = ::popen(command.c_str(), "r");
  // An empty result stands for failure. The callers compare it with pixels they expect, so a
  // reader that does not run shows up as a mismatch rather than as a pass.
  if (pipe == nullptr) return {};
  std::vector<std::uint8_t> pixels;
  char buffer[65536];
  // The count from fread decides how much is taken, because image bytes may be zero and the buffer
  // is no string. Zero ends the loop, both at the end of the output and on an error.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    pixels.insert(pixels.end(), buffer, buffer + got);
  }
  ::pclose(pipe);
  return pixels;
}

// Swaps the first and third byte of each group of four in its own copy of the vector. The swap
// undoes itself, so the JPEG test uses the same function to turn the independent reader's RGBA
// into BGRA. The bound i + 3 < size leaves an incomplete last group alone.
std::vector<std::uint8_t> RgbaFromBgra(std::vector<std::uint8_t> pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

// One way of calling the tool together with the library call that must give the same pixels.
// `options` and `reference` state the same parameters twice, so a change to one needs the same
// change in the other.
struct FilterCase {
  const char* name;
  std::vector<std::string> options;
  std::function<std::unique_ptr<TGPBitmap>(const TGPBitmap&)> reference;
};

// The "defaults" row pins what the tool does without options: the running-sum filter, radius 5,
// one iteration. A row's --threads count is not passed to its reference, so those rows also show
// that the result does not depend on it. The rows with INT32_MAX and INT32_MIN show that the tool
// hands the extreme radii through unchanged. "--alpha weighted" and "--alpha=weighted" cover both
// ways of giving an option its value.
const FilterCase kFilterCases[] = {
    {"defaults", {}, [](const TGPBitmap& s) { return blur::RunningSumBlur(s, 5, 1); }},
    {"running-sum twice on three threads",
     {"--filter", "running-sum", "--radius", "3", "--iterations", "2", "--threads", "3"},
     [](const TGPBitmap& s) { return blur::RunningSumBlur(s, 3, 2); }},
    {"three-pass on two threads",
     {"--filter", "three-pass", "--radius", "4", "--threads", "2"},
     [](const TGPBitmap& s) { return blur::BoxBlur(s, 4); }},
    {"running-sum, largest radius",
     {"--radius", "2147483647"},
     [](const TGPBitmap& s) { return blur::RunningSumBlur(s, INT32_MAX, 1); }},
    {"three-pass, largest radius",
     {"--filter", "three-pass", "--radius", "2147483647"},
     [](const TGPBitmap& s) { return blur::BoxBlur(s, INT32_MAX); }},
    {"running-sum, smallest radius and iterations",
     {"--radius", "-2147483648", "--iterations", "-2147483648"},
     [](const TGPBitmap& s) { return blur::RunningSumBlur(s, INT32_MIN, INT32_MIN); }},
    {"running-sum weighted by alpha, twice",
     {"--alpha", "weighted", "--radius", "3", "--iterations", "2"},
     [](const TGPBitmap& s) {
       return blur::RunningSumBlur(s, 3, 2, 1, blur::AlphaMode::kWeighted);
     }},
    {"three-pass weighted by alpha on four threads",
     {"--filter", "three-pass", "--alpha=weighted", "--radius", "4", "--threads", "4"},
     [](const TGPBitmap& s) { return blur::BoxBlur(s, 4, 1, blur::AlphaMode::kWeighted); }},
    {"three-pass, smallest radius",
     {"--filter", "three-pass", "--radius", "-2147483648"},
     [](const TGPBitmap& s) { return blur::BoxBlur(s, INT32_MIN); }},
};

// Two inputs, nine filter cases and three output formats make 54 runs of the program. The output
// names stay the same throughout, so from the second case on each run also replaces an earlier
// result.
TEST(Boxblur, WritesTheFiltersResultAsBgraAndPng) {
  TemporaryFolder folder;
  fs::copy_file(SAMPLE_IMAGE, folder / "PenguinsB.bmp");
  WriteTranslucentBmp(folder / "translucent.bmp");

  const struct {
    const char* name;
    bool hasAlpha;
  } inputs[] = {{"PenguinsB.bmp", false}, {"translucent.bmp", true}};
  for (const auto& [input, hasAlpha] : inputs) {
    const std::unique_ptr<TGPBitmap> source = DecodeFile(folder / input);
    // Makes sure that the pair of inputs really covers both pixel formats. If the translucent file
    // were read as opaque, the comparisons below could pass without alpha having been blurred at
    // all.
    ASSERT_EQ(source->GetPixelFormat() == Gdiplus::PixelFormat32bppARGB, hasAlpha) << input;
    for (const FilterCase& c : kFilterCases) {
      SCOPED_TRACE(std::string(input) + ", " + c.name);
      const std::vector<std::uint8_t> expected = ArgbRows(*c.reference(*source));
      // Guards the comparisons that follow: four bytes a pixel and no slack, so 23 x 9 gives 828.
      // If ArgbRows failed and returned nothing, the case stops here.
      ASSERT_EQ(expected.size(), std::size_t{source->GetWidth()} * source->GetHeight() * 4);

      for (const char* output : {"out.bgra", "out.png", "out.bmp"}) {
        std::vector<std::string> arguments = c.options;
        // The operands follow the options, input first and output second. The extension of the
        // output picks its format, since no case here passes --format.
        arguments.insert(arguments.end(), {input, output});
        const ProgramResult result = Boxblur(folder, arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, "");
      }
      // Compared as booleans, so that a mismatch prints the short message instead of byte values.
      // The .bgra file has no header and must equal the expected bytes from start to end, while
      // the other two outputs are decoded first.
      EXPECT_TRUE(test_files::ReadFile(folder / "out.bgra") == expected) << "bgra differs";
      EXPECT_TRUE(ArgbRows(*DecodeFile(folder / "out.png")) == expected) << "png differs";
      // The check after this one reads offset 28, the low byte of the BMP's bits per pixel. It
      // lies 14 bytes of file header plus 14 bytes into the info header: 4 of header size, 4 of
      // width, 4 of height and 2 of planes.
      EXPECT_TRUE(ArgbRows(*DecodeFile(folder / "out.bmp")) == expected) << "bmp differs";
      // 24-bit rows for an opaque result, 32-bit with an alpha mask for a translucent one.
      EXPECT_EQ(test_files::ReadFile(folder / "out.bmp").at(28), hasAlpha ? 32 : 24);
      if (!kIndependentReader.empty()) {
        EXPECT_TRUE(ReadWithIndependentReader(folder / "out.bmp") == RgbaFromBgra(expected))
            << "another reader sees other pixels in the bmp";
      }
    }
  }
  // Only the inputs and the finished outputs: no temporary file is left behind.
  EXPECT_EQ(test_files::FolderEntries(folder.Path()),
            (std::vector<std::string>{"PenguinsB.bmp", "out.bgra", "out.bmp", "out.png",
                                      "translucent.bmp"}));
}

// The largest and the mean difference of the colour channels of two ARGB pixel rows.
std::pair<int, double> ColourDifference(const std::vector<std::uint8_t>& a,
                                        const std::vector<std::uint8_t>& b) {
  // Only an expectation, so the function goes on after a mismatch. The loop below therefore runs
  // to the shorter of the two sizes and cannot read past the end of either vector.
  EXPECT_EQ(a.size(), b.size());
  int largest = 0;
  std::uint64_t total = 0;
  const std::size_t size = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < size; ++i) {
    // Index 3 of each pixel is alpha, which is not a colour and would pull the mean down wherever
    // both images are opaque.
    if (i % 4 == 3) continue;
    // The bytes are widened before the subtraction so that the difference can go below zero: 10
    // and 250 give -240 and then 240.
    const int difference = std::abs(int{a[i]} - int{b[i]});
    largest = std::max(largest, difference);
    total += static_cast<std::uint64_t>(difference);
  }
  // Three of every four bytes were counted, so 8 bytes divide by 6. With nothing to compare the
  // mean is 256, more than any real one (at most 255), so that empty input fails the callers'
  // limits instead of passing with a difference of zero.
  return {largest,
          size == 0 ? 256.0 : static_cast<double>(total) / static_cast<double>(size * 3 / 4)};
}

// JPEG loses a little: the tool's file reads back, here and in an independent reader, close
// to the filter's result, laid over the background where the image is translucent.
TEST(Boxblur, WritesJpegCloseToTheFiltersResult) {
  TemporaryFolder folder;
  fs::copy_file(SAMPLE_IMAGE, folder / "PenguinsB.bmp");
  WriteTranslucentBmp(folder / "translucent.bmp");
  const struct {
    const char* input;
    std::vector<std::string> options;
    std::uint32_t background;  // 0xRRGGBB, under translucent inputs
  } cases[] = {
      {"PenguinsB.bmp", {"--quality", "95", "--subsampling", "444"}, 0},
      {"PenguinsB.bmp", {"--progressive"}, 0},
      {"translucent.bmp",
       {"--quality", "95", "--subsampling", "444", "--background", "#336699"},
       0x336699},
  };
  // `expected` starts as the filter's BGRA result and is laid over the background in place,
  // because a JPEG has no alpha to keep. For the opaque input alpha is 255 throughout, so the
  // background drops out of the sum and its value of 0 does not matter.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.options.front());
    std::vector<std::uint8_t> expected =
        ArgbRows(*blur::RunningSumBlur(*DecodeFile(folder / c.input), 5, 1));
    for (std::size_t i = 0; i < expected.size(); i += 4) {
      const int alpha = expected[i + 3];
      for (int channel = 0; channel < 3; ++channel) {
        // The colour is written 0xRRGGBB while the pixels run blue, green, red, so channel 0 takes
        // the lowest byte. For 0x336699 the channels 0, 1 and 2 get 0x99, 0x66 and 0x33.
        const int back = static_cast<int>((c.background >> (8 * channel)) & 0xFF);
        // Adding 127 before the division by 255 rounds to the nearest value. A channel of 200 at
        // alpha 128 over a background of 102 gives (25600 + 12954 + 127) / 255 = 151, where the
        // exact value is about 151.2.
        expected[i + channel] = static_cast<std::uint8_t>(
            (expected[i + channel] * alpha + back * (255 - alpha) + 127) / 255);
      }
      expected[i + 3] = 0xFF;
    }
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {c.input, "out.jpg"});
    const ProgramResult result = Boxblur(folder, arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto [largest, mean] =
        ColourDifference(ArgbRows(*DecodeFile(folder / "out.jpg")), expected);
    // The two limits catch different errors. One pixel at a hard edge may be off by up to 24, but
    // a shift of the whole picture by 2, which the first limit would let pass, exceeds the allowed
    // mean of 1.5.
    EXPECT_LE(largest, 24);
    EXPECT_LE(mean, 1.5);
    if (!kIndependentReader.empty()) {
      // Repeats the comparison on pixels that the tool's own JPEG decoder has not touched, so an
      // encoder and a decoder that err in the same way cannot cancel each other out. The swap
      // brings the reader's RGBA into the order of `expected`.
      const auto [otherLargest, otherMean] =
          ColourDifference(RgbaFromBgra(ReadWithIndependentReader(folder / "out.jpg")), expected);
      EXPECT_LE(otherLargest, 24);
      EXPECT_LE(otherMean, 1.5);
    }
  }
}

// Lossless WebP holds the filter's result exactly, alpha too, for this reader and an
// independent one; lossy WebP comes close and keeps alpha exactly.
TEST(Boxblur, WritesWebpLosslessExactlyAndLossyClose) {
  TemporaryFolder folder;
  fs::copy_file(SAMPLE_IMAGE, folder / "PenguinsB.bmp");
  WriteTranslucentBmp(folder / "translucent.bmp");
  for (const char* input : {"PenguinsB.bmp", "translucent.bmp"}) {
    SCOPED_TRACE(input);
    const std::vector<std::uint8_t> expected =
        ArgbRows(*blur::RunningSumBlur(*DecodeFile(folder / input), 5, 1));
    // The lossless run must reproduce each byte, including the colours of pixels that are partly
    // or wholly transparent.
    const ProgramResult lossless = Boxblur(folder, {"--lossless", input, "exact.webp"});
    ASSERT_EQ(lossless.exitStatus, 0) << lossless.err;
    EXPECT_EQ(lossless.err, "");
    EXPECT_TRUE(ArgbRows(*DecodeFile(folder / "exact.webp")) == expected);
    if (!kIndependentReader.empty()) {
      EXPECT_TRUE(ReadWithIndependentReader(folder / "exact.webp") == RgbaFromBgra(expected))
          << "another reader sees other pixels in the lossless WebP";
    }

    const ProgramResult lossy = Boxblur(folder, {"--quality", "95", input, "close.webp"});
    ASSERT_EQ(lossy.exitStatus, 0) << lossy.err;
    const std::vector<std::uint8_t> got = ArgbRows(*DecodeFile(folder / "close.webp"));
    // The loop below indexes `expected` by the size of `got`, so the sizes must agree before it
    // runs.
    ASSERT_EQ(got.size(), expected.size());
    // Gathers the result in one flag, so that a lost alpha channel gives a single failure and not
    // one for each pixel. The loop starts at 3 and steps by 4 to visit the alpha bytes alone.
    bool alphaKept = true;
    for (std::size_t i = 3; i < got.size(); i += 4) alphaKept = alphaKept && got[i] == expected[i];
    EXPECT_TRUE(alphaKept);
    // The colour limits hold for the opaque picture only. For the translucent one this lossy run
    // checks alpha and nothing else.
    if (std::string(input) == "PenguinsB.bmp") {
      const auto [largest, mean] = ColourDifference(got, expected);
      EXPECT_LE(largest, 32);
      EXPECT_LE(mean, 2.0);
    }
  }
}

// Every TIFF form the decoder takes reads as an independent reader reads it, and the tool's
// own TIFF holds the filter's result exactly, for both readers.
TEST(Boxblur, ReadsTiffAsAnIndependentReaderDoesAndWritesItExactly) {
  // Both halves of the test compare with the other reader, so without it the whole test is
  // skipped, the check of the tool's own TIFF included.
  if (kIndependentReader.empty()) GTEST_SKIP() << "no independent reader";
  TemporaryFolder folder;
  test_support::Picture picture = test_support::Picture::Filled(37, 19, 0);
  for (std::int32_t y = 0; y < picture.height; ++y) {
    for (std::int32_t x = 0; x < picture.width; ++x) {
      // Red takes the four values 0, 80, 160, 240 and green the three values 0, 100, 200, with
      // blue fixed. That makes 12 colours, few enough for the palette form. Alpha changes from
      // pixel to pixel and wraps: at (36, 1) the sum is 252 + 3 + 1 = 256, which gives 0.
      picture.Set(x, y,
                  static_cast<std::uint32_t>(x * 7 + y * 3 + 1) % 256 << 24 |
                      static_cast<std::uint32_t>(x % 4 * 80) << 16 |
                      static_cast<std::uint32_t>(y % 3 * 100) << 8 | 0x40);
    }
  }
  using test_support::TiffLayout;
  // The forms combine colour layout, compression, predictor and strips or tiles, so that different
  // reading paths are taken. In TIFF, compression 5 is LZW, 8 is deflate, and predictor 2 stores
  // each sample as the difference from its left neighbour. The rows named for tiles set
  // rowsPerStrip to 0. An option that a row leaves out keeps the builder's default.
  const struct {
    const char* name;
    test_support::TiffOptions options;
  } forms[] = {
      {"grey", {.layout = TiffLayout::Grey}},
      {"grey, white at 0, LZW", {.layout = TiffLayout::GreyWhiteZero, .compression = 5}},
      {"grey and alpha, deflate tiles",
       {.layout = TiffLayout::GreyAlpha, .compression = 8, .rowsPerStrip = 0}},
      {"RGB, LZW with predictor", {.compression = 5, .predictor = 2}},
      {"RGBA, deflate with predictor, BigTIFF",
       {.layout = TiffLayout::Rgba, .compression = 8, .predictor = 2, .bigTiff = true}},
      {"RGBA tiles", {.layout = TiffLayout::Rgba, .rowsPerStrip = 0}},
      {"palette", {.layout = TiffLayout::Palette, .compression = 8}},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    test_files::WriteFile(folder / "in.tif", test_support::BuildTiff(picture, form.options));
    // A radius of 0 leaves the pixels as they were decoded, so out.bgra shows what the TIFF
    // decoder read, free of any blur. The other tests that pass --radius 0 use it in the same way.
    const ProgramResult result = Boxblur(folder, {"--radius", "0", "in.tif", "out.bgra"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(ReadWithIndependentReader(folder / "in.tif") ==
                RgbaFromBgra(test_files::ReadFile(folder / "out.bgra")));
  }

  WriteTranslucentBmp(folder / "translucent.bmp");
  fs::copy_file(SAMPLE_IMAGE, folder / "PenguinsB.bmp");
  // The second half turns to writing. The tool's TIFF has to carry the opaque and the translucent
  // result without loss, once for this program's decoder and once for the other reader.
  for (const char* input : {"PenguinsB.bmp", "translucent.bmp"}) {
    SCOPED_TRACE(input);
    const std::vector<std::uint8_t> expected =
        ArgbRows(*blur::RunningSumBlur(*DecodeFile(folder / input), 5, 1));
    const ProgramResult result = Boxblur(folder, {input, "out.tiff"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ArgbRows(*DecodeFile(folder / "out.tiff")) == expected);
    EXPECT_TRUE(ReadWithIndependentReader(folder / "out.tiff") == RgbaFromBgra(expected));
  }
}

// Each of the eight orientations, given by a TIFF tag, a PNG eXIf chunk and a WebP EXIF
// chunk, turns the image as an independent reader's auto-orientation does; a JPEG's APP1
// segment does too, and --no-autorotate keeps the stored rows.
TEST(Boxblur, TurnsImagesAsTheirExifOrientationSaysUnlessAskedNotTo) {
  TemporaryFolder folder;
  // The same 5 x 3 pixels are built twice, as a Picture for TIFF and WebP and as samples for PNG,
  // so that one expected result serves all three formats.
  test_support::Picture picture = test_support::Picture::Filled(5, 3, 0);
  test_support::PngImage png{
      .width = 5, .height = 3, .colourType = test_support::kPngRgb, .samples = {}};
  for (std::int32_t y = 0; y < 3; ++y) {
    for (std::int32_t x = 0; x < 5; ++x) {
      // Red counts the column in steps of 40 and green the row in steps of 80, so no two pixels
      // are alike. A wrong flip or turn therefore moves at least one pixel and shows in the bytes.
      const auto r = static_cast<std::uint16_t>(40 * x), g = static_cast<std::uint16_t>(80 * y);
      picture.Set(x, y, 0xFF000000u | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | 0x11);
      png.samples.insert(png.samples.end(), {r, g, 0x11});
    }
  }
  // Uses expectations and not assertions because it returns a value. It reads out.bgra whatever
  // output the arguments name, so the JPEG run below, which writes out.png, ignores what it
  // returns.
  const auto run = [&](const std::vector<std::string>& arguments) {
    const ProgramResult result = Boxblur(folder, arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return test_files::ReadFile(folder / "out.bgra");
  };
  // Holds the rows as the file stores them. It is filled in the pass for orientation 1, which
  // leaves the image as it is, and the later passes need it, so the loop has to start at 1.
  std::vector<std::uint8_t> stored;
  for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::vector<std::uint8_t> exif = test_support::ExifOrientationBlock(orientation, true);
    test_files::WriteFile(folder / "in.tif",
                          test_support::BuildTiff(picture, {.orientation = orientation}));
    test_files::WriteFile(folder / "in.png", test_support::BuildPng(png, {{"eXIf", exif}}));
    test_files::WriteFile(
        folder / "in.webp",
        test_support::WithWebpExif(test_support::BuildWebp(picture, {.lossless = true}), exif));
    std::vector<std::uint8_t> jpeg = test_support::BuildJpeg(48, 16);
    test_support::InsertJpegExif(jpeg, exif);
    test_files::WriteFile(folder / "in.jpg", jpeg);

    // The TIFF result is the yardstick for this orientation. It is checked against the independent
    // reader where there is one, and the PNG and WebP results are then compared with it.
    const std::vector<std::uint8_t> shown = run({"--radius", "0", "in.tif", "out.bgra"});
    if (!kIndependentReader.empty()) {
      EXPECT_TRUE(RgbaFromBgra(shown) ==
                  ReadWithIndependentReader(folder / "in.tif", "-auto-orient"));
    }
    EXPECT_TRUE(run({"--radius", "0", "in.png", "out.bgra"}) == shown);
    EXPECT_TRUE(run({"--radius", "0", "in.webp", "out.bgra"}) == shown);
    if (orientation == 1) stored = shown;
    // Orientation 1 must change nothing and each of 2 to 8 must change something. The comparison
    // is about content, since a .bgra file has no header: 5 x 3 and 3 x 5 pixels both take 60
    // bytes.
    EXPECT_EQ(shown == stored, orientation == 1);
    for (const char* input : {"in.tif", "in.png", "in.webp"}) {
      EXPECT_TRUE(run({"--no-autorotate", "--radius", "0", input, "out.bgra"}) == stored) << input;
    }
    // JPEG loses some precision, so its pixels are not compared with `shown`. Its shape is what
    // counts here: orientations 5 to 8 exchange the sides, and a 48 x 16 image comes out 16 wide.
    run({"in.jpg", "out.png"});
    const std::unique_ptr<TGPBitmap> turned = DecodeFile(folder / "out.png");
    EXPECT_EQ(turned->GetWidth(), orientation >= 5 ? 16u : 48u);
  }
}

TEST(Boxblur, TimePrintsTheThreePhasesOnStandardError) {
  TemporaryFolder folder;
  fs::copy_file(SAMPLE_IMAGE, folder / "PenguinsB.bmp");
  const ProgramResult result = Boxblur(folder, {"--time", "PenguinsB.bmp", "out.png"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // The start value of -1 lets the last check notice a number that was not read, since a real
  // duration is at least 0.
  double decodeMs = -1, blurMs = -1, encodeMs = -1;
  int length = 0;
  EXPECT_EQ(
      std::sscanf(result.err.c_str(), "boxblur: decode %lf ms, blur %lf ms, encode %lf ms\n%n",
                  &decodeMs, &blurMs, &encodeMs, &length),
      3)
      << result.err;
  // %n stores how many characters were consumed and does not count as a conversion, hence the 3
  // above. If the text after the last number differs, `length` stays 0 and fails here, and
  // anything printed after the line makes the sizes differ.
  EXPECT_EQ(static_cast<std::size_t>(length), result.err.size()) << result.err;
  EXPECT_GE(std::min({decodeMs, blurMs, encodeMs}), 0.0);
}

TEST(Boxblur, HelpAndVersionGoToStandardOutput) {
  TemporaryFolder folder;
  const ProgramResult help = Boxblur(folder, {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  // rfind with position 0 can match at the very start only, so this tests the beginning of the
  // text without searching the rest.
  EXPECT_EQ(help.out.rfind("Usage: boxblur", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const ProgramResult version = Boxblur(folder, {"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out.rfind("boxblur ", 0), 0u) << version.out;
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);
}

TEST(Boxblur, HelpOrVersionThatCannotBeWrittenIsAnOutputFailure) {
  TemporaryFolder folder;
  // /dev/full accepts being opened and fails each write with ENOSPC. ">&-" starts the tool with
  // standard output closed, so that writing gives EBADF. Help text that could not be delivered has
  // to end with status 3, as for a failed image output.
  const struct {
    std::string script;
    int error;
  } cases[] = {
      {"\"$0\" --help > /dev/full", ENOSPC},
      {"\"$0\" --version > /dev/full", ENOSPC},
      {"\"$0\" --help >&-", EBADF},
      {"\"$0\" --version >&-", EBADF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const ProgramResult run = InShell(folder, c.script);
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(run.err, "boxblur: cannot write standard output: " +
                           std::system_category().message(c.error) + "\n");
  }
  // The reader of the pipe has gone before the tool writes. An ordinary exit with status 3 and a
  // message shows that the tool is not simply ended by SIGPIPE, the default result of such a
  // write.
  test_files::RunSettings readerGone{folder.Path()};
  readerGone.outputReaderGone = true;
  const ProgramResult run = test_files::RunProgram(BOXBLUR_PROGRAM, {"--help"}, readerGone);
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(run.err, "boxblur: cannot write standard output: Broken pipe\n");
}

// Every file under `folder` with its contents, to show that a failed run changed nothing.
std::map<std::string, std::vector<std::uint8_t>> Snapshot(const fs::path& folder) {
  // Keys are paths relative to `folder`, so directories and links are recorded by name as well. A
  // file that a failed run added, removed or rewrote makes the two maps differ.
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).string();
    // The link test comes first because is_regular_file follows links. Links, directories and
    // devices are entered with empty contents and are not opened, so a link to /dev/full or a loop
    // of links does no harm here.
    files[name] = !entry.is_symlink() && entry.is_regular_file()
                      ? test_files::ReadFile(entry.path())
                      : std::vector<std::uint8_t>{};
  }
  return files;
}

using Arguments = std::vector<std::string>;
// Makes the files a case needs in the folder and returns the arguments to run with.
using Prepare = std::function<Arguments(const fs::path& folder)>;

// The line a failure prints on standard error: all of it, or how it starts when the rest is
// the decoder's or the parser's own wording.
struct ExpectedLine {
  // With `whole` set, this is all of standard error, including the newline at its end.
  std::string text;
  // When false, `text` is only the beginning, and CheckFailure asks for more text after it, on the
  // same line.
  bool whole = true;
};
using Expect = std::function<ExpectedLine(const fs::path& folder)>;

// For cases that need no files beyond those that CheckFailure puts in the folder.
Prepare Just(Arguments arguments) {
  return [arguments](const fs::path&) { return arguments; };
}

// The bytes are stored in the returned function, since the table that holds it outlives the call.
// The output named is existing.png, so that a failed decode also has to leave an earlier result as
// it was.
Prepare WithInput(std::vector<std::uint8_t> bytes) {
  return [bytes](const fs::path& folder) {
    test_files::WriteFile(folder / "hostile.bmp", bytes);
    return Arguments{"hostile.bmp", "existing.png"};
  };
}

// Starts from a valid 4 x 3 BMP and lets `corrupt` damage it, so that each case differs from a
// good file in one respect. The damage is done once, while the table is being built. What the case
// keeps is the finished bytes.
Prepare WithBmp(const std::function<void(test_support::BmpFile&)>& corrupt) {
  test_support::BmpFile file =
      test_support::BuildBmp(test_support::Picture::Filled(4, 3, 0xFF336699), {});
  corrupt(file);
  return WithInput(file.bytes);
}

// Wraps a fixed text as an Expect. The folder argument is there for the common signature and is
// not used.
Expect Exactly(std::string line) {
  return [line](const fs::path&) { return ExpectedLine{line}; };
}

Expect StartingWith(std::string start) {
  return [start](const fs::path&) { return ExpectedLine{start, false}; };
}

// Builds the common form of a system error, such as "boxblur: cannot open 'absent.bmp': No such
// file or directory". The name arrives already quoted because the tool writes a name that holds a
// newline as $'...' and not between plain quotes.
Expect SystemFailure(const std::string& doing, const std::string& quotedName, int error) {
  return Exactly("boxblur: " + doing + " " + quotedName + ": " +
                 std::system_category().message(error) + "\n");
}

Expect OpenFailure(const std::string& name, int error) {
  return SystemFailure("cannot open", "'" + name + "'", error);
}

// Used for every way in which the output file can fail, so the wording expected is the same
// whether the tool stops at making, writing or replacing the file.
Expect OutputFailure(const std::string& name, int error) {
  return SystemFailure("cannot write", "'" + name + "'", error);
}

std::vector<std::uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

// A BMP of `side` x `side` pixels in one colour, run-length encoded: a megabyte that decodes
// to hundreds.
std::vector<std::uint8_t> HugeRunLengthBmp(std::int32_t side) {
  // A row is a chain of pairs, run length and colour index, and one run covers at most 255 pixels.
  // For a side of 12000 that is 47 full runs (11985 pixels) and one of 15, so 96 bytes, with the
  // end-of-line mark 98. All the rows are alike, about 1.2 MB in total, for 144,000,000 pixels.
  std::vector<std::uint8_t> row;
  for (std::int32_t left = side; left > 0; left -= 255) {
    row.insert(row.end(), {static_cast<std::uint8_t>(std::min(left, 255)), 0});
  }
  row.insert(row.end(), {0, 0});  // end of line
  std::vector<std::uint8_t> pixels;
  for (std::int32_t y = 0; y < side; ++y) pixels.insert(pixels.end(), row.begin(), row.end());
  pixels.insert(pixels.end(), {0, 1});  // end of bitmap
  // The pixel data start after 14 bytes of file header, 40 of info header and 4 for the single
  // palette entry, at offset 58.
  const std::uint32_t offset = 14 + 40 + 4;
  std::vector<std::uint8_t> file;
  // Appends the lowest `bytes` bytes of the value, lowest first, as BMP stores its numbers:
  // put(40, 4) adds 40, 0, 0, 0.
  const auto put = [&file](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  file.insert(file.end(), {'B', 'M'});
  put(offset + static_cast<std::uint32_t>(pixels.size()), 4);
  put(0, 4);
  put(offset, 4);
  put(40, 4);
  put(static_cast<std::uint32_t>(side), 4);
  put(static_cast<std::uint32_t>(side), 4);
  put(1, 2);  // planes
  put(8, 2);  // bits per pixel
  put(1, 4);  // BI_RLE8
  put(static_cast<std::uint32_t>(pixels.size()), 4);
  put(0, 4);
  put(0, 4);
  // Declaring one colour keeps the palette at one entry. With 0 here an 8-bit BMP would mean 256
  // entries, and the pixel offset worked out above would no longer fit.
  put(1, 4);  // colours used
  put(0, 4);
  // Stored lowest byte first, this gives blue 0x10, green 0x20, red 0x30 and a reserved 0.
  put(0x00302010, 4);  // the one palette entry
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

// One run that must fail: CheckFailure calls `prepare`, runs the tool under the limits given and
// compares the exit status, the line on standard error and the folder with what is stated here.
struct FailureCase {
  const char* name;
  // The folder already holds a readable PenguinsB.bmp and an earlier result existing.png.
  Prepare prepare;
  // 1 for a wrong command line, 2 for an input that cannot be read or decoded, 3 for an output
  // that cannot be encoded or written. Lack of memory has 4 and is tested on its own.
  int exitStatus;
  Expect expect;
  // Set where permission bits cause the failure. Those rows run in a test of their own, which is
  // skipped where no unprivileged user can be used.
  bool unprivileged = false;
  // In bytes. Writing past it fails with EFBIG, so 4096 stops an output part of the way through.
  std::uint64_t fileSizeLimit = 0;
  bool outputReaderGone = false;
};

// The decoder's reason is its own; the line must name the file and give one.
const Expect kUndecodable = StartingWith("boxblur: cannot decode 'hostile.bmp': ");

// Initialised when the program starts, in the order of definition within this source. The table
// copies kUndecodable, so that constant has to stay above it. The last three fields of a row may
// be left out and are then false, 0 and false.
const FailureCase kFailureCases[] = {
    {"missing input", Just({"absent.bmp", "existing.png"}), 2, OpenFailure("absent.bmp", ENOENT)},
    {"input is a directory",
     [](const fs::path& folder) {
       // A directory can be opened for reading; it is the read that fails with EISDIR. That is why
       // this row expects "cannot read" and the neighbouring ones "cannot open".
       fs::create_directory(folder / "folder.bmp");
       return Arguments{"folder.bmp", "existing.png"};
     },
     2, SystemFailure("cannot read", "'folder.bmp'", EISDIR)},
    {"input name holding a newline, quoted onto one line", Just({"new\nline.bmp", "existing.png"}),
     2, SystemFailure("cannot open", "$'new\\nline.bmp'", ENOENT)},
    {"input is a dangling symbolic link",
     [](const fs::path& folder) {
       // The link exists but its target does not. The message has to name link.bmp, as given on
       // the command line, and not the missing target.
       fs::create_symlink(folder / "gone.bmp", folder / "link.bmp");
       return Arguments{"link.bmp", "existing.png"};
     },
     2, OpenFailure("link.bmp", ENOENT)},
    {"input without read permission",
     [](const fs::path& folder) {
       // The copy loses all its permission bits, which stops an ordinary user with EACCES but
       // would not stop root, hence the unprivileged run.
       fs::copy_file(folder / "PenguinsB.bmp", folder / "locked.bmp");
       fs::permissions(folder / "locked.bmp", fs::perms::none);
       return Arguments{"locked.bmp", "existing.png"};
     },
     2, OpenFailure("locked.bmp", EACCES), true},
    {"empty input", WithInput({}), 2, kUndecodable},
    {"one byte", WithInput({'B'}), 2, kUndecodable},
    {"text", WithInput(Text("PenguinsB.bmp is not here, sorry\n")), 2, kUndecodable},
    {"PNG signature, then garbage",
     WithInput({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3, 4, 5, 6, 7, 8}), 2,
     kUndecodable},
    {"BMP cut inside its header", WithBmp([](auto& f) { f.Truncate(30); }), 2, kUndecodable},
    {"BMP cut inside its pixels", WithBmp([](auto& f) { f.Truncate(f.Size() - 5); }), 2,
     kUndecodable},
    {"BMP of zero width", WithBmp([](auto& f) { f.SetWidth(0); }), 2, kUndecodable},
    {"BMP of negative width", WithBmp([](auto& f) { f.SetWidth(-4); }), 2, kUndecodable},
    {"BMP of width 2^31 - 1", WithBmp([](auto& f) { f.SetWidth(INT32_MAX); }), 2, kUndecodable},
    {"BMP claiming 100000 x 100000", WithBmp([](auto& f) {
       // 100000 x 100000 is 10,000,000,000 pixels, more than 32 bits hold: cut to 32 bits it would
       // read as 1,410,065,408. The claim has to be refused although the file itself is tiny.
       f.SetWidth(100000);
       f.SetHeight(100000);
     }),
     2, kUndecodable},
    {"BMP over the pixel limit is no lack of memory", WithInput(HugeRunLengthBmp(12000)), 2,
     StartingWith("boxblur: cannot decode 'hostile.bmp': image of 12000 x 12000 pixels is larger "
                  "than the limit")},
    {"BMP pixels past the end", WithBmp([](auto& f) { f.SetPixelDataOffset(1u << 20); }), 2,
     kUndecodable},
    {"output in a missing folder", Just({"PenguinsB.bmp", "missing/out.png"}), 3,
     OutputFailure("missing/out.png", ENOENT)},
    {"output in a read-only folder, earlier result there",
     [](const fs::path& folder) {
       // The order matters: the file is written first and the folder closed to writing afterwards.
       // The unprivileged user can then neither make a new file beside out.bgra nor write into it,
       // so both ways of replacing it are barred.
       fs::create_directory(folder / "readonly");
       test_files::WriteFile(folder / "readonly" / "out.bgra", Text("earlier"));
       fs::permissions(folder / "readonly", fs::perms::owner_read | fs::perms::owner_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
       return Arguments{"PenguinsB.bmp", "readonly/out.bgra"};
     },
     3, OutputFailure("readonly/out.bgra", EACCES), true},
    {"PNG output wider than PNG readers open",
     [](const fs::path& folder) {
       // One pixel past the limit of 1,000,000 a side, and one row high so that the input stays
       // small. The failure comes from the encoder, after a good decode, so the status is 3.
       const test_support::Picture wide = test_support::Picture::Filled(1'000'001, 1, 0xFF336699);
       test_files::WriteFile(folder / "wide.bmp", test_support::BuildBmp(wide, {}).bytes);
       return Arguments{"wide.bmp", "existing.png"};
     },
     3,
     Exactly("boxblur: cannot encode 'existing.png' as PNG: image of 1000001 x 1 pixels has a "
             "side over 1000000 pixels, more than PNG readers open\n")},
    {"output is a directory",
     [](const fs::path& folder) {
       fs::create_directory(folder / "taken.png");
       return Arguments{"PenguinsB.bmp", "taken.png"};
     },
     3, OutputFailure("taken.png", EISDIR)},
    {"output is /dev/full", Just({"--format", "png", "PenguinsB.bmp", "/dev/full"}), 3,
     OutputFailure("/dev/full", ENOSPC)},
    {"output is a link to /dev/full",
     [](const fs::path& folder) {
       // The tool follows the link and meets the device behind it. The snapshots before and after
       // also show that the link was not replaced by a regular file.
       fs::create_symlink("/dev/full", folder / "full.png");
       return Arguments{"PenguinsB.bmp", "full.png"};
     },
     3, OutputFailure("full.png", ENOSPC)},
    {"output links in a loop",
     [](const fs::path& folder) {
       // Each link names the other, so resolving either ends in ELOOP. The tool has to report that
       // and not follow the links without end.
       fs::create_symlink("b.png", folder / "a.png");
       fs::create_symlink("a.png", folder / "b.png");
       return Arguments{"PenguinsB.bmp", "a.png"};
     },
     3, OutputFailure("a.png", ELOOP)},
    {"output over the file size limit", Just({"PenguinsB.bmp", "existing.png"}), 3,
     OutputFailure("existing.png", EFBIG), false, 4096},
    {"output written in place over the file size limit",
     [](const fs::path& folder) {
       // The folder is closed to writing and the file open to all, so the tool must write in
       // place, with no temporary file to fall back on. The snapshot still expects the earlier
       // contents, so the size limit has to be noticed before the first byte is changed.
       fs::create_directory(folder / "readonly");
       test_files::WriteFile(folder / "readonly" / "out.bmp", Text("an earlier result"));
       fs::permissions(folder / "readonly" / "out.bmp", fs::perms::all);
       fs::permissions(folder / "readonly", fs::perms::owner_read | fs::perms::owner_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
       return Arguments{"PenguinsB.bmp", "readonly/out.bmp"};
     },
     3, OutputFailure("readonly/out.bmp", EFBIG), true, 4096},
    {"standard output a pipe whose reader has gone",
     Just({"--format", "bmp", "PenguinsB.bmp", "-"}), 3,
     Exactly("boxblur: cannot write standard output: Broken pipe\n"), false, 0, true},
    {"too many iterations", Just({"--iterations", "101", "PenguinsB.bmp", "existing.png"}), 1,
     StartingWith("boxblur: too many iterations '101': at most 100")},
    {"standard output without a format", Just({"PenguinsB.bmp", "-"}), 1,
     StartingWith("boxblur: standard output ('-') needs --format")},
    {"unknown option", Just({"--frobnicate", "PenguinsB.bmp", "existing.png"}), 1,
     Exactly("boxblur: unknown option '--frobnicate' (see 'boxblur --help')\n")},
    {"radius out of range", Just({"--radius", "2147483648", "PenguinsB.bmp", "existing.png"}), 1,
     StartingWith("boxblur: invalid radius '2147483648'")},
    {"output of an unknown format", Just({"PenguinsB.bmp", "out.gif"}), 1,
     StartingWith("boxblur: output 'out.gif' ")},
    {"JPEG output of a translucent image without a background",
     [](const fs::path& folder) {
       // Made before the first snapshot is taken, so it counts as part of the folder's starting
       // state.
       WriteTranslucentBmp(folder / "translucent.bmp");
       return Arguments{"translucent.bmp", "out.jpg"};
     },
     3,
     Exactly("boxblur: cannot encode 'out.jpg' as JPEG: the image has pixels that are not "
             "opaque, which JPEG cannot hold: give --background COLOUR to lay them over a "
             "colour\n")},
    {"JPEG output wider than a frame holds",
     [](const fs::path& folder) {
       // One pixel past the 65500 that the message names. The output is called .jpeg here and .jpg
       // in the row before, so both extensions are used.
       const test_support::Picture wide = test_support::Picture::Filled(65'501, 1, 0xFF336699);
       test_files::WriteFile(folder / "wide.bmp", test_support::BuildBmp(wide, {}).bytes);
       return Arguments{"wide.bmp", "out.jpeg"};
     },
     3,
     Exactly("boxblur: cannot encode 'out.jpeg' as JPEG: image of 65501 x 1 pixels has a side "
             "over 65500 pixels, more than JPEG holds\n")},
    {"WebP output wider than a bitstream holds",
     [](const fs::path& folder) {
       // One pixel past 16383, the largest side a WebP bitstream can describe.
       const test_support::Picture wide = test_support::Picture::Filled(16'384, 1, 0xFF336699);
       test_files::WriteFile(folder / "wide.bmp", test_support::BuildBmp(wide, {}).bytes);
       return Arguments{"wide.bmp", "out.webp"};
     },
     3,
     Exactly("boxblur: cannot encode 'out.webp' as WebP: image of 16384 x 1 pixels has a side "
             "over 16383 pixels, more than WebP holds\n")},
    {"JPEG option for a PNG output", Just({"--quality", "50", "PenguinsB.bmp", "existing.png"}), 1,
     StartingWith("boxblur: option '--quality' applies to JPEG and WebP output only")},
    {"missing output operand", Just({"PenguinsB.bmp"}), 1,
     StartingWith("boxblur: missing OUTPUT ")},
};

// Runs one row in a folder of its own, so a failure leaves nothing behind for the next. The steps
// depend on their order: the case's files are made first, the snapshot is taken next, and the tool
// runs last, so that any difference afterwards comes from the tool.
void CheckFailure(const FailureCase& c) {
  SCOPED_TRACE(c.name);
  TemporaryFolder folder;
  // The unprivileged runs need to reach the folder and read the sample in it.
  fs::permissions(folder.Path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::copy_file(SAMPLE_IMAGE, folder / "PenguinsB.bmp");
  test_files::WriteFile(folder / "existing.png", Text("an earlier result"));
  // May create files, links and folders and change their permissions. PenguinsB.bmp and
  // existing.png have to be in place by now, since some cases copy from the one or name the other.
  const Arguments arguments = c.prepare(folder.Path());
  const auto before = Snapshot(folder.Path());

  test_files::RunSettings settings{folder.Path(), c.unprivileged};
  settings.fileSizeLimit = c.fileSizeLimit;
  settings.outputReaderGone = c.outputReaderGone;
  const ProgramResult result = test_files::RunProgram(BOXBLUR_PROGRAM, arguments, settings);
  EXPECT_EQ(result.exitStatus, c.exitStatus);
  const ExpectedLine expected = c.expect(folder.Path());
  if (expected.whole) {
    EXPECT_EQ(result.err, expected.text);
  } else {
    // The rest of the line has to hold at least one character besides the newline: the + 1 stands
    // for the newline, so a message that stops after the prefix fails.
    EXPECT_TRUE(result.err.starts_with(expected.text) &&
                result.err.size() > expected.text.size() + 1)
        << result.err;
    // Exactly one newline, and by the next check at the very end, so the message is one complete
    // line even when its text comes from a decoder.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
  }
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(Snapshot(folder.Path()) == before) << "the run changed the folder";
  // Running out of memory has a status of its own, and nothing else may claim it.
  EXPECT_EQ(result.err.find("memory"), std::string::npos) << result.err;
}

// Uses lstat, so for a link it describes the link itself and not its target. If the call fails,
// the expectation is recorded and a zeroed structure comes back.
struct stat StatusOf(const char* path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path, &status), 0) << path;
  return status;
}

TEST(Boxblur, FailuresReportOneLineAndChangeNoFile) {
  // Taken before any case runs, to compare the device node with itself afterwards. Some cases
  // write to /dev/full directly and some through a link.
  const struct stat full = StatusOf("/dev/full");
  for (const FailureCase& c : kFailureCases) {
    // The rows that need an unprivileged user are left to the next test, so that skipping them
    // there does not hide these.
    if (!c.unprivileged) CheckFailure(c);
  }
  // Root may rename over a device node; the tool must write to it instead.
  const struct stat after = StatusOf("/dev/full");
  EXPECT_TRUE(S_ISCHR(after.st_mode) && after.st_rdev == full.st_rdev &&
              after.st_ino == full.st_ino);
}

TEST(Boxblur, PermissionFailuresReportOneLineAndChangeNoFile) {
  if (!test_files::CanRunUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user";
  for (const FailureCase& c : kFailureCases) {
    if (c.unprivileged) CheckFailure(c);
  }
}

// With standard error closed, the next file opened would take its number: the in-place
// output, refused here before a byte is written, must not get the message instead.
TEST(Boxblur, ClosedStandardErrorTakesNoMessageIntoTheOutput) {
  if (!test_files::CanRunUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user";
  TemporaryFolder folder;
  // The unprivileged user needs to list and enter the folder. The write permission of the owner is
  // taken away further down, once the files are in place.
  fs::permissions(folder.Path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::copy_file(SAMPLE_IMAGE, folder / "PenguinsB.bmp");
  test_files::WriteFile(folder / "out.bmp", Text("an earlier result"));
  // A file open to all in a folder that is closed to writing leaves writing in place as the one
  // way to produce the output. This is the situation in which a stray descriptor number could
  // point at the earlier result.
  fs::permissions(folder / "out.bmp", fs::perms::all);
  fs::permissions(folder.Path(), fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  test_files::RunSettings settings{folder.Path(), true};
  // Makes the output fail, so that there is a message to print, while standard error is closed and
  // has nowhere to take it.
  settings.fileSizeLimit = 4096;
  settings.errorClosed = true;
  const ProgramResult result =
      test_files::RunProgram(BOXBLUR_PROGRAM, {"PenguinsB.bmp", "out.bmp"}, settings);
  // Gives the owner write permission back. Without it a user other than root could not delete what
  // the folder holds.
  fs::permissions(folder.Path(), fs::perms::owner_all);
  // The failure has to be reported by the status alone, since the message has nowhere to go. The
  // contents checked next show that it did not land in out.bmp.
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_TRUE(test_files::ReadFile(folder / "out.bmp") == Text("an earlier result"));
}

// Where a successful run puts its result: the blur of translucent.bmp, written as .bgra.
struct PlacementCase {
  const char* name;
  // The folder holds translucent.bmp; returns the arguments.
  Prepare prepare;
  // Checks the folder afterwards against the bytes the result must hold.
  std::function<void(const fs::path& folder, const std::vector<std::uint8_t>& result)> check;
  // For the case in which the folder's permissions must hold the tool back, which they would not
  // do for root.
  bool unprivileged = false;
};

// Used as both user and group of the file to be replaced. Giving a file to another owner takes
// root's rights.
constexpr uid_t kOtherOwner = 65534;

const PlacementCase kPlacementCases[] = {
    {"a private file keeps its owner and mode",
     [](const fs::path& folder) {
       // The ownership is set before the permissions, and the mode 0600 differs from what a new
       // file would usually get. A replacement that forgot to copy either one shows in the check.
       test_files::WriteFile(folder / "out.bgra", Text("an earlier result"));
       EXPECT_EQ(::chown((folder / "out.bgra").c_str(), kOtherOwner, kOtherOwner), 0);
       fs::permissions(folder / "out.bgra", fs::perms::owner_read | fs::perms::owner_write);
       return Arguments{"translucent.bmp", "out.bgra"};
     },
     [](const fs::path& folder, const std::vector<std::uint8_t>& result) {
       EXPECT_TRUE(test_files::ReadFile(folder / "out.bgra") == result);
       const struct stat status = StatusOf((folder / "out.bgra").c_str());
       // The mask 07777 drops the file type and keeps the nine permission bits along with
       // set-user-ID, set-group-ID and sticky.
       EXPECT_EQ(status.st_mode & 07777, 0600u);
       EXPECT_EQ(status.st_uid, kOtherOwner);
       EXPECT_EQ(status.st_gid, kOtherOwner);
     }},
    {"a link is followed and its target replaced in the target's folder",
     [](const fs::path& folder) {
       fs::create_directory(folder / "real");
       test_files::WriteFile(folder / "real" / "out.bgra", Text("an earlier result"));
       // A relative target resolves from the folder that holds the link, so this leads to
       // real/out.bgra.
       fs::create_symlink("real/out.bgra", folder / "link.bgra");
       return Arguments{"translucent.bmp", "link.bgra"};
     },
     [](const fs::path& folder, const std::vector<std::uint8_t>& result) {
       EXPECT_TRUE(fs::is_symlink(folder / "link.bgra"));
       EXPECT_TRUE(test_files::ReadFile(folder / "real" / "out.bgra") == result);
       // One entry in the target's folder: the replacement took the old file's name and no
       // temporary file stayed beside it.
       EXPECT_EQ(test_files::FolderEntries(folder / "real"), std::vector<std::string>{"out.bgra"});
     }},
    {"a dangling link makes the file it names",
     [](const fs::path& folder) {
       // The link points to a file that does not exist yet. The output has to create made.bgra and
       // leave the link a link.
       fs::create_symlink("made.bgra", folder / "link.bgra");
       return Arguments{"translucent.bmp", "link.bgra"};
     },
     [](const fs::path& folder, const std::vector<std::uint8_t>& result) {
       EXPECT_TRUE(fs::is_symlink(folder / "link.bgra"));
       EXPECT_TRUE(test_files::ReadFile(folder / "made.bgra") == result);
     }},
    {"'..' after a link goes where the kernel goes, for input and output",
     [](const fs::path& folder) {
       // link/.. is real, not the folder itself, where a decoy of the same name waits.
       fs::create_directories(folder / "real" / "sub");
       // The kernel follows `link` to real/sub before it applies "..", which gives real. Removing
       // "link/.." from the text would give the outer folder instead, a different place.
       fs::create_symlink("real/sub", folder / "link");
       // The true input moves into real, and the sample image takes the name x.bmp in the outer
       // folder. If the tool shortened the path as text, it would blur the wrong picture, and the
       // result would not match.
       fs::rename(folder / "translucent.bmp", folder / "real" / "x.bmp");
       fs::copy_file(SAMPLE_IMAGE, folder / "x.bmp");
       return Arguments{"link/../x.bmp", "link/../out.bgra"};
     },
     [](const fs::path& folder, const std::vector<std::uint8_t>& result) {
       EXPECT_TRUE(test_files::ReadFile(folder / "real" / "out.bgra") == result);
       EXPECT_FALSE(fs::exists(folder / "out.bgra"));
     }},
    {"a writable file in a read-only folder is written in place",
     [](const fs::path& folder) {
       fs::create_directory(folder / "readonly");
       // Longer than the result, so that what is left of it would show.
       test_files::WriteFile(folder / "readonly" / "out.bgra",
                             std::vector<std::uint8_t>(5000, 'x'));
       // Others may write the file but not the folder, so the unprivileged run cannot make a
       // temporary file there or rename over the old one.
       fs::permissions(folder / "readonly" / "out.bgra",
                       fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                           fs::perms::others_write);
       fs::permissions(folder / "readonly", fs::perms::owner_read | fs::perms::owner_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
       return Arguments{"translucent.bmp", "readonly/out.bgra"};
     },
     [](const fs::path& folder, const std::vector<std::uint8_t>& result) {
       // The result has 23 x 9 x 4 = 828 bytes against the 5000 that were there. The comparison
       // covers the length too, so the file must have been cut to size after being overwritten.
       EXPECT_TRUE(test_files::ReadFile(folder / "readonly" / "out.bgra") == result);
       EXPECT_EQ(test_files::FolderEntries(folder / "readonly"),
                 std::vector<std::string>{"out.bgra"});
     },
     true},
    {"names holding a newline",
     [](const fs::path& folder) {
       // A newline is an ordinary character in a file name, here in the input and the output
       // alike. It has to reach the file system unchanged, even though messages quote it.
       fs::rename(folder / "translucent.bmp", folder / "new\nline.bmp");
       return Arguments{"new\nline.bmp", "out\n.bgra"};
     },
     [](const fs::path& folder, const std::vector<std::uint8_t>& result) {
       EXPECT_TRUE(test_files::ReadFile(folder / "out\n.bgra") == result);
     }},
};

// Does two things: it puts translucent.bmp into the folder and returns the pixels that the tool
// must produce from it. Radius 5 and one iteration are the tool's defaults, and the placement
// cases pass no filter options.
std::vector<std::uint8_t> TranslucentBlurred(const fs::path& folder) {
  WriteTranslucentBmp(folder / "translucent.bmp");
  return ArgbRows(*blur::RunningSumBlur(*DecodeFile(folder / "translucent.bmp"), 5, 1));
}

void CheckPlacement(const PlacementCase& c) {
  SCOPED_TRACE(c.name);
  TemporaryFolder folder;
  fs::permissions(folder.Path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // Comes before `prepare`, because some cases move translucent.bmp away, and decoding it
  // afterwards under its first name would fail.
  const std::vector<std::uint8_t> result = TranslucentBlurred(folder.Path());
  const Arguments arguments = c.prepare(folder.Path());
  const ProgramResult run = Boxblur(folder, arguments, c.unprivileged);
  // Stops here when the run failed, since the case's own check would then add only follow-on
  // failures about files that are missing.
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  c.check(folder.Path(), result);
  // Looks through the whole tree, subfolders included, for names that begin like the tool's
  // temporary files. Some cases write into a subfolder, where a leftover would escape a look at
  // the top level.
  for (const auto& entry : fs::recursive_directory_iterator(folder.Path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".boxblur-")) << entry.path();
  }
}

TEST(Boxblur, OutputGoesWhereTheNameLeadsKeepingTheReplacedFilesOwnerAndMode) {
  for (const PlacementCase& c : kPlacementCases) {
    if (!c.unprivileged) CheckPlacement(c);
  }
}

TEST(Boxblur, WritableFileInAReadOnlyFolderIsWrittenInPlace) {
  if (!test_files::CanRunUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user";
  for (const PlacementCase& c : kPlacementCases) {
    if (c.unprivileged) CheckPlacement(c);
  }
}

// A replacement would be the caller's own file. Another user's output keeps its owner: it is
// written in place when the caller may write it (the only way in a sticky folder, where the
// rename is refused), and refused before the work when not.
TEST(Boxblur, AnotherUsersOutputKeepsItsOwnerOrIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make files of another user";
  if (!test_files::CanRunUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user";
  // The rows pair a folder open to all, with or without the sticky bit, with a file the caller may
  // or may not write. In an open folder without that bit a rename over the file would succeed even
  // though the file belongs to root, so permission on the folder alone must not decide.
  const struct {
    const char* name;
    fs::perms folderMode;
    fs::perms fileMode;
    bool written;  // in place; else refused
  } cases[] = {
      {"writable, in a folder open to all", fs::perms::all, fs::perms::all, true},
      {"writable, in a sticky folder", fs::perms::all | fs::perms::sticky_bit, fs::perms::all,
       true},
      {"private, in a folder open to all", fs::perms::all,
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, false},
      {"readable by all, in a sticky folder", fs::perms::all | fs::perms::sticky_bit,
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    fs::permissions(folder.Path(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const std::vector<std::uint8_t> result = TranslucentBlurred(folder.Path());
    fs::create_directory(folder / "shared");
    const fs::path target = folder / "shared" / "out.bgra";
    // Longer than the result, so that what is left of it would show.
    const std::vector<std::uint8_t> earlier(5000, 'x');
    test_files::WriteFile(target, earlier);
    fs::permissions(target, c.fileMode);
    fs::permissions(folder / "shared", c.folderMode);
    // Taken after the permissions are set, so that the mode compared later is the one the case
    // asked for.
    const struct stat before = StatusOf(target.c_str());
    const ProgramResult run = Boxblur(folder, {"translucent.bmp", "shared/out.bgra"}, true);
    const struct stat after = StatusOf(target.c_str());
    // The same inode means that the same file is still there. A temporary file renamed over it
    // would have brought a new inode and the unprivileged user as owner.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_gid, 0u);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(test_files::FolderEntries(folder / "shared"), std::vector<std::string>{"out.bgra"});
    if (c.written) {
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(test_files::ReadFile(target) == result);
    } else {
      EXPECT_EQ(run.exitStatus, 3);
      EXPECT_EQ(run.err, "boxblur: cannot write 'shared/out.bgra': Permission denied\n");
      EXPECT_TRUE(test_files::ReadFile(target) == earlier);
    }
  }
}

// Every thread past the one that runs the tool is optional: the blur, the PNG decoder's and
// encoder's helpers and the tool's own go without those the system cannot start, and the
// result is the same, whatever --threads asked for the blur.
TEST(Boxblur, BlursAndEncodesWithTheThreadsThereAreWhenFewerThanAskedFor) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's leak check needs a thread at exit";
  TemporaryFolder folder;
  fs::permissions(folder.Path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // Large enough for the encoder to cut it into several bands.
  const test_support::Picture flat = test_support::Picture::Filled(1024, 1024, 0xFF336699);
  test_files::WriteFile(folder / "flat.bmp", test_support::BuildBmp(flat, {}).bytes);
  // 32 MiB decoded, from which the PNG decoder has a thread fault its pages in ahead.
  std::vector<std::uint16_t> dots(std::size_t{4096} * 2048);
  // Each element is one 1-bit sample and every third is set. Since 4096 leaves 1 when divided by
  // 3, the pattern shifts between rows: the row that starts at index 4096 has its first dot in
  // column 2, at index 4098.
  for (std::size_t i = 0; i < dots.size(); i += 3) dots[i] = 1;
  const test_support::PngImage large{.width = 4096,
                                     .height = 2048,
                                     .bitDepth = 1,
                                     .colourType = test_support::kPngGrey,
                                     .samples = dots};
  test_files::WriteFile(folder / "large.png", test_support::BuildPng(large));
  for (const auto& [input, format] : {std::pair{"flat.bmp", "bgra"}, std::pair{"flat.bmp", "png"},
                                      std::pair{"large.png", "bgra"}}) {
    // With 64 the blur itself asks for many threads. With 1 it asks for none, and the threads that
    // may fail to start are those of the decoder, the encoder and the tool.
    for (const std::string threads : {"64", "1"}) {
      SCOPED_TRACE(std::string(input) + " to " + format + " on " + threads + " threads");
      // The result goes to standard output, so the unprivileged user needs no right to write in
      // the folder and the two runs can be compared in memory.
      const Arguments arguments{"--threads", threads, "--format", format, input, "-"};
      const ProgramResult unlimited = Boxblur(folder, arguments);
      ASSERT_EQ(unlimited.exitStatus, 0) << unlimited.err;
      test_files::RunSettings settings{folder.Path()};
      // One: no thread at all can start.
      settings.threadLimit = 1;
      const ProgramResult limited = test_files::RunProgram(BOXBLUR_PROGRAM, arguments, settings);
      // Status 0 and an empty standard error: threads that did not start are neither a failure nor
      // worth a warning.
      EXPECT_EQ(limited.exitStatus, 0);
      EXPECT_EQ(limited.err, "");
      EXPECT_TRUE(limited.out == unlimited.out);
    }
  }
}

// Stacks of any size that the environment asks threads to have, down to a few pages, leave
// the blur's threads as deep as the blur needs: at this radius a row's frame is kilobytes.
TEST(Boxblur, BlursWhateverStackSizeTheEnvironmentAsksThreadsFor) {
  TemporaryFolder folder;
  const test_support::Picture flat = test_support::Picture::Filled(1024, 1024, 0xFF336699);
  test_files::WriteFile(folder / "flat.bmp", test_support::BuildBmp(flat, {}).bytes);
  for (const std::string filter : {"running-sum", "three-pass"}) {
    const Arguments arguments{"--filter", filter,     "--radius", "2048",     "--threads",
                              "4",        "--format", "bgra",     "flat.bmp", "-"};
    // Run before the variables are set, as the result to compare with. The radius of 2048 is what
    // makes the frames large, and both filters are tried because each has code of its own.
    const ProgramResult plain = Boxblur(folder, arguments);
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    // OMP_STACKSIZE is the name OpenMP defines and GOMP_STACKSIZE the one that GCC's runtime also
    // reads. They are tried one at a time.
    for (const char* name : {"OMP_STACKSIZE", "GOMP_STACKSIZE"}) {
      SCOPED_TRACE(filter + " with " + name + "=16K");
      // Set in the test's own environment, which the child inherits. It is removed straight after
      // the run, so the other variable is tried alone and later tests are not affected.
      ASSERT_EQ(::setenv(name, "16K", 1), 0);
      const ProgramResult small = Boxblur(folder, arguments);
      ::unsetenv(name);
      EXPECT_EQ(small.exitStatus, 0) << small.err;
      EXPECT_TRUE(small.out == plain.out);
    }
  }
}

// A main thread held to a few pages of stack, where a row of the blur alone takes kilobytes:
// the work runs on a thread of its own.
TEST(Boxblur, BlursOnAMainThreadOfAFewPagesOfStack) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer needs a deeper stack of its own";
  TemporaryFolder folder;
  const test_support::Picture flat = test_support::Picture::Filled(1024, 1024, 0xFF336699);
  test_files::WriteFile(folder / "flat.bmp", test_support::BuildBmp(flat, {}).bytes);
  const Arguments arguments{"--radius", "2048", "--format", "bgra", "flat.bmp", "-"};
  const ProgramResult plain = Boxblur(folder, arguments);
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  // prlimit sets the limit and then becomes the program that follows, so the tool's main thread
  // starts under it. 16384 bytes are four pages of 4 KiB.
  Arguments limited{"--stack=16384", BOXBLUR_PROGRAM};
  limited.insert(limited.end(), arguments.begin(), arguments.end());
  const ProgramResult small = test_files::RunProgram("/usr/bin/prlimit", limited, {folder.Path()});
  EXPECT_EQ(small.exitStatus, 0) << small.err;
  EXPECT_TRUE(small.out == plain.out);
}

// An image near the pixel limit, in room for it and its blurred copy but little more, with far
// more threads asked for than there are processors: the threads that fit, and the result.
TEST(Boxblur, BlursNearThePixelLimitInLittleRoomWhateverThreadsAskFor) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer maps far more than the cap";
  TemporaryFolder folder;
  // 11585 x 11585 is 134,212,225 pixels, just under 512 MiB at four bytes each. The image and its
  // blurred copy take almost 1024 MiB.
  test_files::WriteFile(folder / "huge.bmp", HugeRunLengthBmp(11585));
  test_files::RunSettings settings{folder.Path()};
  // 1400 MiB, so about 376 MiB remain for the program, its libraries and the threads. The tool has
  // to settle for the threads that fit and still finish with status 0.
  settings.addressSpaceLimit = std::uint64_t{1400} << 20;
  const ProgramResult result = test_files::RunProgram(
      BOXBLUR_PROGRAM,
      {"--threads", "64", "--radius", "3", "--format", "bgra", "huge.bmp", "/dev/null"}, settings);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
}

// Feeds `bytes` into the FIFO `path` from a thread of its own, as a pipe would.
std::thread FeedFifo(const fs::path& path, std::vector<std::uint8_t> bytes) {
  // The thread owns its copy of the path and the bytes, so nothing it uses can go out of scope
  // before it ends. Opening a FIFO for writing waits for a reader, which is why this cannot run on
  // the thread that starts the tool. The caller has to join the thread that is returned.
  return std::thread([path, bytes = std::move(bytes)] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    // A write to a pipe may take part of what it is given, so the loop goes on from `done` until
    // all the bytes are sent. It gives up when a write takes nothing or fails.
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (written <= 0) break;
      done += static_cast<std::size_t>(written);
    }
    ::close(fd);
  });
}

TEST(Boxblur, DashReadsStandardInputAndWritesStandardOutput) {
  TemporaryFolder folder;
  WriteTranslucentBmp(folder / "translucent.bmp");
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  for (const std::string format : {"png", "bgra", "bmp"}) {
    SCOPED_TRACE(format);
    // A run with ordinary file names supplies the bytes that the runs with dashes must equal. The
    // extension picks the format here, and --format does so below.
    const ProgramResult byName = Boxblur(folder, {"translucent.bmp", "out." + format});
    ASSERT_EQ(byName.exitStatus, 0) << byName.err;
    const std::vector<std::uint8_t> expected = test_files::ReadFile(folder / ("out." + format));
    // A regular file on standard input, then a pipe, which has no length to measure.
    for (const bool pipe : {false, true}) {
      std::thread feeder;
      if (pipe)
        feeder = FeedFifo(folder / "pipe", test_files::ReadFile(folder / "translucent.bmp"));
      // The third setting is the file opened as the child's standard input: the BMP itself or the
      // FIFO that `feeder` fills.
      const ProgramResult run = test_files::RunProgram(
          BOXBLUR_PROGRAM, {"--format", format, "-", "-"},
          {folder.Path(), false, folder / (pipe ? "pipe" : "translucent.bmp")});
      // A thread exists for the pipe only. Destroying one that has not been joined would end the
      // test program, so this comes before the checks.
      if (feeder.joinable()) feeder.join();
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(std::vector<std::uint8_t>(run.out.begin(), run.out.end()) == expected);
    }
  }
}

// /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N are the descriptors the tool was
// given: written at their offset and in their mode, never reopened, truncated or replaced.
TEST(Boxblur, DescriptorNamesWriteThroughTheDescriptorAsItStands) {
  TemporaryFolder folder;
  WriteTranslucentBmp(folder / "in.bmp");
  const ProgramResult plain = Boxblur(folder, {"--format", "png", "in.bmp", "-"});
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  const std::string png = plain.out;
  // The common start of the scripts below. It ends with a space so that an output name and
  // redirections can follow directly.
  const std::string run = "\"$0\" --format png in.bmp ";
  // Each script opens the file first and lets the tool write through that descriptor. HEAD
  // survives only if the tool neither truncates nor writes from the start. The "tail" that the
  // same subshell writes next lands after the image only if both share one offset and the file was
  // not replaced. The row that opens its file with "<>" keeps 4 of its size + 4 filler bytes,
  // which must still be there. "/dev/fd/../fd/4" is a roundabout spelling that has to be
  // recognised too.
  const struct {
    std::string script;
    std::string file;      // what to read afterwards
    std::string contents;  // what it must hold
  } cases[] = {
      {"echo HEAD > f.png; " + run + "/dev/stdout >> f.png", "f.png", "HEAD\n" + png},
      {"( " + run + "/dev/stdout; echo tail ) > f.png", "f.png", png + "tail\n"},
      {"echo HEAD > f.png; " + run + "/dev/stderr 2>> f.png", "f.png", "HEAD\n" + png},
      {"echo HEAD > f.png; " + run + "/proc/self/fd/3 3>> f.png", "f.png", "HEAD\n" + png},
      // Open for reading and writing at the start: overwritten from there, never truncated.
      {"head -c " + std::to_string(png.size() + 4) + " /dev/zero | tr '\\0' x > f.png; " + run +
           "/dev/fd/../fd/4 4<> f.png",
       "f.png", png + "xxxx"},
      // The file has no name left; what was written is read back through another descriptor.
      {"exec 7> gone.png 8< gone.png; rm gone.png; " + run + "/dev/fd/7 && cat <&8 > f.png",
       "f.png", png},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const ProgramResult result = InShell(folder, c.script);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::uint8_t> written = test_files::ReadFile(folder / c.file);
    EXPECT_TRUE(std::string(written.begin(), written.end()) == c.contents);
    // Beside the input there is just the file that the script made, so no temporary or replacement
    // file was created on the way.
    EXPECT_EQ(test_files::FolderEntries(folder.Path()), (std::vector<std::string>{c.file, "in.bmp"}));
    // Each script starts from a folder that holds only in.bmp, and the check of the entries above
    // depends on that.
    fs::remove(folder / c.file);
  }
  // A descriptor that is closed or open for reading only is refused before the work.
  for (const std::string& script :
       {run + "/dev/stdout >&-", run + "/dev/fd/5 5< in.bmp", run + "/dev/stdin < in.bmp"}) {
    SCOPED_TRACE(script);
    const ProgramResult result = InShell(folder, script);
    EXPECT_EQ(result.exitStatus, 3);
    // Cuts the output name out of the script: what follows `run` up to the next space. For the
    // first script that is "/dev/stdout", with ">&-" left off.
    const std::string name = script.substr(run.size(), script.find(' ', run.size()) - run.size());
    EXPECT_EQ(result.err, "boxblur: cannot write '" + name + "': Bad file descriptor\n");
    EXPECT_EQ(test_files::FolderEntries(folder.Path()), std::vector<std::string>{"in.bmp"});
  }
}

// Standard output a pipe that whoever handed it over left non-blocking, read only once it is
// full: the tool waits for room, as with a blocking one, rather than fail.
TEST(Boxblur, ANonBlockingOutputIsWaitedOn) {
  TemporaryFolder folder;
  fs::copy_file(SAMPLE_IMAGE, folder / "PenguinsB.bmp");
  const ProgramResult plain = Boxblur(folder, {"--format", "bgra", "PenguinsB.bmp", "-"});
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  const struct {
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {{"--format", "bgra", "PenguinsB.bmp", "-"}, plain.out},
      {{"--help"}, Boxblur(folder, {"--help"}).out},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // The kernel may round the requested size up and returns the size it really set, so the
    // waiting loop below uses that value and not 4096.
    const int capacity = ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    // If all of the output fitted into the pipe, the tool would not meet a full one, and the case
    // would prove nothing.
    ASSERT_LT(static_cast<std::size_t>(capacity), c.expected.size());
    // The flag belongs to the open write end, and the child's standard output, a duplicate of that
    // end, shares it. The read end keeps blocking, so the test can simply read until the end.
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    // The argument strings are set up before the fork, so that the child has little left to do but
    // change folder, redirect and execute. `strings` must not change after its pointers have been
    // taken into argv.
    std::vector<std::string> strings{BOXBLUR_PROGRAM};
    strings.insert(strings.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      // dup2 clears the close-on-exec flag on the copy, so standard output stays open in the tool
      // while both original ends are closed. Status 126 marks a child that did not get as far as
      // the program, and the check for 0 at the end reports it.
      if (::chdir(folder.Path().c_str()) != 0 || ::dup2(ends[1], STDOUT_FILENO) < 0) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(126);
    }
    ::close(ends[1]);
    ASSERT_GT(child, 0);
    // Until the pipe is full, or the child is gone.
    int status = 0;
    bool gone = false;
    // FIONREAD tells how many bytes wait in the pipe without taking any out. The loop holds back
    // the reading until the pipe is full, so the tool must have met a write that found no room.
    for (int queued = 0; queued < capacity && !gone;) {
      if (::ioctl(ends[0], FIONREAD, &queued) != 0) break;
      // With WNOHANG this returns at once, and returns the child's id only once it has ended. That
      // call also collects its status, so `gone` keeps the code below from waiting for the same
      // child a second time.
      gone = ::waitpid(child, &status, WNOHANG) == child;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string out;
    char buffer[65536];
    // Emptying the pipe gives the tool room to go on. The end comes when the last write end is
    // closed: the parent closed its own right after the fork, since otherwise this read would wait
    // for ever.
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
      out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    if (!gone) {
      ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(out == c.expected) << out.size() << " bytes";
  }
}

// An opaque image of noise that takes the PNG encoder a long while.
const fs::path& NoiseImage() {
  // Both statics are set up at the first call and shared by the later ones, so the 4096 x 4096
  // image is made once. The folder is declared before the path because the path's initialiser
  // writes into it.
  static const TemporaryFolder folder;
  static const fs::path path = [] {
    test_support::Picture picture = test_support::Picture::Filled(4096, 4096, 0);
    std::uint32_t state = 2463534242u;
    for (std::int32_t y = 0; y < picture.height; ++y) {
      for (std::int32_t x = 0; x < picture.width; ++x) {
        // A xorshift generator: fast, the same in every run, and noisy enough to give the PNG
        // encoder little to compress. Its state must not be zero, as it would then stay zero.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        picture.Set(x, y, state | 0xFF000000u);
      }
    }
    const fs::path noise = folder / "noise.bmp";
    test_files::WriteFile(noise, test_support::BuildBmp(picture, {}).bytes);
    return noise;
  }();
  return path;
}

// Children started while this lives run on one core of those this thread may use: the encoder
// then takes seconds over the noise image however many cores the machine has, where on many
// idle ones it could be done before the half second after which the progress line shows.
class OneCoreForChildren {
 public:
  // Affinity 0 means the calling thread, and a child inherits the mask of the thread that starts
  // it, through fork and exec. The object therefore has to live on the thread that runs the tool,
  // and be made before it does.
  OneCoreForChildren() {
    ::sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first core in the saved mask, not simply core 0, which this thread may not be
    // allowed to use.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    ::sched_setaffinity(0, sizeof one, &one);
  }
  // Puts the whole saved mask back, so that later tests get all their cores again, even when an
  // assertion ends the test early.
  ~OneCoreForChildren() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  // A copy would restore the mask when it is destroyed, possibly while the original is still meant
  // to hold the children on one core.
  OneCoreForChildren(const OneCoreForChildren&) = delete;
  OneCoreForChildren& operator=(const OneCoreForChildren&) = delete;

 private:
  cpu_set_t saved_{};
};

TEST(Boxblur, SignalDuringTheEncodeLeavesNoTemporaryFileAndEndsTheToolByIt) {
  TemporaryFolder folder;
  // A hard link gives the test the large file under a name of its own without copying it. It
  // appears as an ordinary entry in the folder listing checked below.
  fs::create_hard_link(NoiseImage(), folder / "noise.bmp");
  const OneCoreForChildren oneCore;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    // Written again for each signal, so that every pass has an earlier result that the interrupted
    // run must leave alone.
    test_files::WriteFile(folder / "out.png", Text("an earlier result"));
    // The progress line says when the encode has begun.
    const test_files::TerminalResult run =
        test_files::RunOnTerminal(BOXBLUR_PROGRAM, {"--radius", "0", "noise.bmp", "out.png"},
                                  folder.Path(), [signal](pid_t child, const std::string& screen) {
                                    // The watcher is called with the screen so far. True lets it
                                    // watch on and false ends the watching. The signal is held
                                    // back until the encode stage shows, when there may be
                                    // unfinished output to clean up.
                                    if (screen.find("boxblur: encode") == std::string::npos)
                                      return true;
                                    ::kill(child, signal);
                                    return false;
                                  });
    // The tool has to die from the signal itself and not exit with a status of its own, so that a
    // shell or script that started it can see what ended it.
    ASSERT_TRUE(WIFSIGNALED(run.waitStatus)) << run.screen;
    EXPECT_EQ(WTERMSIG(run.waitStatus), signal);
    EXPECT_EQ(test_files::FolderEntries(folder.Path()),
              (std::vector<std::string>{"noise.bmp", "out.png"}));
    EXPECT_TRUE(test_files::ReadFile(folder / "out.png") == Text("an earlier result"));
  }
}

// Whether `screen` shows the encode stage with a percentage, "boxblur: encode N%".
bool ShowsEncodePercent(const std::string& screen) {
  constexpr std::string_view kStage = "boxblur: encode ";
  // Looks at each place where the stage appears, since the line is rewritten in place and the
  // first ones may not carry a number yet.
  for (std::size_t at = screen.find(kStage); at != std::string::npos;
       at = screen.find(kStage, at + 1)) {
    const std::size_t first = at + kStage.size();
    std::size_t end = first;
    while (end < screen.size() && screen[end] >= '0' && screen[end] <= '9') ++end;
    // At least one digit, followed directly by "%": "boxblur: encode 37%" counts, while "boxblur:
    // encode 37" at the end of the screen does not, as the text may have been cut there.
    if (end > first && end < screen.size() && screen[end] == '%') return true;
  }
  return false;
}

TEST(Boxblur, ProgressCountsTheEncodeInPercent) {
  TemporaryFolder folder;
  fs::create_hard_link(NoiseImage(), folder / "noise.bmp");
  const OneCoreForChildren oneCore;
  const test_files::TerminalResult run =
      test_files::RunOnTerminal(BOXBLUR_PROGRAM, {"--radius", "0", "noise.bmp", "out.png"},
                                folder.Path(), [&](pid_t, const std::string& screen) {
                                  return screen.find("boxblur: write") == std::string::npos;
                                });
  EXPECT_TRUE(WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 0) << run.screen;
  EXPECT_TRUE(ShowsEncodePercent(run.screen)) << run.screen;
}

// Whether the progress line shows, with the tool held at its write by a FIFO that nobody
// reads until the line has shown or a second has gone by.
TEST(Boxblur, ProgressShowsOnATerminalOnlyAndNotWhenQuiet) {
  TemporaryFolder folder;
  WriteTranslucentBmp(folder / "translucent.bmp");
  // A FIFO under the output's name. Opening one for writing waits until somebody opens it for
  // reading, and that holds the tool at its write stage for as long as the test chooses.
  const fs::path fifo = folder / "out.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With O_NONBLOCK, opening the read end does not wait for a writer, so the test cannot get stuck
  // here if the tool has already gone.
  const auto openReader = [&fifo] {
    return ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  };
  // Far past the half second after which the line would show.
  const auto secondFromNow = [] {
    return [start = std::chrono::steady_clock::now()] {
      return std::chrono::steady_clock::now() - start > std::chrono::seconds(1);
    };
  };
  // Opened once the run may go on; what the run wrote is then all in the FIFO.
  int reader = -1;
  const auto expectDelivered = [&reader] {
    // Room for 64 KiB, far more than the PNG of a picture with 828 bytes of pixels needs. One read
    // is enough because the run has ended by the time this is called.
    std::vector<std::uint8_t> bytes(1 << 16);
    const ssize_t got = ::read(reader, bytes.data(), bytes.size());
    EXPECT_TRUE(got > 8 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G');
    ::close(reader);
  };
  // Builds the watcher for one run. When the line is expected it waits until the line shows;
  // otherwise it waits out the full second, to give a line that should not appear the time to do
  // so. Then it opens the reader, which lets the tool finish.
  const auto watchFor = [&](bool expectLine) {
    return [&, expectLine, waited = secondFromNow()](pid_t, const std::string& screen) {
      const bool shown = screen.find("boxblur: write") != std::string::npos;
      if (!(expectLine ? shown : waited())) return true;
      reader = openReader();
      return false;
    };
  };

  // `watchFor` is called right here, so the second is measured from just before the run and not
  // from the start of the test.
  const test_files::TerminalResult shown = test_files::RunOnTerminal(
      BOXBLUR_PROGRAM, {"translucent.bmp", "out.png"}, folder.Path(), watchFor(true));
  EXPECT_TRUE(WIFEXITED(shown.waitStatus) && WEXITSTATUS(shown.waitStatus) == 0) << shown.screen;
  // One line, rewritten in place and erased at the end.
  EXPECT_TRUE(shown.screen.starts_with("\rboxblur: write")) << shown.screen;
  // ESC [ K clears from the cursor to the end of the line. After the carriage return it wipes the
  // whole line, so a finished run leaves the terminal as it found it.
  EXPECT_TRUE(shown.screen.ends_with("\r\x1b[K")) << shown.screen;
  EXPECT_EQ(shown.screen.find('\n'), std::string::npos) << shown.screen;
  expectDelivered();

  const test_files::TerminalResult quiet = test_files::RunOnTerminal(
      BOXBLUR_PROGRAM, {"--quiet", "translucent.bmp", "out.png"}, folder.Path(), watchFor(false));
  EXPECT_TRUE(WIFEXITED(quiet.waitStatus) && WEXITSTATUS(quiet.waitStatus) == 0) << quiet.screen;
  EXPECT_EQ(quiet.screen, "");
  expectDelivered();

  // Boxblur returns when the tool has ended, and the tool cannot end before the FIFO has a reader.
  // The reader is therefore opened from a second thread, after the second in which a line could
  // have shown.
  std::thread opener([&, waited = secondFromNow()] {
    while (!waited()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reader = openReader();
  });
  const ProgramResult notTerminal = Boxblur(folder, {"translucent.bmp", "out.png"});
  // Must come before expectDelivered: the join makes the value that the other thread stored in
  // `reader` visible here.
  opener.join();
  EXPECT_EQ(notTerminal.exitStatus, 0) << notTerminal.err;
  EXPECT_EQ(notTerminal.err, "");
  expectDelivered();
}

// On a terminal the progress line has a thread of its own; when none can start, the work goes
// on without the line, and the result is the same.
TEST(Boxblur, NoThreadForTheProgressLineMeansNoLine) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's leak check needs a thread at exit";
  TemporaryFolder folder;
  // The other test with a thread limit sends its result to standard output. This one makes out.png
  // in the folder, so others need the right to write there as well.
  fs::permissions(folder.Path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                      fs::perms::others_write);
  WriteTranslucentBmp(folder / "translucent.bmp");
  // An ordinary run without the limit gives the file to compare with. It is written by the same
  // program in the same format, so the two files must agree byte for byte.
  ASSERT_EQ(Boxblur(folder, {"translucent.bmp", "expected.png"}).exitStatus, 0);
  // The last argument allows one thread, the one that runs the tool. The watcher returns false at
  // once, as there is nothing to wait for.
  const test_files::TerminalResult run = test_files::RunOnTerminal(
      BOXBLUR_PROGRAM, {"translucent.bmp", "out.png"}, folder.Path(),
      [](pid_t, const std::string&) { return false; }, 1);
  ASSERT_TRUE(WIFEXITED(run.waitStatus)) << "signal " << WTERMSIG(run.waitStatus) << run.screen;
  EXPECT_EQ(WEXITSTATUS(run.waitStatus), 0) << run.screen;
  EXPECT_EQ(run.screen, "");
  EXPECT_TRUE(test_files::ReadFile(folder / "out.png") ==
              test_files::ReadFile(folder / "expected.png"));
}

TEST(Boxblur, OutOfMemoryHasItsOwnStatusAndNamesWhatCouldNotBeAllocated) {
  // The sanitizer's shadow memory needs more address space than any limit leaves.
  if (kAddressSanitizer) GTEST_SKIP() << "an address space limit stops the sanitizer";
  TemporaryFolder folder;
  // 11000 x 11000 pixels, 484 MB as 32 bits: within the pixel limit, past the 300 MB given.
  test_files::WriteFile(folder / "huge.bmp", HugeRunLengthBmp(11000));
  // Both this test and MaxPixelsRefusesBeforeThePixelsAreAllocated use the same image under the
  // same cap. Here the size is within the limit and the allocation fails, which gives status 4;
  // there the limit refuses first, with status 2.
  test_files::RunSettings settings{folder.Path()};
  settings.addressSpaceLimit = std::uint64_t{300} << 20;
  const ProgramResult result =
      test_files::RunProgram(BOXBLUR_PROGRAM, {"--threads", "1", "huge.bmp", "out.png"}, settings);
  EXPECT_EQ(result.exitStatus, 4);
  EXPECT_EQ(result.err, "boxblur: out of memory: cannot allocate the pixels of 'huge.bmp'\n");
  // Neither an output nor a temporary file: running out of memory leaves the folder with the input
  // alone.
  EXPECT_EQ(test_files::FolderEntries(folder.Path()), std::vector<std::string>{"huge.bmp"});
}

// Every decoder holds the tool's own limit: one pixel over it is refused, the limit itself is
// decoded.
TEST(Boxblur, MaxPixelsRefusesLargerImagesOfEveryFormat) {
  TemporaryFolder folder;
  // 7 x 5 makes 35 pixels, so a limit of 34 is one too few and 35 is exactly enough.
  const std::int32_t width = 7, height = 5;
  // The same size in each of the six formats, since every decoder reads the dimensions with code
  // of its own. The GIF decoder names the part of the file that it measures, hence the extra text
  // in that row.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* before;  // what the decoder says before the limit
  } inputs[] = {
      {"in.bmp",
       test_support::BuildBmp(test_support::Picture::Filled(width, height, 0xFF336699), {}).bytes,
       ""},
      {"in.png",
       test_support::BuildPng({.width = width,
                               .height = height,
                               .colourType = test_support::kPngGrey,
                               .samples = std::vector<std::uint16_t>(width * height, 9)}),
       ""},
      {"in.jpg", test_support::BuildJpeg(width, height), ""},
      {"in.gif",
       test_support::BuildGif(
           {.width = width,
            .height = height,
            .globalMap = {0x336699, 0xffffff},
            .frames = {{.width = width,
                        .height = height,
                        .indices = std::vector<std::uint8_t>(width * height, 1)}}}),
       "GIF logical screen: "},
      {"in.webp",
       test_support::BuildWebp(test_support::Picture::Filled(width, height, 0xFF336699),
                               {.lossless = true}),
       ""},
      {"in.tif", test_support::BuildTiff(test_support::Picture::Filled(width, height, 0xFF336699)),
       ""},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    test_files::WriteFile(folder / input.name, input.bytes);
    // Passes the limit as a separate word, and the accepted run below joins it with "=", so both
    // spellings are used with each format.
    const ProgramResult refused = Boxblur(folder, {"--max-pixels", "34", input.name, "out.bgra"});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.err, "boxblur: cannot decode '" + std::string(input.name) + "': " +
                               input.before +
                               "image of 7 x 5 pixels is larger than the limit of 34 pixels\n");
    EXPECT_FALSE(fs::exists(folder / "out.bgra"));
    const ProgramResult decoded = Boxblur(folder, {"--max-pixels=35", input.name, "out.bgra"});
    EXPECT_EQ(decoded.exitStatus, 0) << decoded.err;
    // 7 x 5 x 4 = 140 bytes: at the limit the image is decoded whole and not cut short.
    EXPECT_EQ(fs::file_size(folder / "out.bgra"), std::uintmax_t{width} * height * 4);
    // Removed so that the next format's check for a missing out.bgra does not find this one.
    fs::remove(folder / "out.bgra");
  }
}

// A small file that declares a huge image is refused by its size alone: under an address
// space that could not hold its pixels the refusal is the limit's, not a lack of memory.
TEST(Boxblur, MaxPixelsRefusesBeforeThePixelsAreAllocated) {
  if (kAddressSanitizer) GTEST_SKIP() << "an address space limit stops the sanitizer";
  TemporaryFolder folder;
  test_files::WriteFile(folder / "huge.bmp", HugeRunLengthBmp(11000));
  test_files::RunSettings settings{folder.Path()};
  // 300 MiB, less than the 484,000,000 bytes that the pixels would take. The limit given to the
  // tool is 120,999,999, one below the image's 121,000,000 pixels.
  settings.addressSpaceLimit = std::uint64_t{300} << 20;
  const ProgramResult result = test_files::RunProgram(
      BOXBLUR_PROGRAM, {"--max-pixels", "120999999", "huge.bmp", "out.png"}, settings);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.err,
            "boxblur: cannot decode 'huge.bmp': image of 11000 x 11000 pixels is larger than the "
            "limit of 120999999 pixels\n");
  EXPECT_EQ(test_files::FolderEntries(folder.Path()), std::vector<std::string>{"huge.bmp"});
}

// A 1 GiB input that decodes to a small image is held once, however it comes: a file is
// read into one buffer, a pipe or a device into one that grows without copies, and the
// decoder reads that buffer where it is.
TEST(Boxblur, ALargeInputIsHeldOnce) {
  if (kAddressSanitizer) GTEST_SKIP() << "an address space limit stops the sanitizer";
  TemporaryFolder folder;
  fs::copy_file(SAMPLE_IMAGE, folder / "PenguinsB.bmp");
  // Made before the address space is limited, from the sample as it is. The padding added to
  // big.bmp lies behind the image data and must not change the result.
  ASSERT_EQ(Boxblur(folder, {"--threads", "1", "PenguinsB.bmp", "expected.bgra"}).exitStatus, 0);
  const std::vector<std::uint8_t> expected = test_files::ReadFile(folder / "expected.bgra");
  // The sample, padded with a hole to the input limit: no time or disk to write it.
  fs::copy_file(SAMPLE_IMAGE, folder / "big.bmp");
  // Extending the file leaves a hole that reads as zeros, so 1 GiB of input takes hardly any disk
  // space.
  fs::resize_file(folder / "big.bmp", std::uintmax_t{1} << 30);
  // The cap set next is 1024 + 160 = 1184 MiB, while two copies of the input would need 2048. It
  // applies to the shell and to each command in the script, not to the tool alone.
  test_files::RunSettings settings{folder.Path()};
  // Far below two copies of the input.
  settings.addressSpaceLimit = (std::uint64_t{1} << 30) + (std::uint64_t{160} << 20);
  const std::string run = "\"$0\" --threads 1 --format bgra ";
  // The rows cover a named file, a file on standard input, a pipe, and a device without an end.
  // Exactly 1073741824 zero bytes are still accepted as input and fail later, as no known format.
  // /dev/zero goes on past that, so the reading itself has to stop at the limit.
  const struct {
    std::string script;
    std::string error;  // empty for a run that writes out.bgra
  } cases[] = {
      {run + "big.bmp out.bgra", ""},
      {run + "- out.bgra < big.bmp", ""},
      {"cat big.bmp | " + run + "- out.bgra", ""},
      {"head -c 1073741824 /dev/zero | " + run + "- out.bgra",
       "boxblur: cannot decode standard input: not a BMP, PNG, JPEG, GIF, WebP or TIFF file\n"},
      {run + "/dev/zero out.bgra",
       "boxblur: cannot read '/dev/zero': larger than the limit of 1073741824 bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const ProgramResult result = InShell(c.script, settings);
    EXPECT_EQ(result.err, c.error);
    // The tool is the last command in each script, so the shell passes its status on. Both failing
    // rows are input failures and give 2.
    EXPECT_EQ(result.exitStatus, c.error.empty() ? 0 : 2);
    if (c.error.empty()) {
      EXPECT_TRUE(test_files::ReadFile(folder / "out.bgra") == expected);
      fs::remove(folder / "out.bgra");
    }
    // Holds for both kinds of row: a good result has just been removed, and a failed run must not
    // have made one.
    EXPECT_FALSE(fs::exists(folder / "out.bgra"));
  }
}

TEST(Boxblur, TerminalsGiveNoImageAndGetNoImageBytes) {
  TemporaryFolder folder;
  WriteTranslucentBmp(folder / "translucent.bmp");
  // The names /dev/stdout and /dev/fd/2 have to be recognised as the terminal behind them, so that
  // image bytes do not reach it by another route than "-". The lines end in "\r\n" because the
  // terminal turns each newline written to it into that pair.
  const struct {
    Arguments arguments;
    std::string line;
  } cases[] = {
      {{"-", "out.png"},
       "boxblur: standard input is a terminal: give the image through a pipe or "
       "a redirection\r\n"},
      {{"--format", "png", "translucent.bmp", "-"},
       "boxblur: standard output is a terminal: redirect it to a file or a pipe\r\n"},
      {{"--format", "png", "translucent.bmp", "/dev/stdout"},
       "boxblur: standard output is a terminal: redirect it to a file or a pipe\r\n"},
      {{"--format", "png", "translucent.bmp", "/dev/fd/2"},
       "boxblur: descriptor 2 is a terminal: redirect it to a file or a pipe\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The child has the terminal as its standard input, output and error, so `screen` shows the
    // message just as a user would see it. The watcher has nothing to wait for and returns false
    // at once.
    const test_files::TerminalResult run =
        test_files::RunOnTerminal(BOXBLUR_PROGRAM, c.arguments, folder.Path(),
                                  [](pid_t, const std::string&) { return false; });
    EXPECT_TRUE(WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) != 0);
    EXPECT_EQ(run.screen, c.line);
  }
  // The first row names out.png as its output, and that file must not appear after the refusal.
  EXPECT_EQ(test_files::FolderEntries(folder.Path()), std::vector<std::string>{"translucent.bmp"});
}

}  // namespace
