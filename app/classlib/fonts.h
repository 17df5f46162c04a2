#pragma once
// Font names that forms ask for but no Linux font carries, mapped once to installed fonts.

#include <QFont>

namespace vcl {

// Maps the Japanese Windows UI faces ("ＭＳ Ｐゴシック" and kin) to IPAPGothic
// (fonts-ipafont-gothic). Safe to call any number of times; the forms and the error box
// call it before they resolve a font.
void InstallFontSubstitutes();

// The font of the error box: the Japanese proportional gothic at a character height of
// 12 pixels, the same face the forms use.
QFont MessageFont();

}  // namespace vcl
