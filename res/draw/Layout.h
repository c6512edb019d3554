// The dialogs' layout table (res/layout/DialogLayout.h), which the windows use as well, under the
// names the drawing code knows it by; kSize is each dialog's background picture.
#pragma once

#include "layout/DialogLayout.h"

namespace art {

using parlo::layout::Centred;
using parlo::layout::Cover;
using parlo::layout::Dlu;
using parlo::layout::Place;
using parlo::layout::ToPx;

namespace login {
using namespace parlo::layout::login;
inline constexpr QSize kSize = parlo::layout::login::kBackground;
}  // namespace login

namespace mainwin {
using namespace parlo::layout::mainwin;
inline constexpr QSize kSize = parlo::layout::mainwin::kBackground;
}  // namespace mainwin

}  // namespace art
