#!/bin/bash
# The desktop-fonts tier: the tests that draw text (the font unit tests, the window tier and the
# accessibility tier) once more, with the fonts a GNOME or KDE desktop brings (Noto, Noto Mono, Noto
# Color Emoji, Noto CJK, Droid Sans Fallback, Liberation) laid over the machine's own. The packages
# are fetched and unpacked into a cached layer, never installed; the layer is laid over
# /usr/share/fonts and fontconfig's rules in a private mount namespace, so nothing outside it
# changes. Tests that draw choose their own fonts, so this shows that none of them depends on what
# else a machine has; and the window programs draw with the Noto set here
# (SOLVANE_TEST_WINDOW_FONTS), whose other metrics move every control the tests click and check.
#
#   run-with-desktop-fonts.sh BUILD_DIR CTEST_ARGUMENTS...
set -euo pipefail

build=$1
shift
if [[ $(id -u) -ne 0 ]]; then
    echo "The desktop-fonts tier lays fonts over the machine's in a private mount namespace: run it as root."
    [[ ${CI:-} == true ]] && exit 1
    exit 0
fi
layer=$("$build/tests/bin/desktop_font_layer")

# Inside the namespace: each folder the layer has is laid over the machine's, read-only.
lay_over_and_test() {
    for folder in /usr/share/fonts /usr/share/fontconfig /etc/fonts; do
        [[ -d $layer$folder ]] || continue
        mount -t overlay overlay -o "lowerdir=$layer$folder:$folder" "$folder"
    done
    mount -t tmpfs tmpfs /var/cache/fontconfig
    fc-list : family | grep -q 'Noto Sans' || { echo "the desktop fonts are not laid over"; exit 1; }
    cd "$build"
    ctest -L unit -R 'Font|Glyph' "$@"
    SOLVANE_TEST_WINDOW_FONTS=noto-desktop ctest -L 'window|accessibility' "$@"
}
export -f lay_over_and_test
export layer build
exec unshare -m --propagation private -- bash -c 'lay_over_and_test "$@"' tier "$@"
