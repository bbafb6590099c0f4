// The guard around xkbcommon's key lookup (gui/window/xkb_keymap_guard.h), on a keymap such as a
// virtual keyboard sends (wtype's: one layout, a key per symbol): asked with no layout named, as
// SDL 2.26 asks before the compositor has named one, the lookup finds the key in the first
// layout instead of reading past the key's only one. Lookups with a layout pass unchanged.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

#include "gui/window/xkb_keymap_guard.h"

namespace {

// wtype's keymap for the text "a1", with its types and compatibility spelled out instead of
// included, so the test needs no keyboard data files.
constexpr const char* virtual_keyboard_keymap = R"keymap(xkb_keymap {
xkb_keycodes "(unnamed)" {
minimum = 8;
maximum = 11;
<K1> = 9;
<K2> = 10;
};
xkb_types "(unnamed)" {
type "ONE_LEVEL" { modifiers = none; level_name[Level1] = "Any"; };
};
xkb_compatibility "(unnamed)" { };
xkb_symbols "(unnamed)" {
key <K1> {[a]};
key <K2> {[1]};
};
};
)keymap";

struct Keymap {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{
        xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                       XKB_CONTEXT_NO_ENVIRONMENT_NAMES)),
        xkb_context_unref};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{
        context ? xkb_keymap_new_from_string(context.get(), virtual_keyboard_keymap,
                                             XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                : nullptr,
        xkb_keymap_unref};
};

TEST(XkbKeymapGuard, FindsXkbcommonsOwnLookup) { EXPECT_TRUE(gui::prepare_xkb_keymap_guard()); }

TEST(XkbKeymapGuard, TheProgramsDefinitionIsTheOneCalled) {
    // What SDL binds to: the first definition in the program's search order.
    void* first = ::dlsym(RTLD_DEFAULT, "xkb_keymap_key_get_syms_by_level");
    ASSERT_NE(first, nullptr);
    Dl_info info{};
    ASSERT_NE(::dladdr(first, &info), 0);
    Dl_info own{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&gui::prepare_xkb_keymap_guard), &own), 0);
    EXPECT_STREQ(info.dli_fname, own.dli_fname);
}

TEST(XkbKeymapGuard, NoLayoutNamedLooksInTheFirst) {
    Keymap keymap;
    ASSERT_NE(keymap.keymap, nullptr);
    ASSERT_EQ(xkb_keymap_num_layouts_for_key(keymap.keymap.get(), 9), 1u);
    for (xkb_layout_index_t layout : {XKB_LAYOUT_INVALID, xkb_layout_index_t{0x80000000u}}) {
        SCOPED_TRACE(layout);
        const xkb_keysym_t* syms = nullptr;
        ASSERT_EQ(xkb_keymap_key_get_syms_by_level(keymap.keymap.get(), 9, layout, 0, &syms), 1);
        EXPECT_EQ(syms[0], XKB_KEY_a);
        ASSERT_EQ(xkb_keymap_key_get_syms_by_level(keymap.keymap.get(), 10, layout, 0, &syms), 1);
        EXPECT_EQ(syms[0], XKB_KEY_1);
    }
}

TEST(XkbKeymapGuard, NamedLayoutsAndMissingKeysPassUnchanged) {
    Keymap keymap;
    ASSERT_NE(keymap.keymap, nullptr);
    const xkb_keysym_t* syms = nullptr;
    ASSERT_EQ(xkb_keymap_key_get_syms_by_level(keymap.keymap.get(), 9, 0, 0, &syms), 1);
    EXPECT_EQ(syms[0], XKB_KEY_a);
    // Beyond the key's layouts xkbcommon wraps a named layout back into range itself.
    ASSERT_EQ(xkb_keymap_key_get_syms_by_level(keymap.keymap.get(), 9, 3, 0, &syms), 1);
    EXPECT_EQ(syms[0], XKB_KEY_a);
    // Keycode 8 has no symbols, 200 lies outside the keymap, level 1 does not exist.
    EXPECT_EQ(xkb_keymap_key_get_syms_by_level(keymap.keymap.get(), 8, 0, 0, &syms), 0);
    EXPECT_EQ(xkb_keymap_key_get_syms_by_level(keymap.keymap.get(), 200, 0, 0, &syms), 0);
    EXPECT_EQ(xkb_keymap_key_get_syms_by_level(keymap.keymap.get(), 9, 0, 1, &syms), 0);
}

}  // namespace
