#!/bin/bash
# Package-manager detector for Solvane.
#
# Contract: run by a trusted bash with only PATH and LC_ALL set; prints the absolute path of each
# supported package manager executable it finds, one per line, and nothing else on standard
# output. The caller canonicalises each path and checks that it is a trusted executable.
#
# Each manager is looked up in the directories of PATH, then in the snap binary directories
# (/snap/bin on most distributions, /var/lib/snapd/snap/bin on Fedora and Arch), and printed at
# most once: the first executable regular file (or link to one) of that name wins.

default_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

search_directories=()
IFS=: read -r -a search_directories <<< "${PATH:-$default_path}"
search_directories+=(/snap/bin /var/lib/snapd/snap/bin)

for manager in pacman flatpak apt dnf snap; do
    for directory in "${search_directories[@]}"; do
        # Only absolute directories: an empty or relative PATH entry would name the working
        # directory, which is not a place where a system package manager lives.
        [[ "$directory" == /* ]] || continue
        while [[ "$directory" == */ && "$directory" != / ]]; do
            directory=${directory%/}
        done
        if [[ "$directory" == / ]]; then
            candidate=/$manager
        else
            candidate=$directory/$manager
        fi
        if [[ -f "$candidate" && -x "$candidate" ]]; then
            printf '%s\n' "$candidate"
            break
        fi
    done
done

exit 0
