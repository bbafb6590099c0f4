# The start of the application image, written by makeself in place of its own header: a quiet
# bash stub followed by makeself's gzip tar archive. Started, the stub unpacks the archive into a
# private temporary directory, runs usr/bin/solvane-gui from there with every argument unchanged
# (a leading "-" argument too: the stub takes no options of its own), removes the directory once
# the program has ended and exits with the program's status. It prints nothing of its own. A
# hang-up, interrupt or termination signal ends the stub only once the program has ended, so the
# directory is removed then too.
#
# makeself sources this file with SKIP set to the stub's length in lines (counted on a first pass
# with SKIP=0, so the line count must not depend on it) and archname naming the image.
# shellcheck disable=SC2154
cat << EOF > "$archname"
#!/bin/bash
unpacked=\$(command -p mktemp -d "\${TMPDIR:-/tmp}/.solvane.XXXXXXXXXX") || exit 1
trap 'command -p rm -rf -- "\$unpacked"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
command -p tail -n +$((SKIP + 1)) -- "\$0" | command -p gzip -cd | command -p tar -x -f - -C "\$unpacked" || exit 1
"\$unpacked/usr/bin/solvane-gui" "\$@"
exit
EOF
