#include "shell/gtk_window_icon.hpp"

#include <gtk/gtk.h>

namespace trawlex::shell {

void set_window_icon(GtkWindow* window) {
    const auto pixels = window_icon_rgba();
    // The pixels are static, so the picture shares them instead of copying.
    GBytes* bytes = g_bytes_new_static(pixels.data(), pixels.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                                                kWindowIconSize, kWindowIconSize * 4);
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
}

}  // namespace trawlex::shell
