/*
 * Clears typed text from ImGui's memory by two routes: the allocator hook zeroes blocks as they
 * are freed, and the wipe function overwrites buffers that are still held. Both use
 * explicit_bzero, which the compiler may not drop as a dead store.
 */
#include "gui/widgets/imgui_wipe.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

namespace gui {
namespace {

void* allocate(size_t size, void*) { return malloc(size); }

void wipe_and_free(void* block, void*) {
    if (!block) return;
    // The hook is not told the block's size, so malloc is asked for it.
    explicit_bzero(block, malloc_usable_size(block));
    free(block);
}

template <class T>
void wipe(ImVector<T>& vector) {
    // Capacity, not Size: bytes beyond the current end may remain from a longer text.
    if (vector.Data) explicit_bzero(vector.Data, static_cast<size_t>(vector.Capacity) * sizeof(T));
}

}  // namespace

void use_wiping_imgui_allocator() { ImGui::SetAllocatorFunctions(allocate, wipe_and_free); }

void wipe_imgui_text_copies() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context) return;
    ImGuiContext& g = *context;
    ImGuiInputTextState& state = g.InputTextState;
    // A field that is still active would expect its state on the next frame.
    if (state.ID != 0 && g.ActiveId == state.ID) ImGui::ClearActiveID();

    // Wiped while the pointers are still there; ClearFreeMemory releases these buffers.
    wipe(state.TextW);
    wipe(state.TextA);
    wipe(state.InitialTextA);
    state.ClearFreeMemory();
    explicit_bzero(&state.Stb, sizeof(state.Stb));  // the undo history holds deleted characters
    state.CurLenW = state.CurLenA = 0;
    state.TextAIsValid = false;
    state.ID = 0;

    wipe(g.IO.InputQueueCharacters);
    g.IO.InputQueueCharacters.clear();
    g.IO.InputQueueSurrogate = 0;
    explicit_bzero(g.TempBuffer, sizeof(g.TempBuffer));
}

}  // namespace gui
