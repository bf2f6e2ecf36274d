# Sourced by the scripts that need a private X display: starts Xvfb on a display
# number that Xvfb picks and reports itself, so that runs side by side never race for one.
#
#   . scripts/xvfb.sh
#   quarn_start_xvfb WIDTHxHEIGHTxDEPTH [XVFB-OPTION]...
#       starts Xvfb and exports DISPLAY; returns 1, with Xvfb's messages, when it does not start
#   quarn_stop_xvfb
#       ends it; for the caller's EXIT trap (does nothing when none was started)

quarn_xvfb_pid=
quarn_xvfb_dir=

quarn_start_xvfb() {
    local screen=$1 number=
    shift
    quarn_xvfb_dir=$(mktemp -d "${TMPDIR:-/tmp}/quarn-xvfb.XXXXXX")
    mkfifo "$quarn_xvfb_dir/display"
    # -displayfd: the number is written once the server takes clients.
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp "$@" \
        3>"$quarn_xvfb_dir/display" </dev/null >/dev/null 2>"$quarn_xvfb_dir/log" &
    quarn_xvfb_pid=$!
    read -r -t 60 number <"$quarn_xvfb_dir/display" || true
    if [ -z "$number" ]; then
        echo "Xvfb did not start:" >&2
        cat "$quarn_xvfb_dir/log" >&2
        return 1
    fi
    export DISPLAY=:$number
}

quarn_stop_xvfb() {
    if [ -n "$quarn_xvfb_pid" ]; then
        kill "$quarn_xvfb_pid" 2>/dev/null || true
        wait "$quarn_xvfb_pid" 2>/dev/null || true
    fi
    [ -z "$quarn_xvfb_dir" ] || rm -rf "$quarn_xvfb_dir"
    quarn_xvfb_pid=
    quarn_xvfb_dir=
}
