// The demo program: one window showing "PenguinsB.bmp" from the working directory beside
// its blurred copy.

#include <QGuiApplication>
#include <QIcon>

#include "app/classlib/forms.h"
#include "app/codecs/imaging_platform.h"
#include "ui/Unit1.h"

namespace {

// Started during static initialisation, before main, and shut down with its token when the
// program's statics are destroyed after main returns. By then Run has destroyed the window
// and every imaging object with it: each action releases its own before it returns.
const Gdiplus::ImagingPlatform imagingPlatform;

}  // namespace

int main(int argc, char* argv[]) {
  vcl::Application->Initialize(argc, argv);
  vcl::Application->SetMainFormOnTaskBar(true);
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/boxblur-demo.png")));
  vcl::Application->CreateForm(Form1);
  vcl::Application->Run();
  return 0;
}
