#!/bin/bash
# Installs every Debian package the build and the tests need, once; asks apt only for what is missing.
set -euo pipefail

packages=(
    g++ cmake make pkg-config
    libimgui-dev libsdl2-dev libstb-dev libfontconfig-dev libgl1 libgl1-mesa-dri
    libgtest-dev libgmock-dev libbenchmark-dev
    sudo openssl util-linux systemd dbus python3 python3-dbusmock bindfs fuse3
    libatk-bridge2.0-dev libatk1.0-dev at-spi2-core python3-pyatspi gir1.2-atspi-2.0
    libxcb1-dev libxkbcommon-dev sway wtype grim xvfb xauth xdotool x11-utils x11-apps imagemagick
    fontconfig fonts-dejavu-core fonts-dejavu-extra fonts-noto-cjk
    makeself shellcheck patchelf binutils clang-format
    clang-16 libclang-rt-16-dev llvm-16
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
echo "Installing missing packages: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
