// Both dialogs as the player will see them: the backgrounds with the button
// pictures centred on their controls and sample control texts, for checking by eye.
#pragma once

#include <QImage>
#include <map>

namespace art {

// pictures: by resource id (129 ... 143), all of one scale; the preview has that scale too
QImage PreviewLogin(const std::map<int, QImage>& pictures, bool hover);
QImage PreviewMain(const std::map<int, QImage>& pictures, bool hover, int progressWidth);

}  // namespace art
