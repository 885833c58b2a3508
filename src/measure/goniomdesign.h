#pragma once

#include <vector>

#include "design.h"

// The design of the measurement window: the control panel (PicturePlant)
// with the result boxes, the modes and the commands, and the OPT panel
// (PictureOPT). The picture area is sized by the window itself.
namespace GoniomDesign {

const std::vector<Design::Control>& rows();

}  // namespace GoniomDesign
