// The start-up cost of the fonts: reading the system font files and their character maps, and
// baking the atlas the window uploads, at display scales 1 and 2. The counters give the atlas's
// size and the number of glyphs baked.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "gui/text/fonts.h"

namespace {

void BM_ReadSystemFonts(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(gui::system_font_definitions());
}
BENCHMARK(BM_ReadSystemFonts)->Unit(benchmark::kMillisecond);

void BM_BakeFontAtlas(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0));
    const gui::FontDefinitions fonts = gui::system_font_definitions();
    int width = 0, height = 0, glyphs = 0;
    for (auto _ : state) {
        ImFontAtlas atlas;
        gui::install_fonts(atlas, fonts, scale);
        unsigned char* pixels = nullptr;
        atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
        glyphs = 0;
        for (const ImFont* font : atlas.Fonts) glyphs += font->Glyphs.Size;
    }
    state.counters["atlas_width"] = width;
    state.counters["atlas_height"] = height;
    state.counters["glyphs"] = glyphs;
}
BENCHMARK(BM_BakeFontAtlas)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
