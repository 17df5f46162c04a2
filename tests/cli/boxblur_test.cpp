// The real program, run as a child process in a temporary folder: its outputs against the
// filters run here on the same decoded input, and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/codecs/imaging_platform.h"
#include "app/imaging/gp_image.h"
#include "app/rtl/memory_stream.h"
#include "blur/box_blur.h"
#include "blur/running_sum_blur.h"
#include "tests/cli/run_program.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/bmp_builder.h"

namespace {

namespace fs = std::filesystem;
using Gdiplus::TGPBitmap;
using test_files::ProgramResult;
using test_files::TemporaryFolder;

ProgramResult Boxblur(const TemporaryFolder& folder, const std::vector<std::string>& arguments,
                      bool unprivileged = false) {
  return test_files::RunProgram(BOXBLUR_PROGRAM, arguments, {folder.Path(), unprivileged});
}

std::unique_ptr<TGPBitmap> DecodeFile(const fs::path& path) {
  static const Gdiplus::ImagingPlatform platform;
  vcl::TMemoryStream stream;
  stream.LoadFromFile(path.string());
  vcl::TStreamAdapter adapter(&stream, vcl::TStreamOwnership::soReference);
  return std::make_unique<TGPBitmap>(&adapter);
}

// What the .bgra output must hold: the pixels as 32-bit ARGB, rows without slack.
std::vector<std::uint8_t> ArgbRows(TGPBitmap& image) {
  const auto width = static_cast<std::int32_t>(image.GetWidth());
  const auto height = static_cast<std::int32_t>(image.GetHeight());
  Gdiplus::BitmapData data;
  if (image.LockBits(Gdiplus::MakeRect(0, 0, width, height), Gdiplus::ImageLockModeRead,
                     Gdiplus::PixelFormat32bppARGB, &data) != Gdiplus::Status::Ok) {
    ADD_FAILURE() << "cannot lock the image";
    return {};
  }
  std::vector<std::uint8_t> rows;
  const auto* row = static_cast<const std::uint8_t*>(data.Scan0);
  for (std::int32_t y = 0; y < height; ++y, row += data.Stride) {
    rows.insert(rows.end(), row, row + static_cast<std::size_t>(width) * 4);
  }
  image.UnlockBits(&data);
  return rows;
}

// A small image with an odd width (row padding in the file) and alpha that varies, so that
// the alpha channel is blurred too.
void WriteTranslucentBmp(const fs::path& path) {
  test_support::Picture picture = test_support::Picture::Filled(23, 9, 0);
  for (std::int32_t y = 0; y < picture.height; ++y) {
    for (std::int32_t x = 0; x < picture.width; ++x) {
      const auto seed = static_cast<std::uint32_t>(x * 2654435761u ^ (y + 1) * 40503u);
      picture.Set(x, y, seed * 2246822519u);
    }
  }
  test_files::WriteFile(
      path, test_support::BuildBmp(picture, {.bitCount = 32,
                                             .compression = test_support::BmpCompression::Bitfields,
                                             .header = test_support::BmpHeader::V5})
                .bytes);
}

struct FilterCase {
  const char* name;
  std::vector<std::string> options;
  std::function<std::unique_ptr<TGPBitmap>(const TGPBitmap&)> reference;
};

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
    {"three-pass, smallest radius",
     {"--filter", "three-pass", "--radius", "-2147483648"},
     [](const TGPBitmap& s) { return blur::BoxBlur(s, INT32_MIN); }},
};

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
    ASSERT_EQ(source->GetPixelFormat() == Gdiplus::PixelFormat32bppARGB, hasAlpha) << input;
    for (const FilterCase& c : kFilterCases) {
      SCOPED_TRACE(std::string(input) + ", " + c.name);
      const std::vector<std::uint8_t> expected = ArgbRows(*c.reference(*source));
      ASSERT_EQ(expected.size(), std::size_t{source->GetWidth()} * source->GetHeight() * 4);

      for (const char* output : {"out.bgra", "out.png"}) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {input, output});
        const ProgramResult result = Boxblur(folder, arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, "");
      }
      EXPECT_TRUE(test_files::ReadFile(folder / "out.bgra") == expected) << "bgra differs";
      EXPECT_TRUE(ArgbRows(*DecodeFile(folder / "out.png")) == expected) << "png differs";
    }
  }
  // Only the inputs and the finished outputs: no temporary file is left behind.
  EXPECT_EQ(test_files::FolderEntries(folder.Path()),
            (std::vector<std::string>{"PenguinsB.bmp", "out.bgra", "out.png", "translucent.bmp"}));
}

TEST(Boxblur, TimePrintsTheThreePhasesOnStandardError) {
  TemporaryFolder folder;
  fs::copy_file(SAMPLE_IMAGE, folder / "PenguinsB.bmp");
  const ProgramResult result = Boxblur(folder, {"--time", "PenguinsB.bmp", "out.png"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  double decodeMs = -1, blurMs = -1, encodeMs = -1;
  int length = 0;
  EXPECT_EQ(
      std::sscanf(result.err.c_str(), "boxblur: decode %lf ms, blur %lf ms, encode %lf ms\n%n",
                  &decodeMs, &blurMs, &encodeMs, &length),
      3)
      << result.err;
  EXPECT_EQ(static_cast<std::size_t>(length), result.err.size()) << result.err;
  EXPECT_GE(std::min({decodeMs, blurMs, encodeMs}), 0.0);
}

TEST(Boxblur, HelpGoesToStandardOutput) {
  TemporaryFolder folder;
  const ProgramResult result = Boxblur(folder, {"--help"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out.rfind("Usage: boxblur", 0), 0u) << result.out;
  EXPECT_EQ(result.err, "");
}

// Every file under `folder` with its contents, to show that a failed run changed nothing.
std::map<std::string, std::vector<std::uint8_t>> Snapshot(const fs::path& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    files[name] =
        entry.is_regular_file() ? test_files::ReadFile(entry.path()) : std::vector<std::uint8_t>{};
  }
  return files;
}

using Arguments = std::vector<std::string>;
// Makes the files a case needs in the folder and returns the arguments to run with.
using Prepare = std::function<Arguments(const fs::path& folder)>;

// The line a failure prints on standard error: all of it, or how it starts when the rest is
// the decoder's or the parser's own wording.
struct ExpectedLine {
  std::string text;
  bool whole = true;
};
using Expect = std::function<ExpectedLine(const fs::path& folder)>;

Prepare Just(Arguments arguments) {
  return [arguments](const fs::path&) { return arguments; };
}

Prepare WithInput(std::vector<std::uint8_t> bytes) {
  return [bytes](const fs::path& folder) {
    test_files::WriteFile(folder / "hostile.bmp", bytes);
    return Arguments{"hostile.bmp", "existing.png"};
  };
}

Prepare WithBmp(const std::function<void(test_support::BmpFile&)>& corrupt) {
  test_support::BmpFile file =
      test_support::BuildBmp(test_support::Picture::Filled(4, 3, 0xFF336699), {});
  corrupt(file);
  return WithInput(file.bytes);
}

Expect Exactly(std::string line) {
  return [line](const fs::path&) { return ExpectedLine{line}; };
}

Expect StartingWith(std::string start) {
  return [start](const fs::path&) { return ExpectedLine{start, false}; };
}

// The run-time library's file-open message after the name as given.
Expect OpenFailure(std::string name, int error) {
  return [name, error](const fs::path& folder) {
    return ExpectedLine{"boxblur: " + name + ": ファイル " + (folder / name).string() +
                        " は開けません。 " + std::system_category().message(error) + "\n"};
  };
}

Expect OutputFailure(const std::string& name, int error) {
  return Exactly("boxblur: " + name + ": " + std::system_category().message(error) + "\n");
}

std::vector<std::uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

struct FailureCase {
  const char* name;
  // The folder already holds a readable PenguinsB.bmp and an earlier result existing.png.
  Prepare prepare;
  int exitStatus;
  Expect expect;
  bool unprivileged = false;
};

// The decoder's reason is its own; the line must name the file and give one.
const Expect kUndecodable = StartingWith("boxblur: hostile.bmp: ");

const FailureCase kFailureCases[] = {
    {"missing input", Just({"absent.bmp", "existing.png"}), 2, OpenFailure("absent.bmp", ENOENT)},
    {"input is a directory",
     [](const fs::path& folder) {
       fs::create_directory(folder / "folder.bmp");
       return Arguments{"folder.bmp", "existing.png"};
     },
     2, OpenFailure("folder.bmp", EISDIR)},
    {"input is a dangling symbolic link",
     [](const fs::path& folder) {
       fs::create_symlink(folder / "gone.bmp", folder / "link.bmp");
       return Arguments{"link.bmp", "existing.png"};
     },
     2, OpenFailure("link.bmp", ENOENT)},
    {"input without read permission",
     [](const fs::path& folder) {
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
       f.SetWidth(100000);
       f.SetHeight(100000);
     }),
     2, kUndecodable},
    {"BMP pixels past the end", WithBmp([](auto& f) { f.SetPixelDataOffset(1u << 20); }), 2,
     kUndecodable},
    {"output in a missing folder", Just({"PenguinsB.bmp", "missing/out.png"}), 3,
     OutputFailure("missing/out.png", ENOENT)},
    {"output in a read-only folder, earlier result there",
     [](const fs::path& folder) {
       fs::create_directory(folder / "readonly");
       test_files::WriteFile(folder / "readonly" / "out.bgra", Text("earlier"));
       fs::permissions(folder / "readonly", fs::perms::owner_read | fs::perms::owner_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
       return Arguments{"PenguinsB.bmp", "readonly/out.bgra"};
     },
     3, OutputFailure("readonly/out.bgra", EACCES), true},
    {"PNG output wider than PNG readers open",
     [](const fs::path& folder) {
       const test_support::Picture wide = test_support::Picture::Filled(1'000'001, 1, 0xFF336699);
       test_files::WriteFile(folder / "wide.bmp", test_support::BuildBmp(wide, {}).bytes);
       return Arguments{"wide.bmp", "existing.png"};
     },
     3,
     Exactly("boxblur: existing.png: image of 1000001 x 1 pixels has a side over 1000000 pixels, "
             "more than PNG readers open\n")},
    {"output is a directory",
     [](const fs::path& folder) {
       fs::create_directory(folder / "taken.png");
       return Arguments{"PenguinsB.bmp", "taken.png"};
     },
     3, OutputFailure("taken.png", EISDIR)},
    {"unknown option", Just({"--frobnicate", "PenguinsB.bmp", "existing.png"}), 1,
     Exactly("boxblur: unknown option '--frobnicate' (see 'boxblur --help')\n")},
    {"radius out of range", Just({"--radius", "2147483648", "PenguinsB.bmp", "existing.png"}), 1,
     StartingWith("boxblur: invalid radius '2147483648'")},
    {"output of an unknown format", Just({"PenguinsB.bmp", "out.jpg"}), 1,
     StartingWith("boxblur: output 'out.jpg' ")},
    {"missing output operand", Just({"PenguinsB.bmp"}), 1,
     StartingWith("boxblur: missing OUTPUT ")},
};

void CheckFailure(const FailureCase& c) {
  SCOPED_TRACE(c.name);
  TemporaryFolder folder;
  // The unprivileged runs need to reach the folder and read the sample in it.
  fs::permissions(folder.Path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::copy_file(SAMPLE_IMAGE, folder / "PenguinsB.bmp");
  test_files::WriteFile(folder / "existing.png", Text("an earlier result"));
  const Arguments arguments = c.prepare(folder.Path());
  const auto before = Snapshot(folder.Path());

  const ProgramResult result = Boxblur(folder, arguments, c.unprivileged);
  EXPECT_EQ(result.exitStatus, c.exitStatus);
  const ExpectedLine expected = c.expect(folder.Path());
  if (expected.whole) {
    EXPECT_EQ(result.err, expected.text);
  } else {
    EXPECT_TRUE(result.err.starts_with(expected.text) &&
                result.err.size() > expected.text.size() + 1)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
  }
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(Snapshot(folder.Path()) == before) << "the run changed the folder";
}

TEST(Boxblur, FailuresReportOneLineAndChangeNoFile) {
  for (const FailureCase& c : kFailureCases) {
    if (!c.unprivileged) CheckFailure(c);
  }
}

TEST(Boxblur, PermissionFailuresReportOneLineAndChangeNoFile) {
  if (!test_files::CanRunUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user";
  for (const FailureCase& c : kFailureCases) {
    if (c.unprivileged) CheckFailure(c);
  }
}

}  // namespace
