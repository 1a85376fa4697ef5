# shellcheck shell=bash
# A private X server for the scripts that play or measure the painter, kept
# out of tools/lib.sh for the few that need one; source it after that, then
#
#   start_xvfb GEOMETRY LOG     e.g. start_xvfb 800x600x16 "$work/xvfb.log"
#
# sets XVFB_PID and XVFB_DISPLAY (":N") and returns 0, or 1 if no server
# started. The number is picked at random from 100 up, never :0 or another
# low one that a desktop or a hand-run server uses, so that nobody's keys
# reach the painter; one that is taken makes Xvfb end at once, and another is
# tried. -displayfd says when the server is ready.
start_xvfb() {
    local geometry=$1 log=$2 ready
    ready=$(mktemp)
    XVFB_PID="" XVFB_DISPLAY=""
    for _ in $(seq 20); do
        : >"$ready"
        Xvfb ":$((100 + RANDOM % 29900))" -displayfd 3 -screen 0 "$geometry" -nolisten tcp \
            3>"$ready" 2>>"$log" &
        XVFB_PID=$!
        for _ in $(seq 100); do
            [ -s "$ready" ] && break
            kill -0 "$XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
        if [ -s "$ready" ]; then
            XVFB_DISPLAY=":$(cat "$ready")"
            break
        fi
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    done
    rm -f "$ready"
    [ -n "$XVFB_DISPLAY" ]
}
