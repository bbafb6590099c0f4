#pragma once
// ImGui keeps copies of what is typed into a text field: the field's edit buffers, its undo
// history, the queue of typed characters and a scratch buffer. These functions make sure no such
// copy of the password outlives its use.
namespace gui {

// From now on every heap block ImGui frees is overwritten with zeros first, so a buffer that ImGui
// grows or releases leaves no copy behind. Call before creating the ImGui context.
void use_wiping_imgui_allocator();

// Overwrites every copy of typed text that the current ImGui context holds over its full capacity,
// frees the text field state's buffers and forgets which field it belonged to (a field that still
// has keyboard focus loses it). Does nothing without a current context.
void wipe_imgui_text_copies();

}  // namespace gui
