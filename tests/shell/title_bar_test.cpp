#include "shell/title_bar.hpp"

#include <gtest/gtest.h>

namespace trawlex::shell {
namespace {

// Buttons as the toolkit first lays them out: 20 apart, starting at 7.
TitleBarGeometry initial(double button_height, double bar_height) {
    TitleBarGeometry g;
    g.container = {0, 0, 1440, bar_height};
    g.close = {7, 6, 14, button_height};
    g.minimize = {27, 6, 14, button_height};
    g.zoom = {47, 6, 14, button_height};
    return g;
}

TEST(TitleBar, TallButtonsSetTheHeight) {
    DefaultTitleBarHeight fixed;
    TitleBarGeometry placed = position_traffic_lights(initial(16, 28), fixed);
    EXPECT_EQ(placed.container, (Rect{0, 0, 1440, 34}));  // 16 + 18 > 28
    EXPECT_EQ(placed.close, (Rect{13, 6, 14, 16}));
    EXPECT_EQ(placed.minimize, (Rect{33, 6, 14, 16}));
    EXPECT_EQ(placed.zoom, (Rect{53, 6, 14, 16}));
    EXPECT_EQ(fixed.value(), 28);
}

TEST(TitleBar, HighToolkitBarGrowsByFour) {
    for (double bar : {34.0, 40.0}) {  // equal to and above button height + 18
        DefaultTitleBarHeight fixed;
        EXPECT_EQ(position_traffic_lights(initial(16, bar), fixed).container.height, bar + 4) << bar;
    }
}

TEST(TitleBar, RepeatedPlacementIsStable) {
    DefaultTitleBarHeight fixed;
    TitleBarGeometry first = position_traffic_lights(initial(12, 28), fixed);  // 12 + 18 > 28: 30
    EXPECT_EQ(first.container.height, 30);
    TitleBarGeometry again = first;
    for (int resize = 0; resize < 50; ++resize) {
        again.container.width = 960 + resize;  // a resize changes the width, not the bar
        again = position_traffic_lights(again, fixed);
        EXPECT_EQ(again.container.height, 30);
        EXPECT_EQ(again.close, first.close);
        EXPECT_EQ(again.minimize, first.minimize);
        EXPECT_EQ(again.zoom, first.zoom);
    }
    EXPECT_EQ(fixed.value(), 28);  // the first call's height stays
}

TEST(TitleBar, DefaultHeightIsTheFirstOnly) {
    DefaultTitleBarHeight fixed;
    TitleBarGeometry placed = position_traffic_lights(initial(10, 30), fixed);  // 10 + 18 <= 30: 34
    EXPECT_EQ(placed.container.height, 34);
    // The placed bar (34) is read back on the next call; the height stays 30 + 4, not 34 + 4.
    EXPECT_EQ(position_traffic_lights(placed, fixed).container.height, 34);
}

}  // namespace
}  // namespace trawlex::shell
