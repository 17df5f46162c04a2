#include "ui/Unit1.h"

#include <cstdint>
#include <memory>
#include <string>

#include "app/classlib/extctrls.h"
#include "app/classlib/graphics.h"
#include "app/classlib/spin.h"
#include "app/classlib/stdctrls.h"
#include "app/imaging/gp_graphics.h"
#include "app/imaging/gp_image.h"
#include "app/rtl/memory_stream.h"
#include "app/rtl/sysutils.h"
#include "blur/box_blur.h"
#include "blur/running_sum_blur.h"

TForm1* Form1 = nullptr;

namespace {

// Looked up in the working directory on every action, so that a replaced file shows at once.
constexpr char kImageFileName[] = "PenguinsB.bmp";

// Each picture holds its image inset this far from its left and top edges...
constexpr int kImageInset = 15;
// ...on a white bitmap this much larger than the image: 5 pixels to spare right and below.
constexpr int kPictureMargin = 20;
constexpr int kFirstPictureLeft = 10;
constexpr int kPictureGap = 10;

// Moves `image` to (left, top) and shows `content` inset on a fresh white bitmap. The old
// bitmap is dropped before the new one is made, so two full-size bitmaps are never held at
// once; the control takes the new bitmap's size. The drawing surface lives only for the draw.
void ShowFramed(vcl::TImage& image, int left, int top, const Gdiplus::TGPImage& content, int width,
                int height) {
  image.Picture()->Clear();
  image.SetLeft(left);
  image.SetTop(top);
  vcl::TBitmap* bitmap = image.Picture()->Bitmap();
  bitmap->SetSize(width + kPictureMargin, height + kPictureMargin);
  Gdiplus::TGPGraphics surface(bitmap->Canvas()->Handle());
  surface.DrawImage(&content, kImageInset, kImageInset);
}

}  // namespace

TForm1::TForm1() {
  BindComponent("Image1", Image1);
  BindComponent("Image2", Image2);
  BindComponent("Button1", Button1);
  BindComponent("CheckBox1", CheckBox1);
  BindComponent("SpinEdit1", SpinEdit1);
  BindHandler("FormCreate", &TForm1::FormCreate);
  BindHandler("Button1Click", &TForm1::Button1Click);
  BindHandler("CheckBox1Click", &TForm1::CheckBox1Click);
  BindHandler("SpinEdit1Change", &TForm1::SpinEdit1Change);
  ReadForm(QStringLiteral(":/forms/Unit1.dfm"));
}

void TForm1::FormCreate(vcl::TObject* /*Sender*/) {
  // The spin edit has no window yet, so this raises its OnChange at once: the window opens
  // with both pictures already drawn.
  SpinEdit1->SetValue(5);
}

void TForm1::SpinEdit1Change(vcl::TObject* /*Sender*/) {
  if (SpinEdit1->Value() < 0) {
    // Writing the value raises OnChange again, and that nested call draws with radius 0;
    // drawing here as well would draw twice.
    SpinEdit1->SetValue(0);
    return;
  }
  Button1Click(nullptr);
}

void TForm1::CheckBox1Click(vcl::TObject* /*Sender*/) { Button1Click(nullptr); }

void TForm1::Button1Click(vcl::TObject* /*Sender*/) {
  const std::int32_t radius = SpinEdit1->Value();
  const std::string path = vcl::ExpandFileName(kImageFileName);

  // Locals are released in the reverse of their declaration, also when a step below raises.
  // A bitmap decoded from a stream may go back to it for as long as it lives, so the memory
  // stream (and the adapter over it) are declared first and released last. `blurred` is
  // declared ahead of `decoded` so that the bitmap tied to the stream goes first and the
  // independent blurred copy after it. Each drawing surface lives only inside ShowFramed.
  vcl::TMemoryStream memoryStream;
  memoryStream.LoadFromFile(path);
  vcl::TStreamAdapter adapter(&memoryStream);
  std::unique_ptr<Gdiplus::TGPBitmap> blurred;
  const Gdiplus::TGPBitmap decoded(&adapter, false);
  // Both said before either picture is touched, so that both keep what they showed, as they
  // do when the file cannot be read at all. Memory that ran out is no fault of the file.
  const Gdiplus::Status decodeStatus = decoded.GetLastStatus();
  if (decodeStatus == Gdiplus::Status::OutOfMemory) throw vcl::EOutOfMemory();
  if (decodeStatus != Gdiplus::Status::Ok) {
    throw vcl::Exception("ファイル " + path + " は画像として読み込めません。 " +
                         decoded.GetLastStatusText() + " ");
  }
  const auto width = static_cast<int>(decoded.GetWidth());
  const auto height = static_cast<int>(decoded.GetHeight());

  // Each picture is larger than its image: a thin image that decodes within the pixel limit
  // may still ask for pictures past it, which is refused before either picture is touched.
  vcl::TBitmap::CheckSize(width + kPictureMargin, height + kPictureMargin);

  blurred = CheckBox1->Checked() ? blur::BoxBlur(decoded, radius)
                                 : blur::RunningSumBlur(decoded, radius, 1);
  // A filter hands back no bitmap at all only when even the small object of its copy could
  // not be made: memory ran out, and that is said before either picture is touched. (A copy
  // whose pixels could not be made is a bitmap holding nothing, shown as an empty frame.)
  if (blurred == nullptr) throw vcl::EOutOfMemory();

  ShowFramed(*Image1, kFirstPictureLeft, Image1->Top(), decoded, width, height);
  ShowFramed(*Image2, Image1->Left() + Image1->Width() + kPictureGap, Image1->Top(), *blurred,
             width, height);
}
