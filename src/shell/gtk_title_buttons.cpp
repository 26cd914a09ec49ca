/*
 * Draws three GTK buttons over the page and keeps them at the places position_traffic_lights works
 * out. install builds the buttons, seeds the geometry, places them once and then listens to the
 * overlay's size-allocate, so a new width runs the same place step. The signal handlers get a raw
 * pointer to the shared Parts object, so the destructor disconnects and destroys what uses it
 * before letting it go. Window and overlay are weak pointers, which GObject sets to null if either
 * dies first.
 */
#include "shell/gtk_title_buttons.hpp"

#include "shell/title_bar.hpp"

#include <gtk/gtk.h>

#include <array>
#include <cmath>

namespace trawlex::shell {
namespace {

// The buttons' size and their first places before any placement: 14 px circles 20 px apart,
// vertically centred in the page's 36 px title bar; the toolkit bar they stand in would be 28 px.
constexpr double kButtonSize = 14;
constexpr double kInitialLeft = 7;
constexpr double kInitialSpacing = 20;
constexpr double kButtonTop = 11;
constexpr double kToolkitTitleBarHeight = 28;

// The zero padding and 14 px minimums override the theme's larger button sizes, and the 7 px
// radius is half of kButtonSize, so change them together. The :backdrop rule is as specific as the
// colour rules and wins only because it comes after them.
constexpr const char* kCss = R"(
button.trawlex-title-button {
  min-width: 14px; min-height: 14px; padding: 0; margin: 0; border: none; border-radius: 7px;
  box-shadow: none; background-image: none;
}
button.trawlex-title-button.close { background-color: #ff5f57; }
button.trawlex-title-button.minimize { background-color: #febc2e; }
button.trawlex-title-button.maximize { background-color: #28c840; }
button.trawlex-title-button:hover { opacity: 0.85; }
button.trawlex-title-button:backdrop { background-color: #c8c8c8; }
)";

// Rounds to the nearest pixel where a plain cast would cut off: 7.6 becomes 8, not 7.
int to_pixels(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

struct TitleButtons::Parts {
    GtkWidget* window = nullptr;   // weak
    GtkWidget* overlay = nullptr;  // weak
    std::array<GtkWidget*, 3> buttons{};  // close, minimize, maximize; owned by the overlay
    // Carries over between placements: each one starts from the previous result with only the
    // container width replaced.
    TitleBarGeometry geometry;
    DefaultTitleBarHeight default_height;
    gulong allocate_handler = 0;
    std::function<void(GtkWidget*, const GdkEvent*)> on_menu_request;

    // Margins are measured from the overlay's corner, so each is the container's offset plus the
    // button's offset inside it: a container at x 0 and a button at x 27 give a start margin of
    // 27. The order of rects must match that of buttons.
    void place(double width) {
        geometry.container.width = width;
        geometry = position_traffic_lights(geometry, default_height);
        const Rect* rects[] = {&geometry.close, &geometry.minimize, &geometry.zoom};
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            // Setting an unchanged margin queues nothing, so placing inside size-allocate settles.
            gtk_widget_set_margin_start(buttons[i], to_pixels(geometry.container.x + rects[i]->x));
            gtk_widget_set_margin_top(buttons[i], to_pixels(geometry.container.y + rects[i]->y));
        }
    }
};

namespace {

void on_overlay_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
    static_cast<TitleButtons::Parts*>(data)->place(allocation->width);
}

// Takes only the single secondary press. FALSE lets other presses reach the button's own handler,
// which later emits "clicked"; TRUE stops the event here. A double click also sends a
// GDK_2BUTTON_PRESS event, which the type test ignores.
gboolean on_button_press(GtkWidget* button, GdkEventButton* event, gpointer data) {
    auto* parts = static_cast<TitleButtons::Parts*>(data);
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY || !parts->on_menu_request) {
        return FALSE;
    }
    parts->on_menu_request(button, reinterpret_cast<GdkEvent*>(event));
    return TRUE;
}

// Asks the window for its state at each click, so it stays right when something else has maximised
// the window.
void toggle_maximized(GtkWindow* window) {
    if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
    else gtk_window_maximize(window);
}

GtkWidget* make_button(const char* role, const char* tooltip, GtkCssProvider* css) {
    GtkWidget* button = gtk_button_new();
    GtkStyleContext* style = gtk_widget_get_style_context(button);
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(style, "trawlex-title-button");
    gtk_style_context_add_class(style, role);
    gtk_widget_set_tooltip_text(button, tooltip);
    // Keeps keyboard focus from moving to a title button.
    gtk_widget_set_can_focus(button, FALSE);
    gtk_widget_set_size_request(button, to_pixels(kButtonSize), to_pixels(kButtonSize));
    // Start alignment on both axes makes the margins act as x and y coordinates; the default fill
    // would stretch the button across the overlay.
    gtk_widget_set_halign(button, GTK_ALIGN_START);
    gtk_widget_set_valign(button, GTK_ALIGN_START);
    // The button has no text label, so assistive tools get the tooltip as its name.
    if (AtkObject* accessible = gtk_widget_get_accessible(button)) atk_object_set_name(accessible, tooltip);
    return button;
}

}  // namespace

std::unique_ptr<TitleButtons> TitleButtons::install(ShellWindow& shell) {
    auto parts = std::make_shared<Parts>();
    parts->window = shell.gtk_window();
    parts->overlay = shell.overlay();
    // GObject keeps the address of this field, so Parts must stay at one heap address until the
    // weak pointer is removed.
    g_object_add_weak_pointer(G_OBJECT(parts->window), reinterpret_cast<gpointer*>(&parts->window));
    g_object_add_weak_pointer(G_OBJECT(parts->overlay), reinterpret_cast<gpointer*>(&parts->overlay));

    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
    parts->buttons = {make_button("close", "Close", css), make_button("minimize", "Minimize", css),
                      make_button("maximize", "Maximize", css)};
    // Each button's style context holds its own reference to the provider, so this one can go.
    g_object_unref(css);

    GtkWindow* window = GTK_WINDOW(parts->window);
    // The swapped connection passes the window as the first argument, which lets GTK's own window
    // functions serve directly as handlers.
    g_signal_connect_swapped(parts->buttons[0], "clicked", G_CALLBACK(gtk_window_close), window);
    g_signal_connect_swapped(parts->buttons[1], "clicked", G_CALLBACK(gtk_window_iconify), window);
    g_signal_connect_swapped(parts->buttons[2], "clicked", G_CALLBACK(toggle_maximized), window);

    Rect* rects[] = {&parts->geometry.close, &parts->geometry.minimize, &parts->geometry.zoom};
    // Gives left edges of 7, 27 and 47 as the starting geometry.
    for (int i = 0; i < 3; ++i) *rects[i] = Rect{kInitialLeft + i * kInitialSpacing, kButtonTop, kButtonSize, kButtonSize};
    GtkAllocation allocation{};
    gtk_widget_get_allocation(parts->overlay, &allocation);
    parts->geometry.container = Rect{0, 0, double(allocation.width), kToolkitTitleBarHeight};

    for (GtkWidget* button : parts->buttons) {
        g_signal_connect(button, "button-press-event", G_CALLBACK(on_button_press), parts.get());
        gtk_overlay_add_overlay(GTK_OVERLAY(parts->overlay), button);
    }
    parts->place(allocation.width);
    for (GtkWidget* button : parts->buttons) gtk_widget_show(button);
    // Every resize reaches the overlay as a new allocation, whatever caused it.
    parts->allocate_handler =
        g_signal_connect(parts->overlay, "size-allocate", G_CALLBACK(on_overlay_allocate), parts.get());
    return std::unique_ptr<TitleButtons>(new TitleButtons(std::move(parts)));
}

TitleButtons::TitleButtons(std::shared_ptr<Parts> parts) : parts_(std::move(parts)) {}

TitleButtons::~TitleButtons() {
    // A null overlay has already taken its buttons and handler with it. Otherwise the weak pointer
    // must be removed too, or GObject would later write null into freed memory.
    if (parts_->overlay) {
        g_signal_handler_disconnect(parts_->overlay, parts_->allocate_handler);
        for (GtkWidget* button : parts_->buttons) gtk_widget_destroy(button);
        g_object_remove_weak_pointer(G_OBJECT(parts_->overlay), reinterpret_cast<gpointer*>(&parts_->overlay));
    }
    if (parts_->window) {
        g_object_remove_weak_pointer(G_OBJECT(parts_->window), reinterpret_cast<gpointer*>(&parts_->window));
    }
}

void TitleButtons::set_on_menu_request(std::function<void(GtkWidget*, const GdkEvent*)> on_request) {
    parts_->on_menu_request = std::move(on_request);
}

}  // namespace trawlex::shell
