/*
 * Works out new frames from the current ones and returns them, remembering nothing between calls
 * but the caller's default height.
 */
#include "shell/title_bar.hpp"

namespace trawlex::shell {

TitleBarGeometry position_traffic_lights(const TitleBarGeometry& current, DefaultTitleBarHeight& default_height) {
    TitleBarGeometry placed = current;
    const double button_height = current.close.height;
    const double close_x = current.close.x;
    const double platform_height = default_height.fix(current.container.height);

    // A 14-high button gives 32, which beats a platform height of 28; against a platform height of
    // 40 the result is 44.
    const double height = button_height + kButtonHeightExtra > platform_height
                              ? button_height + kButtonHeightExtra
                              : platform_height + kTitleBarHeightExtra;
    placed.container.height = height;
    placed.container.y = 0;  // hangs from the window's top edge

    // Measured from the current frames, so placing already placed buttons again leaves them where
    // they are.
    const double spacing = current.minimize.x - close_x;
    Rect* buttons[] = {&placed.close, &placed.minimize, &placed.zoom};
    for (int i = 0; i < 3; ++i) buttons[i]->x = kCloseButtonLeft + i * spacing;
    return placed;
}

}  // namespace trawlex::shell
