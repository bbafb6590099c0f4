#include "gui/text/font_texture.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace gui {
namespace {

// Texture swizzling is core from OpenGL 3.3 and an extension before.
bool swizzle_supported() {
    int major = 0, minor = 0;
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version && std::sscanf(version, "%d.%d", &major, &minor) == 2 &&
        (major > 3 || (major == 3 && minor >= 3)))
        return true;
    return SDL_GL_ExtensionSupported("GL_ARB_texture_swizzle") == SDL_TRUE;
}

// Without swizzling the texture is white RGBA with the atlas as alpha, filled a band of rows at a
// time so that no full RGBA copy exists in main memory.
void upload_as_rgba(const unsigned char* alpha, int width, int height) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    constexpr int band_rows = 64;
    std::vector<uint32_t> band(static_cast<size_t>(width) * band_rows);
    for (int top = 0; top < height; top += band_rows) {
        const int rows = std::min(band_rows, height - top);
        const unsigned char* source = alpha + static_cast<size_t>(top) * width;
        for (size_t i = 0; i < static_cast<size_t>(width) * rows; ++i)
            band[i] = 0x00FFFFFFu | static_cast<uint32_t>(source[i]) << 24;  // little-endian RGBA
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, top, width, rows, GL_RGBA, GL_UNSIGNED_BYTE,
                        band.data());
    }
}

}  // namespace

void create_gl_objects_without_font_texture() {
    // The backend makes a texture of whatever atlas the context has: given an empty one, that is
    // the small built-in font, thrown away at once.
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* const fonts = io.Fonts;
    ImFontAtlas placeholder;
    io.Fonts = &placeholder;
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    io.Fonts = fonts;
}

unsigned int upload_font_texture(ImFontAtlas& atlas) {
    unsigned char* alpha = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&alpha, &width, &height);

    GLint last_texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (swizzle_supported()) {
        // Sampled as white with the atlas as alpha, as the backend's shader expects.
        const GLint white_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_alpha);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, alpha);
    } else {
        upload_as_rgba(alpha, width, height);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));

    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture)));
    atlas.ClearTexData();
    atlas.ClearInputData();
    return texture;
}

}  // namespace gui
