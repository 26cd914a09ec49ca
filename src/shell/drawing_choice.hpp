#pragma once
// How the window draws its page. Where OpenGL is a software rasteriser, WebKit's compositor costs
// the web process most of a core while rows stream in; drawing without compositing costs a tenth
// of that and looks the same. On a real GPU WebKit's default stays.

#include <optional>
#include <string>
#include <string_view>

namespace trawlex::shell {

// The environment variable that forces the choice either way.
inline constexpr const char* kGpuVariable = "TRAWLEX_GPU";

enum class GpuChoice {
    Auto,  // composite unless the GL renderer is software
    On,    // WebKit's default, whatever the renderer
    Off,   // never composite
};

// The variable's value ("auto", "on", "off", any case); unset or empty is Auto. Anything else is
// not a choice (the caller says so and takes Auto).
std::optional<GpuChoice> parse_gpu_choice(const char* value);

// Whether a GL_RENDERER string names a software rasteriser (Mesa's llvmpipe, softpipe, swrast,
// OpenSWR, lavapipe under zink, Windows' WARP under WSL, ...).
bool is_software_renderer(std::string_view gl_renderer);

// Whether the window composites. `gl_renderer` is empty when it could not be read: WebKit's
// default then stays.
bool draws_composited(GpuChoice choice, const std::optional<std::string>& gl_renderer);

}  // namespace trawlex::shell
