#pragma once
// The app's window icon: the 32x32 artwork (config/icons/32x32.png) compiled in as RGBA rows, so
// the window has its icon without reading or decoding anything at run time.

#include <span>

typedef struct _GtkWindow GtkWindow;

namespace trawlex::shell {

inline constexpr int kWindowIconSize = 32;

// 32 rows of 32 pixels, each 8-bit R, G, B and A (not premultiplied): 4,096 bytes.
std::span<const unsigned char> window_icon_rgba();

// Main thread. The icon that the window manager and task switchers show for `window`.
void set_window_icon(GtkWindow* window);

}  // namespace trawlex::shell
