#!/bin/sh
# Runs the window's Qt Quick Test program under a virtual display, with the
# settings and the runtime folder in fresh private folders: no companion is
# contacted and no assertion box is shown. Arguments: xvfb-run, the program,
# then the program's own arguments.
set -eu
xvfb="$1"
program="$2"
shift 2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config/Halvard" "$home/runtime"
chmod 700 "$home/runtime"
printf '[ZMF.config]\nbAssertBox=0\nbOnlineMode=0\n' > "$home/config/Halvard/Zeno Studio.conf"
XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" HOME="$home" \
    "$xvfb" -a -s "-screen 0 1280x1024x24" "$program" "$@"
