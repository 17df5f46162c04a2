#include "app/classlib/fonts.h"

#include <QString>
#include <mutex>

namespace vcl {

namespace {

// The Japanese proportional gothic that Debian's fonts-ipafont-gothic installs; it has the
// metrics closest to the Windows faces below.
const QString kJapaneseGothic = QStringLiteral("IPAPGothic");
const QString kMsPGothic = QStringLiteral("ＭＳ Ｐゴシック");

}  // namespace

void InstallFontSubstitutes() {
  // Forms name the face as Windows spells it, in full-width letters; the half-width
  // spelling and the UI face appear in hand-written resources too.
  static std::once_flag once;
  std::call_once(once, [] {
    for (const QString& windowsFace :
         {kMsPGothic, QStringLiteral("MS PGothic"), QStringLiteral("MS UI Gothic")}) {
      QFont::insertSubstitution(windowsFace, kJapaneseGothic);
    }
  });
}

QFont MessageFont() {
  InstallFontSubstitutes();
  QFont font(kMsPGothic);
  font.setPixelSize(12);
  return font;
}

}  // namespace vcl
