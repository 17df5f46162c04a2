#pragma once

namespace blur {

// How the filters treat alpha. kStraight blurs the four channels on their own, as the window
// does. kWeighted weights every colour by its pixel's alpha, so that colour from transparent
// pixels never bleeds into visible ones (see blur/alpha_weighted.h); alpha itself comes out
// the same in both.
enum class AlphaMode { kStraight, kWeighted };

}  // namespace blur
