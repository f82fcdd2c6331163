#!/bin/sh
# Runs the window's Qt Quick Test program under a virtual display, with the
# settings and the runtime folder in fresh private folders: no companion is
# contacted and no assertion box is shown. Any warning that QML printed
# fails the run; the platform's own ("qt.qpa.", such as Xvfb's focus
# errors) do not. Arguments: xvfb-run, the program, then its own arguments.
set -eu
xvfb="$1"
program="$2"
shift 2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config/Halvard" "$home/runtime"
chmod 700 "$home/runtime"
printf '[ZMF.config]\nbAssertBox=0\nbOnlineMode=0\n' > "$home/config/Halvard/Zeno Studio.conf"
status=0
XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" HOME="$home" \
    "$xvfb" -a -s "-screen 0 1280x1024x24" "$program" "$@" > "$home/out.txt" 2>&1 || status=$?
cat "$home/out.txt"
if grep '^QWARN' "$home/out.txt" | grep -v ' qt\.qpa\.' > "$home/warnings.txt"; then
    echo "FAIL: QML printed warnings:"
    cat "$home/warnings.txt"
    exit 1
fi
exit "$status"
