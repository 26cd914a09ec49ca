#include "shell/gtk_gl_renderer.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace trawlex::shell {

namespace {

// The EGL display on the same native display as GDK's; EGL_NO_DISPLAY on anything else.
EGLDisplay platform_display(GdkDisplay* display) {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base")) return EGL_NO_DISPLAY;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display) && epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_KHR_platform_x11")) {
        return eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display), nullptr);
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display) && epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_KHR_platform_wayland")) {
        return eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_KHR, gdk_wayland_display_get_wl_display(display),
                                        nullptr);
    }
#endif
    return EGL_NO_DISPLAY;
}

std::optional<std::string> renderer_of_current_context() {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (text == nullptr || *text == '\0') return std::nullopt;
    return std::string(text);
}

std::optional<std::string> read_with(EGLDisplay egl) {
    EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                  EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglBindAPI(EGL_OPENGL_ES_API) || !eglChooseConfig(egl, config_attributes, &config, 1, &configs) ||
        configs < 1) {
        return std::nullopt;
    }
    EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, context_attributes);
    if (context == EGL_NO_CONTEXT) return std::nullopt;
    // A context needs no surface where the driver allows it; a 1x1 buffer elsewhere.
    const bool surfaceless = epoxy_has_egl_extension(egl, "EGL_KHR_surfaceless_context");
    EGLSurface surface = EGL_NO_SURFACE;
    if (!surfaceless) {
        EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        surface = eglCreatePbufferSurface(egl, config, size);
    }
    std::optional<std::string> renderer;
    if ((surfaceless || surface != EGL_NO_SURFACE) && eglMakeCurrent(egl, surface, surface, context)) {
        renderer = renderer_of_current_context();
        eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (surface != EGL_NO_SURFACE) eglDestroySurface(egl, surface);
    eglDestroyContext(egl, context);
    return renderer;
}

}  // namespace

std::optional<std::string> read_gl_renderer(GdkDisplay* display) {
    // Without libEGL libepoxy would abort on the first call.
    if (display == nullptr || !epoxy_has_egl()) return std::nullopt;
    EGLDisplay egl = platform_display(display);
    EGLint major = 0;
    EGLint minor = 0;
    if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, &major, &minor)) return std::nullopt;
    std::optional<std::string> renderer = read_with(egl);
    // Left initialised: WebKit opens this same display for the window (the driver's threads are
    // the same ones), so terminating it would only make WebKit load the driver again.
    eglReleaseThread();
    return renderer;
}

}  // namespace trawlex::shell
