#include "gui/text/glyph_fallback.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <utility>

#include "gui/text/font_texture.h"
#include "gui/text/fonts.h"

namespace gui {

GlyphFallback::GlyphFallback(unsigned int texture, float display_scale, std::function<void()> wake)
    : texture_(texture),
      display_scale_(display_scale),
      wake_(std::move(wake)),
      startup_atlas_(ImGui::GetIO().Fonts) {}

GlyphFallback::~GlyphFallback() {
    if (thread_.joinable()) thread_.join();
    const GLuint texture = texture_;
    glDeleteTextures(1, &texture);
    ImGui::GetIO().Fonts = startup_atlas_;  // the context's own, which outlives it
}

void GlyphFallback::between_frames(const std::vector<char32_t>& missing) {
    if (!missing.empty()) {
        std::vector<char32_t> merged;
        std::ranges::set_union(wanted_, missing, std::back_inserter(merged));
        wanted_ = std::move(merged);
    }
    if (baking_ && baked_.load(std::memory_order_acquire)) {
        thread_.join();
        const GLuint old_texture = texture_;
        texture_ = upload_font_texture(*baking_);
        ImGui::GetIO().Fonts = baking_.get();
        glDeleteTextures(1, &old_texture);
        in_use_ = std::move(baking_);  // the atlas it replaces is no longer read
        baked_count_ = baking_count_;
    }
    if (!baking_ && wanted_.size() > baked_count_) start_bake();
}

void GlyphFallback::start_bake() {
    baking_ = std::make_unique<ImFontAtlas>();
    baking_count_ = wanted_.size();
    baked_.store(false, std::memory_order_relaxed);
    // The bake shares nothing with the frames but ImGui's allocation statistic of the current
    // context (io.MetricsActiveAllocations), which ImGui counts without a lock and nothing here
    // reads: it may end up off by the bake's allocations.
    thread_ = std::jthread([this, atlas = baking_.get(), wanted = wanted_] {
        bake_system_fonts(*atlas, display_scale_, wanted);
        baked_.store(true, std::memory_order_release);
        wake_();
    });
}

}  // namespace gui
