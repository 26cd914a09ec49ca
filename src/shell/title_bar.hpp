#pragma once
// Placement of the window's three title-bar buttons (close, minimise, zoom) inside the page's
// left title strip. The layout is pure arithmetic; the GTK layer reads the geometry, calls
// `position_traffic_lights` and applies the result.
//
// Coordinates are logical pixels with y growing downwards from the window's top edge. Button
// rectangles are relative to the title-bar container.

#include <optional>

namespace trawlex::shell {

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const Rect&) const = default;
};

inline constexpr double kButtonHeightExtra = 18;   // added to the close button's height
inline constexpr double kTitleBarHeightExtra = 4;  // added to the toolkit's own title-bar height
inline constexpr double kCloseButtonLeft = 13;     // left edge of the close button

struct TitleBarGeometry {
    Rect container;  // the title-bar container that holds the buttons, relative to the window
    Rect close;
    Rect minimize;
    Rect zoom;
};

// The title-bar height as the toolkit first made it, fixed by the first placement and kept for
// every later one, so placements after resizes do not grow the bar step by step.
class DefaultTitleBarHeight {
public:
    double fix(double current) {
        if (!value_) value_ = current;
        return *value_;
    }
    std::optional<double> value() const { return value_; }

private:
    std::optional<double> value_;
};

// The container's new frame (its x and width kept, hanging from the window's top edge) and the
// buttons lined up from the left inset at the spacing they already have; sizes and the buttons'
// y positions are kept.
TitleBarGeometry position_traffic_lights(const TitleBarGeometry& current, DefaultTitleBarHeight& default_height);

}  // namespace trawlex::shell
