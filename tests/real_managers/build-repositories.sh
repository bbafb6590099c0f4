#!/bin/bash
# Builds the local repositories of the real-managers tests with each manager's own tools; runs as
# root inside a private root that holds the managers' layer. Every repository offers version 2 of
# one small package; version 1 lies beside it, for the tests to install first.
#
#   build-repositories.sh OUT
#
#   OUT/pacman/          repository "solvane" (repo-add) with solvane-probe 2-1
#   OUT/pacman-v1/       solvane-probe-1-1-any.pkg.tar.zst
#   OUT/rpm/             repository (createrepo_c) with solvane-probe-2-1.noarch.rpm
#   OUT/rpm-v1/          solvane-probe-1-1.noarch.rpm
#   OUT/apt/             flat repository (dpkg-scanpackages) with solvane-probe and
#                        solvane-probe-conf at version 2
#   OUT/apt-v1/          both packages at version 1
#   OUT/flatpak/         OSTree repository (flatpak build-export) with runtime org.solvane.Platform//1 and app
#                        org.solvane.Probe//stable, whose branch has the commits "version 1", then
#                        "version 2"; OUT/flatpak/version-1 and version-2 hold the app's commits
#
# Each package installs /usr/share/solvane-probe/<manager> holding its version; solvane-probe-conf
# also ships the conffile /etc/solvane-probe.conf, whose text changes with the version.
set -euo pipefail
umask 022  # the test users and apt's sandbox user read the repositories

out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir -p "$out"

pacman_packages() {
    mkdir -p "$out/pacman" "$out/pacman-v1"
    for version in 1 2; do
        local build=$work/pacman-$version
        mkdir -p "$build"
        cat >"$build/PKGBUILD" <<PKGBUILD
pkgname=solvane-probe
pkgver=$version
pkgrel=1
pkgdesc='Solvane test package'
arch=(any)
license=(MIT)
package() {
    mkdir -p "\$pkgdir/usr/share/solvane-probe"
    echo $version >"\$pkgdir/usr/share/solvane-probe/pacman"
}
PKGBUILD
        chown -R nobody:nogroup "$build"
        # makepkg refuses to run as root.
        (cd "$build" && runuser -u nobody -- env PKGDEST="$build" makepkg --nodeps --noconfirm >&2)
    done
    cp "$work"/pacman-1/*.pkg.tar.* "$out/pacman-v1/"
    cp "$work"/pacman-2/*.pkg.tar.* "$out/pacman/"
    repo-add "$out/pacman/solvane.db.tar.gz" "$out"/pacman/*.pkg.tar.* >&2
}

rpm_packages() {
    mkdir -p "$out/rpm" "$out/rpm-v1"
    for version in 1 2; do
        local top=$work/rpm-$version
        mkdir -p "$top/SPECS"
        cat >"$top/SPECS/solvane-probe.spec" <<SPEC
Name: solvane-probe
Version: $version
Release: 1
Summary: Solvane test package
License: MIT
BuildArch: noarch

%description
A package that only records its version.

%install
mkdir -p %{buildroot}/usr/share/solvane-probe
echo $version >%{buildroot}/usr/share/solvane-probe/dnf

%files
/usr/share/solvane-probe/dnf
SPEC
        rpmbuild --quiet -bb --define "_topdir $top" "$top/SPECS/solvane-probe.spec" >&2
    done
    cp "$work"/rpm-1/RPMS/noarch/*.rpm "$out/rpm-v1/"
    cp "$work"/rpm-2/RPMS/noarch/*.rpm "$out/rpm/"
    createrepo_c --quiet "$out/rpm" >&2
}

# deb_package NAME VERSION [CONFFILE_TEXT]
deb_package() {
    local name=$1 version=$2 conffile=${3:-}
    local root=$work/deb-$name-$version
    mkdir -p "$root/DEBIAN" "$root/usr/share/solvane-probe"
    echo "$version" >"$root/usr/share/solvane-probe/$name"
    cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: all
Maintainer: Solvane tests <tests@solvane.invalid>
Description: Solvane test package
CONTROL
    if [[ -n $conffile ]]; then
        mkdir -p "$root/etc"
        echo "$conffile" >"$root/etc/solvane-probe.conf"
        echo /etc/solvane-probe.conf >"$root/DEBIAN/conffiles"
    fi
    dpkg-deb --root-owner-group -b "$root" "$work/${name}_${version}_all.deb" >&2
}

apt_packages() {
    mkdir -p "$out/apt" "$out/apt-v1"
    for version in 1 2; do
        deb_package solvane-probe "$version"
        deb_package solvane-probe-conf "$version" "setting = shipped with version $version"
    done
    cp "$work"/*_1_all.deb "$out/apt-v1/"
    cp "$work"/*_2_all.deb "$out/apt/"
    (cd "$out/apt" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
}

# flatpak_tree DIR KIND NAME: a build directory as `flatpak build-init` lays it out (build-init
# itself wants the SDK installed, and the runtime here is its own SDK). A runtime's files go to
# usr/, an application's to files/.
flatpak_tree() {
    local directory=$1 kind=$2 name=$3
    mkdir -p "$directory/files" "$directory/usr" "$directory/export"
    cat >"$directory/metadata" <<METADATA
[$kind]
name=$name
runtime=org.solvane.Platform/x86_64/1
sdk=org.solvane.Platform/x86_64/1
METADATA
}

flatpak_repository() {
    local repo=$out/flatpak
    local runtime=$work/runtime app=$work/app
    flatpak_tree "$runtime" Runtime org.solvane.Platform
    echo "Solvane test runtime" >"$runtime/usr/README"
    flatpak build-export --runtime "$repo" "$runtime" 1 >&2
    for version in 1 2; do
        rm -rf "$app"
        flatpak_tree "$app" Application org.solvane.Probe
        mkdir -p "$app/files/share/solvane-probe"
        echo "$version" >"$app/files/share/solvane-probe/flatpak"
        flatpak build-export --subject="version $version" "$repo" "$app" stable >&2
        ostree --repo="$repo" rev-parse app/org.solvane.Probe/x86_64/stable >"$repo/version-$version"
    done
}

pacman_packages
rpm_packages
apt_packages
flatpak_repository
