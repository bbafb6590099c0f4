# The start of the application image, written by makeself in place of its own header: a quiet
# bash stub followed by makeself's plain tar archive. Started, the stub unpacks the archive into a
# private directory, runs usr/bin/solvane-gui from there with every argument unchanged (a leading
# "-" argument too: the stub takes no options of its own), removes the directory once the program
# has ended and exits with the program's status. It prints nothing of its own unless it cannot
# start the program at all.
#
# The private directory goes into the first of TMPDIR (or /tmp), XDG_RUNTIME_DIR and
# XDG_CACHE_HOME/solvane (or ~/.cache/solvane) that can hold the tree and run programs from it: a
# temporary directory that is missing, read-only, full or mounted noexec is passed over. When none
# can, the stub says so on standard error and, as a desktop launcher shows no standard error,
# through notify-send where it is present, and exits with 1.
#
# Each tree is locked (flock) by its stub, and so by the program, which inherits the descriptor;
# a tree left behind by a stub killed outright is removed by a later start once no process holds
# its lock any more. The stub takes the lock (flock(1)) and marks the tree as lockable (.locked)
# right after creating it, before anything is unpacked, so a stub killed while it unpacks leaves a
# marked tree that a later start removes. A tree is marked only after its lock is taken, so a tree
# that another stub is just creating is never taken for a stale one. A stub killed in the moment
# between creating its tree and locking it leaves an empty unmarked tree: a later start removes
# that one once it can lock it, with rmdir, which removes nothing but an empty directory. Where
# flock(1) is missing or the file system refuses the lock, nothing is marked before unpacking. The
# archive's .take-lock, a program of a few kilobytes, then takes the lock on the stub's descriptor
# (the tree is marked once it holds); run from the unpacked tree it also proves that the
# directory can run programs.
#
# A hang-up, interrupt or termination signal sent to the stub (the process a task manager shows)
# is passed on to the program; the stub still waits for the program's end, removes the directory
# and exits with the program's status, 128 + N for a program ended by signal N. Bash runs a trap
# only once a foreground command has ended, so the program runs as a background job that the
# stub waits for: a trapped signal interrupts that wait, and the stub waits again (bash keeps the
# status of an ended job for every later wait). A signal that comes before the job's process is
# known is passed on as soon as it is; one that comes while the archive is unpacked ends the stub
# with 128 + N before the program starts. A background job of a script starts with interrupts
# ignored and standard input on /dev/null: the program gets its interrupts back at their default,
# and the stub's standard input.
#
# Starting a process costs milliseconds on some machines, so the stub starts few: mktemp runs in
# place of the subshell that captures its output (exec), not in a second process.
#
# The stub skips its own lines with bash's read, which leaves the offset of the image's file just
# past the last line it read, so tar takes the archive straight from the image: no copy, no pipe.
#
# makeself sources this file with SKIP set to the stub's length in lines (counted on a first pass
# with SKIP=0, so the line count must not depend on it) and archname naming the image.
# shellcheck disable=SC2154
cat << EOF > "$archname"
#!/bin/bash
unpacked= private=
trap 'command -p rm -rf -- "\$unpacked"; [[ -z \$private ]] || command -p rmdir -- "\$private" 2>/dev/null' EXIT
program= signal_name=
pass_on() { signal_name=\$1; [[ -z \$program ]] || kill -s "\$1" "\$program" 2>/dev/null; }
trap 'pass_on HUP' HUP
trap 'pass_on INT' INT
trap 'pass_on TERM' TERM
remove_stale() {
    local tree
    for tree in "\$1"/.solvane.??????????; do
        [[ -d \$tree && ! -L \$tree && -O \$tree ]] || continue
        if [[ -e \$tree/.locked ]]; then
            (exec 8<"\$tree" && command -p flock -n 8 && command -p rm -rf -- "\$tree") 2>/dev/null
        elif [[ -z \$(shopt -s nullglob dotglob; echo "\$tree"/*) ]]; then
            (exec 8<"\$tree" && command -p flock -n 8 && command -p rmdir -- "\$tree") 2>/dev/null
        fi
    done
}
unpack_into() {
    [[ \$1 == /* && -d \$1 && -w \$1 ]] || return 1
    remove_stale "\$1"
    unpacked=\$(PATH=/usr/bin:/bin exec mktemp -d "\$1/.solvane.XXXXXXXXXX" 2>/dev/null) || return 1
    { exec 9<"\$unpacked"; } 2>/dev/null
    local marked=
    command -p flock -n 9 2>/dev/null && : 2>/dev/null >"\$unpacked/.locked" && marked=1
    if { for ((stub_line = 0; stub_line < $SKIP; stub_line++)); do read -r; done
         command -p tar -x -f - -C "\$unpacked" 2>/dev/null; } <"\$0"; then
        "\$unpacked/.take-lock" 2>/dev/null
        case \$? in
            0) [[ -n \$marked ]] || : >"\$unpacked/.locked"; return 0 ;;
            126 | 127) ;; # the directory cannot run programs
            *) return 0 ;; # the file system refused the lock: the tree stays unmarked
        esac
    fi
    exec 9<&-
    command -p rm -rf -- "\$unpacked"
    unpacked=
    return 1
}
cache=\${XDG_CACHE_HOME:-}
[[ \$cache == /* ]] || cache=\${HOME:+\$HOME/.cache}
if ! unpack_into "\${TMPDIR:-/tmp}" && ! unpack_into "\${XDG_RUNTIME_DIR:-}"; then
    [[ -n \$cache ]] && command -p mkdir -p -- "\$cache" 2>/dev/null &&
        { [[ -d \$cache/solvane ]] || { command -p mkdir -m 0700 -- "\$cache/solvane" 2>/dev/null && private=\$cache/solvane; }; }
    if [[ -z \$cache ]] || ! unpack_into "\$cache/solvane"; then
        text="Solvane cannot start: none of \${TMPDIR:-/tmp}, \${XDG_RUNTIME_DIR:-XDG_RUNTIME_DIR (not set)} and \${cache:-~/.cache}/solvane can hold its files and run programs from them (each is missing, read-only, full or mounted noexec)."
        echo "\$text" >&2
        command -v notify-send >/dev/null && notify-send --app-name=Solvane "Solvane cannot start" "\$text" 2>/dev/null
        exit 1
    fi
fi
[[ -z \$signal_name ]] || exit \$((128 + \$(kill -l "\$signal_name")))
(trap - INT QUIT; exec "\$unpacked/usr/bin/solvane-gui" "\$@") <&0 &
program=\$!
[[ -z \$signal_name ]] || kill -s "\$signal_name" "\$program" 2>/dev/null
while signal_name=; wait "\$program"; status=\$?; [[ -n \$signal_name ]]; do :; done
exit "\$status"
EOF
