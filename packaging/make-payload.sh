#!/bin/bash
# Packs the application image that a setup build installs:
#
#   make-payload.sh APPDIR IMAGE
#
# The image holds the installed-mode AppDir: usr/bin/solvane-gui, usr/bin/solvane and
# usr/bin/solvane-askpass (sudo's askpass for the window) from APPDIR,
# scripts/detect-package-managers.sh, the stub's lock taker (usr/lib/solvane/take-lock) as
# .take-lock, the accessibility module (usr/lib/solvane/libsolvane-accessibility.so, which the
# window loads at run time: GLib, ATK and the AT-SPI bridge it needs come from the desktop, and a
# desktop without them runs the window without accessibility), and in usr/lib the shared
# libraries those programs need that a base desktop system does not provide, found through an
# $ORIGIN-relative run path. makeself packs
# the tree behind our own quiet header (payload-header.sh) without compression: the image is about
# twice as large, and a start spends no time decompressing it. IMAGE is replaced in one rename.
set -euo pipefail

appdir=$1
image=$2
here=$(dirname "$(readlink -f "$0")")

# Present on every desktop system, and tied to its graphics stack, C library and compiler runtime:
# taken from the running system, never bundled. Everything else the programs link is bundled.
base_libraries=(
    ld-linux-x86-64.so.2 libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 librt.so.1 libresolv.so.2
    libutil.so.1 libstdc++.so.6 libgcc_s.so.1 libz.so.1
    libGL.so.1 libGLX.so.0 libGLdispatch.so.0 libEGL.so.1 libOpenGL.so.0 libgbm.so.1 libdrm.so.2
    libX11.so.6 libX11-xcb.so.1 libxcb.so.1 libXau.so.6 libXdmcp.so.6 libXext.so.6 libXcursor.so.1
    libXi.so.6 libXfixes.so.3 libXrandr.so.2 libXrender.so.1 libXinerama.so.1 libxkbcommon.so.0
    libwayland-client.so.0 libwayland-cursor.so.0 libwayland-egl.so.1
    libasound.so.2 libpulse.so.0 libdbus-1.so.3 libudev.so.1 libsystemd.so.0
    libfontconfig.so.1 libfreetype.so.6 libexpat.so.1
)

tree=$(mktemp -d)
trap 'rm -rf -- "$tree"' EXIT

programs=("$tree/usr/bin/solvane-gui" "$tree/usr/bin/solvane" "$tree/usr/bin/solvane-askpass")
for program in "${programs[@]}"; do
    install -Dm755 "$appdir/usr/bin/${program##*/}" "$program"
done
install -Dm755 "$appdir/scripts/detect-package-managers.sh" "$tree/scripts/detect-package-managers.sh"
mkdir -p "$tree/usr/lib"
install -Dm755 "$appdir/usr/lib/solvane/take-lock" "$tree/.take-lock"
accessibility_module=$tree/usr/lib/solvane/libsolvane-accessibility.so
install -Dm644 "$appdir/usr/lib/solvane/libsolvane-accessibility.so" "$accessibility_module"
strip --strip-all "${programs[@]}" "$tree/.take-lock"
strip --strip-unneeded "$accessibility_module"

# Where the system's loader finds each library the programs need, directly or through another.
declare -A library_path
while read -r name arrow path _; do
    [[ $arrow == "=>" ]] || continue
    if [[ $path == not ]]; then
        echo "make-payload.sh: $name is not found on this system" >&2
        exit 1
    fi
    library_path[$name]=$path
done < <(ldd "${programs[@]}" 2>/dev/null)

is_base_library() {
    local base
    for base in "${base_libraries[@]}"; do [[ $1 == "$base" ]] && return 0; done
    return 1
}

# Copies every non-base library `file` needs into usr/lib, and what those need in turn.
bundle_needs_of() {
    local name
    for name in $(patchelf --print-needed "$1"); do
        is_base_library "$name" && continue
        [[ -e $tree/usr/lib/$name ]] && continue
        if [[ -z ${library_path[$name]:-} ]]; then
            echo "make-payload.sh: no path known for $name" >&2
            exit 1
        fi
        install -m644 "${library_path[$name]}" "$tree/usr/lib/$name"
        # shellcheck disable=SC2016 # $ORIGIN is for the dynamic loader, not the shell
        patchelf --set-rpath '$ORIGIN' "$tree/usr/lib/$name"
        bundle_needs_of "$tree/usr/lib/$name"
    done
}

for program in "${programs[@]}"; do
    bundle_needs_of "$program"
    # A statically linked program loads nothing, and relocates itself with the dynamic section
    # that a new run path would rewrite.
    [[ -n $(patchelf --print-needed "$program") ]] || continue
    # shellcheck disable=SC2016
    patchelf --set-rpath '$ORIGIN/../lib' "$program"
done

mkdir -p "$(dirname "$image")"
makeself --header "$here/payload-header.sh" --nocomp --nomd5 --nocrc --nox11 --quiet --tar-quietly \
    --tar-extra "--owner=0 --group=0 --numeric-owner" \
    "$tree" "$image.new" "Solvane" ./usr/bin/solvane-gui >/dev/null
mv -f "$image.new" "$image"
