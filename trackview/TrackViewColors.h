// The colours of the track view, as (red, green, blue) with the alpha byte 0.
#pragma once

#include <GraphicsDefs.h>

namespace trackview_colors {

constexpr rgb_color kBlack = {0, 0, 0, 0};
constexpr rgb_color kGrey = {200, 200, 200, 0};
constexpr rgb_color kYellow = {255, 255, 0, 0};
constexpr rgb_color kGreenCyan = {0, 255, 150, 0};
constexpr rgb_color kPurple = {150, 0, 150, 0};
constexpr rgb_color kDarkBlue = {0, 0, 200, 0};
constexpr rgb_color kBlue = {0, 0, 255, 0};
constexpr rgb_color kRed = {255, 0, 0, 0};
constexpr rgb_color kLightGreen = {100, 255, 100, 0};

}  // namespace trackview_colors
