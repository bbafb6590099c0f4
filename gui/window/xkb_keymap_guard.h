#pragma once
// A guard around one xkbcommon call that SDL 2.26's Wayland driver makes for the keys of a virtual
// keyboard (wtype, a password manager's auto-type, a KVM switch or remote desktop that types):
// it looks a key up in the layout it keeps for the keyboard, and until the compositor has named a
// layout that is XKB_LAYOUT_INVALID. xkbcommon 1.5 takes that index as -1 and wraps it to one
// past the last layout of a key with a single layout, reading past the end of the key's layouts:
// the read yields no key, so the press is lost (Tab, Space or Enter do nothing, a letter types
// nothing), or a wild pointer, and the window crashes. sway sends no layout to a window before a
// virtual keyboard's first keys, so every such keyboard meets it. A bare SDL window crashes the
// same way: the fault is SDL's (2.26, as Debian 12 has it), not the window's.
//
// The program defines xkb_keymap_key_get_syms_by_level itself (gui/window/xkb_keymap_guard.cpp),
// and SDL's calls bind to the program's definition first: it asks for the first layout where no
// layout is named, as the compositor does for a keyboard it has named none for, and hands the call
// on to xkbcommon.

namespace gui {

// Looks up xkbcommon's own function once, before the window system starts; also what links the
// guard into the program. False when xkbcommon is not loaded: the guard then finds no key.
bool prepare_xkb_keymap_guard();

}  // namespace gui
