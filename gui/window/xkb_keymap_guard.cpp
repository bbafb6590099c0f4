#include "gui/window/xkb_keymap_guard.h"

#include <dlfcn.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <cstdint>

namespace {

using KeyLookup = int (*)(xkb_keymap*, xkb_keycode_t, xkb_layout_index_t, xkb_level_index_t,
                          const xkb_keysym_t**);

std::atomic<KeyLookup> xkbcommon_lookup{nullptr};

KeyLookup find_xkbcommon_lookup() {
    KeyLookup lookup = xkbcommon_lookup.load(std::memory_order_acquire);
    if (lookup) return lookup;
    // The next definition after the program's own: xkbcommon's, in the version SDL asks for.
    lookup = reinterpret_cast<KeyLookup>(
        ::dlvsym(RTLD_NEXT, "xkb_keymap_key_get_syms_by_level", "V_0.5.0"));
    if (!lookup)
        lookup =
            reinterpret_cast<KeyLookup>(::dlsym(RTLD_NEXT, "xkb_keymap_key_get_syms_by_level"));
    xkbcommon_lookup.store(lookup, std::memory_order_release);
    return lookup;
}

}  // namespace

extern "C" int xkb_keymap_key_get_syms_by_level(xkb_keymap* keymap, xkb_keycode_t key,
                                                xkb_layout_index_t layout, xkb_level_index_t level,
                                                const xkb_keysym_t** syms_out) {
    const KeyLookup lookup = find_xkbcommon_lookup();
    if (!lookup) {
        *syms_out = nullptr;
        return 0;
    }
    // Any index that is negative as a signed number (XKB_LAYOUT_INVALID among them) wraps out of
    // range in xkbcommon; no layout named means the first.
    if (static_cast<std::int32_t>(layout) < 0) layout = 0;
    return lookup(keymap, key, layout, level, syms_out);
}

namespace gui {

bool prepare_xkb_keymap_guard() { return find_xkbcommon_lookup() != nullptr; }

}  // namespace gui
