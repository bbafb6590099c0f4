/*
 * Answers two questions about the desktop's fonts: which one best fits a textual pattern, and
 * which ones together cover a set of code points. Both start at fontconfig(), which loads the
 * library on the first call and hands out one shared table of functions plus the configuration.
 * Both then hold that table's mutex, build a pattern, run it through substitute() and turn the
 * results into file locations with location_of(). Where the library or its configuration cannot be
 * had, they return an empty result.
 */
#include "gui/text/desktop_fonts.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <memory>
#include <mutex>

namespace gui {
namespace {

// The few calls we make, resolved from libfontconfig.so.1 at run time.
struct Fontconfig {
    // The types come from the library's header through decltype, which is unevaluated, so the
    // program needs no link to the library itself.
    decltype(&FcInitLoadConfigAndFonts) init_load_config_and_fonts;
    decltype(&FcNameParse) name_parse;
    decltype(&FcPatternCreate) pattern_create;
    decltype(&FcPatternDestroy) pattern_destroy;
    decltype(&FcPatternAddCharSet) pattern_add_char_set;
    decltype(&FcPatternGetString) pattern_get_string;
    decltype(&FcPatternGetInteger) pattern_get_integer;
    decltype(&FcPatternGetCharSet) pattern_get_char_set;
    decltype(&FcConfigSubstitute) config_substitute;
    decltype(&FcDefaultSubstitute) default_substitute;
    decltype(&FcFontMatch) font_match;
    decltype(&FcFontSort) font_sort;
    decltype(&FcFontSetDestroy) font_set_destroy;
    decltype(&FcCharSetCreate) char_set_create;
    decltype(&FcCharSetDestroy) char_set_destroy;
    decltype(&FcCharSetAddChar) char_set_add_char;
    decltype(&FcCharSetHasChar) char_set_has_char;

    FcConfig* config = nullptr;
    // One caller at a time: the configuration is shared, and the library's own locking differs
    // between releases.
    std::mutex calls;
};

// Function is deduced from the table's field, so the cast takes the declared signature of that
// field. Nothing checks that the name and the field belong together, so each pair has to be kept
// matching by hand.
template <class Function>
bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loaded and configured once, on first use; null where the library or any font configuration
// is missing. Reading the configuration and the font caches is the costly part, so it waits for
// the first question.
Fontconfig* fontconfig() {
    // The initialization of a local static runs once even when threads race to it, so it needs no
    // lock. A null result is kept too: after a failure later calls return at once and do not try
    // again.
    static Fontconfig* const loaded = []() -> Fontconfig* {
        void* library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        auto fc = std::make_unique<Fontconfig>();
        const bool complete =
            resolve(library, "FcInitLoadConfigAndFonts", fc->init_load_config_and_fonts) &&
            resolve(library, "FcNameParse", fc->name_parse) &&
            resolve(library, "FcPatternCreate", fc->pattern_create) &&
            resolve(library, "FcPatternDestroy", fc->pattern_destroy) &&
            resolve(library, "FcPatternAddCharSet", fc->pattern_add_char_set) &&
            resolve(library, "FcPatternGetString", fc->pattern_get_string) &&
            resolve(library, "FcPatternGetInteger", fc->pattern_get_integer) &&
            resolve(library, "FcPatternGetCharSet", fc->pattern_get_char_set) &&
            resolve(library, "FcConfigSubstitute", fc->config_substitute) &&
            resolve(library, "FcDefaultSubstitute", fc->default_substitute) &&
            resolve(library, "FcFontMatch", fc->font_match) &&
            resolve(library, "FcFontSort", fc->font_sort) &&
            resolve(library, "FcFontSetDestroy", fc->font_set_destroy) &&
            resolve(library, "FcCharSetCreate", fc->char_set_create) &&
            resolve(library, "FcCharSetDestroy", fc->char_set_destroy) &&
            resolve(library, "FcCharSetAddChar", fc->char_set_add_char) &&
            resolve(library, "FcCharSetHasChar", fc->char_set_has_char);
        // With a symbol missing, config stays null, so the one test below handles both an
        // incomplete library and a failed load. On that path the unique_ptr frees the table.
        if (complete) fc->config = fc->init_load_config_and_fonts();
        if (!fc->config) {
            dlclose(library);
            return nullptr;
        }
        // The library stays loaded for the program's life: its configuration is in use.
        return fc.release();
    }();
    return loaded;
}

// Carries the table because the destroy function is known only at run time. unique_ptr does not
// call it for a null pattern.
struct PatternDeleter {
    Fontconfig* fc;
    void operator()(FcPattern* pattern) const { fc->pattern_destroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The font a matched or sorted pattern names; none when it names no file.
std::optional<FontLocation> location_of(Fontconfig& fc, const FcPattern* pattern) {
    FcChar8* file = nullptr;
    // The string belongs to the pattern and is not freed here, so the pattern must outlive its
    // use.
    if (fc.pattern_get_string(pattern, FC_FILE, 0, &file) != FcResultMatch || !file) return {};
    int face = 0;
    // A pattern without an index means the first face in the file.
    if (fc.pattern_get_integer(pattern, FC_INDEX, 0, &face) != FcResultMatch) face = 0;
    return FontLocation{reinterpret_cast<const char*>(file), face};
}

// Fills in what the desktop's configuration and the defaults say about a pattern, as every
// fontconfig client does before matching.
void substitute(Fontconfig& fc, FcPattern* pattern) {
    fc.config_substitute(fc.config, pattern, FcMatchPattern);
    fc.default_substitute(pattern);
}

}  // namespace

std::optional<FontLocation> desktop_font(std::string_view pattern_text) {
    Fontconfig* fc = fontconfig();
    if (!fc) return {};
    // Taken before the patterns below are created, so they are destroyed while it is still held.
    std::lock_guard lock(fc->calls);
    // The parser reads up to a terminating zero, which a string_view does not promise.
    const std::string text(pattern_text);
    Pattern pattern(fc->name_parse(reinterpret_cast<const FcChar8*>(text.c_str())),
                    PatternDeleter{fc});
    if (!pattern) return {};
    substitute(*fc, pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(fc->font_match(fc->config, pattern.get(), &result), PatternDeleter{fc});
    if (!match) return {};
    return location_of(*fc, match.get());
}

// Fonts come in the library's order of preference, each with just the code points that no earlier
// font covered. Code points that no font has are absent from the result.
std::vector<CoveringFont> fonts_covering(const std::vector<char32_t>& code_points) {
    Fontconfig* fc = fontconfig();
    if (!fc || code_points.empty()) return {};
    std::lock_guard lock(fc->calls);
    FcCharSet* wanted = fc->char_set_create();
    if (!wanted) return {};
    for (char32_t code_point : code_points) fc->char_set_add_char(wanted, code_point);
    Pattern pattern(fc->pattern_create(), PatternDeleter{fc});
    if (pattern) {
        fc->pattern_add_char_set(pattern.get(), FC_CHARSET, wanted);
        substitute(*fc, pattern.get());
    }
    // The pattern keeps its own reference to the set, so ours is released here, before the null
    // test, on both paths.
    fc->char_set_destroy(wanted);
    if (!pattern) return {};

    FcResult result = FcResultNoMatch;
    // FcFalse turns trimming off, so fonts that add no coverage stay in the list and the loop
    // below has to pass over them.
    FcFontSet* sorted = fc->font_sort(fc->config, pattern.get(), FcFalse, nullptr, &result);
    if (!sorted) return {};
    std::vector<CoveringFont> fonts;
    std::vector<char32_t> missing = code_points;
    for (int i = 0; i < sorted->nfont && !missing.empty(); ++i) {
        FcCharSet* has = nullptr;
        if (fc->pattern_get_char_set(sorted->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch)
            continue;
        auto location = location_of(*fc, sorted->fonts[i]);
        if (!location) continue;
        CoveringFont font{std::move(*location), {}};
        // Moves each covered code point from missing to this font. With A, B and C missing, a
        // first font having A and C takes both and leaves B; a second having only A gets nothing
        // and is dropped; a third having B takes it, and the loop ends because missing is empty.
        std::erase_if(missing, [&](char32_t code_point) {
            if (!fc->char_set_has_char(has, code_point)) return false;
            font.code_points.push_back(code_point);
            return true;
        });
        if (!font.code_points.empty()) fonts.push_back(std::move(font));
    }
    // Frees the sorted patterns as well, so has and the file names read from them must not be used
    // after this.
    fc->font_set_destroy(sorted);
    return fonts;
}

}  // namespace gui
