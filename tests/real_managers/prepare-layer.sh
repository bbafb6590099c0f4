#!/bin/bash
# Lays out the real package managers from Debian's packages as an overlay layer, never installing
# them on this machine: `apt-get install --download-only` fetches what is missing here, and each
# package is unpacked with dpkg-deb (maintainer scripts do not run).
#
#   prepare-layer.sh CACHE_ROOT    prints the directory that holds the layer in "layer/"
#
# The directory is CACHE_ROOT/<key>, the key being a hash of what apt would fetch (names and
# versions) and of this script, so that a machine reuses its layer until one of them changes;
# other keys' directories are removed. CACHE_ROOT/stamp remembers the key for the machine's
# package lists and installed packages as they were. The caller holds a lock over CACHE_ROOT.
set -euo pipefail
umask 022  # the test users read the repositories made from this layer

cache_root=$1
packages=(pacman-package-manager makepkg libarchive-tools dnf createrepo-c rpm flatpak ostree snapd
          dpkg-dev)

fetch_plan() {
    apt-get install -s --no-install-recommends "${packages[@]}" 2>&1 | grep '^Inst ' || true
}

layer_key() { { fetch_plan; cat "$0"; } | sha256sum | cut -c1-16; }

# Working out the plan takes apt seconds; it can only change with the package lists or with what
# is installed, so the key is kept beside a stamp of those.
machine_stamp() {
    { stat -c '%n %s %Y' /var/lib/dpkg/status /var/lib/apt/lists/* 2>/dev/null; cat "$0"; } |
        sha256sum | cut -c1-16
}

# Prints the layer's directory for `key` and ends, when that layer exists.
use_existing() {
    [[ -d $cache_root/$1/layer ]] || return 0
    echo "$(machine_stamp) $1" >"$cache_root/stamp"
    echo "$cache_root/$1"
    exit 0
}

known_stamp="" key=""
[[ -f $cache_root/stamp ]] && read -r known_stamp key <"$cache_root/stamp"
[[ $known_stamp == "$(machine_stamp)" ]] || key=$(layer_key)
use_existing "$key"
# Laying out a new layer: with fresh package lists (a new machine may have none, an old one may
# name packages the mirror no longer has), which may give another key.
apt-get update -qq >&2 || echo "prepare-layer.sh: apt-get update failed; going on with the lists as they are" >&2
key=$(layer_key)
use_existing "$key"
directory=$cache_root/$key

mkdir -p "$cache_root"
find "$cache_root" -mindepth 1 -maxdepth 1 ! -name lock -exec rm -rf {} +
staging=$cache_root/.staging
mkdir -p "$staging/debs/partial" "$staging/layer/usr"/{bin,lib,lib64,sbin}
# What the maintainer scripts would have made.
mkdir -p "$staging/layer/var/lib/pacman"
# Where the machine's root has the merged /usr, the layer's top directories must be the same links,
# or an unpacked /bin directory would hide the machine's whole /bin in the overlay.
for top in bin lib lib64 sbin; do
    if [[ -L /$top ]]; then ln -s "$(readlink "/$top")" "$staging/layer/$top"; fi
done
apt-get install -qq -y --download-only --no-install-recommends \
    -o Dir::Cache::archives="$staging/debs" "${packages[@]}" >&2
for deb in "$staging"/debs/*.deb; do
    dpkg-deb --fsys-tarfile "$deb" |
        tar -x --keep-directory-symlink -C "$staging/layer" --exclude=./usr/share/doc \
            --exclude=./usr/share/man --exclude=./usr/share/info --exclude=./usr/share/locale
done
rm -rf "$staging/debs"
mkdir "$directory"
mv "$staging/layer" "$directory/layer"
rmdir "$staging"
use_existing "$key"
