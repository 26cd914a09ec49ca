#pragma once
// The GL renderer of the display the window opens on, as WebKit will find it: an EGL context on
// GDK's own X11 or Wayland display, made current long enough to read GL_RENDERER.

#include <optional>
#include <string>

typedef struct _GdkDisplay GdkDisplay;

namespace trawlex::shell {

// Main thread, after gtk_init (it uses the display's connection). Empty when it cannot tell: no
// EGL library, another windowing system, or no context could be made.
std::optional<std::string> read_gl_renderer(GdkDisplay* display);

}  // namespace trawlex::shell
