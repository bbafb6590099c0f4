# The start of the application image, written by makeself in place of its own header: a quiet
# bash stub followed by makeself's plain tar archive. Started, the stub unpacks the archive into a
# private temporary directory, runs usr/bin/solvane-gui from there with every argument unchanged
# (a leading "-" argument too: the stub takes no options of its own), removes the directory once
# the program has ended and exits with the program's status. It prints nothing of its own.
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
# makeself sources this file with SKIP set to the stub's length in lines (counted on a first pass
# with SKIP=0, so the line count must not depend on it) and archname naming the image.
# shellcheck disable=SC2154
cat << EOF > "$archname"
#!/bin/bash
unpacked=\$(command -p mktemp -d "\${TMPDIR:-/tmp}/.solvane.XXXXXXXXXX") || exit 1
trap 'command -p rm -rf -- "\$unpacked"' EXIT
program= signal_name=
pass_on() { signal_name=\$1; [[ -z \$program ]] || kill -s "\$1" "\$program" 2>/dev/null; }
trap 'pass_on HUP' HUP
trap 'pass_on INT' INT
trap 'pass_on TERM' TERM
{ for ((line = 0; line < $SKIP; line++)); do read -r; done; command -p tar -x -f - -C "\$unpacked"; } < "\$0" || exit 1
[[ -z \$signal_name ]] || exit \$((128 + \$(kill -l "\$signal_name")))
(trap - INT QUIT; exec "\$unpacked/usr/bin/solvane-gui" "\$@") <&0 &
program=\$!
[[ -z \$signal_name ]] || kill -s "\$signal_name" "\$program" 2>/dev/null
while signal_name=; wait "\$program"; status=\$?; [[ -n \$signal_name ]]; do :; done
exit "\$status"
EOF
