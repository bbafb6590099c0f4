#pragma once
// Glyphs for characters none of the window's fonts has, from whatever font the desktop has them
// in. The whole font atlas is baked anew on another thread with those fonts behind the others;
// between two frames the finished atlas and its texture replace the ones in use, so no frame waits
// for a bake.
#include <imgui.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace gui {

class GlyphFallback {
  public:
    // Takes over `texture`, the font texture of the context's atlas in use, which was baked at
    // `display_scale`. `wake` is called on the baking thread when an atlas is ready.
    GlyphFallback(unsigned int texture, float display_scale, std::function<void()> wake);
    GlyphFallback(const GlyphFallback&) = delete;
    GlyphFallback& operator=(const GlyphFallback&) = delete;
    // Waits for a bake that still runs, and deletes the texture in use: call with the OpenGL
    // context current, before the ImGui context goes.
    ~GlyphFallback();

    // Between frames, with the OpenGL context current: takes in `missing` code points (ascending,
    // new ones only), puts a finished atlas in use and starts a bake for characters still missing.
    void between_frames(const std::vector<char32_t>& missing);

  private:
    void start_bake();

    unsigned int texture_;
    const float display_scale_;
    const std::function<void()> wake_;
    ImFontAtlas* const startup_atlas_;
    std::vector<char32_t> wanted_;         // every character asked for, ascending
    size_t baking_count_ = 0;              // how many of them the bake underway covers
    size_t baked_count_ = 0;               // how many the atlas in use was baked for
    std::unique_ptr<ImFontAtlas> in_use_;  // none while the start-up atlas serves
    std::unique_ptr<ImFontAtlas> baking_;
    std::atomic<bool> baked_{false};
    std::jthread thread_;
};

}  // namespace gui
