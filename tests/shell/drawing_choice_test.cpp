/*
 * Checks the functions that decide whether the shell draws composited. parse_gpu_choice turns a
 * setting's text into a GpuChoice, is_software_renderer judges a renderer string, and
 * draws_composited combines the choice with an optional renderer string. Each is tested alone with
 * a table of inputs.
 */
#include "shell/drawing_choice.hpp"

#include <gtest/gtest.h>

namespace trawlex::shell {
namespace {

TEST(DrawingChoice, GpuVariableValues) {
    struct Case {
        const char* value;
        std::optional<GpuChoice> choice;
    };
    // Null and empty both mean Auto, and letter case is ignored. Other text gives nullopt instead
    // of Auto, so a caller can tell a mistyped value from an unset one.
    const Case cases[] = {
        {nullptr, GpuChoice::Auto}, {"", GpuChoice::Auto},       {"auto", GpuChoice::Auto},
        {"on", GpuChoice::On},      {"ON", GpuChoice::On},       {"off", GpuChoice::Off},
        {"Off", GpuChoice::Off},    {"1", std::nullopt},         {"yes", std::nullopt},
        {" off", std::nullopt},     {"software", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_gpu_choice(c.value), c.choice) << (c.value ? c.value : "(unset)");
    }
}

// GL_RENDERER strings as drivers report them.
TEST(DrawingChoice, SoftwareRenderers) {
    struct Case {
        std::string_view renderer;
        bool software;
    };
    // LLVM in the name is not enough, as the AMD row shows, and "SWR" counts but "SWRX" does not.
    // Layers such as zink and D3D12 are judged by the device they name inside.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa X11 swrast", true},
        {"SWR (LLVM 6.0, 256 bits)", true},
        {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
        {"zink (lavapipe)", true},
        {"D3D12 (Microsoft Basic Render Driver)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6700 XT (navi22, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"virgl (Intel(R) Iris(R) Xe Graphics)", false},
        {"SVGA3D; build: RELEASE;  LLVM;", false},
        {"D3D12 (NVIDIA GeForce RTX 4070)", false},
        {"Radeon SWRX 9000", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
}

TEST(DrawingChoice, CompositedOrNot) {
    const std::optional<std::string> software = "llvmpipe (LLVM 15.0.6, 256 bits)";
    const std::optional<std::string> gpu = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
    // With no renderer string, Auto still composites: only a recognised software renderer turns it
    // off. On and Off ignore the renderer.
    const std::optional<std::string> unknown;
    struct Case {
        GpuChoice choice;
        const std::optional<std::string>& renderer;
        bool composited;
    };
    const Case cases[] = {
        {GpuChoice::Auto, software, false}, {GpuChoice::Auto, gpu, true}, {GpuChoice::Auto, unknown, true},
        {GpuChoice::On, software, true},    {GpuChoice::On, gpu, true},   {GpuChoice::On, unknown, true},
        {GpuChoice::Off, software, false},  {GpuChoice::Off, gpu, false}, {GpuChoice::Off, unknown, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draws_composited(c.choice, c.renderer), c.composited)
            << static_cast<int>(c.choice) << " " << c.renderer.value_or("(unknown)");
    }
}

}  // namespace
}  // namespace trawlex::shell
