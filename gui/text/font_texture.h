#pragma once
// The font atlas in graphics memory, one byte per pixel. ImGui's OpenGL backend would upload it as
// RGBA32 after converting it into a second, four times larger copy in main memory.
#include <imgui.h>

namespace gui {

// Makes the OpenGL backend's shaders and buffers without its font texture, leaving the current
// context's font atlas alone. Call once after ImGui_ImplOpenGL3_Init.
void create_gl_objects_without_font_texture();

// Builds `atlas` where it is not built yet, uploads it as the font texture and frees the atlas's
// CPU-side pixels and input data (file bytes and glyph ranges are no longer read). Returns the
// texture, which the caller deletes while the OpenGL context is current.
unsigned int upload_font_texture(ImFontAtlas& atlas);

}  // namespace gui
