#!/usr/bin/env bash
# Runs a command inside the test harness: one Xvfb display (24-bit,
# 1024x768 unless TW_SCREEN says otherwise), the build tree's Wine prefix,
# a pinned time zone, analytics switched off in the registry, and an ALSA
# default device that writes what DirectSound plays to a file instead of a
# sound card. Runs inside the root. The display server and Wine's processes
# run in sessions of their own, so that Ctrl-C (or the SIGINT of
# scripts/apart.sh) reaches only the command, which ends first; the harness
# then takes Wine and the display down. TW_WINE_DIR names another folder for
# the Wine prefix and its files (a test of the harness has its own).
#   scripts/harness.sh command [args...]
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

wine_dir="${TW_WINE_DIR:-$TW_BUILD/wine}"
mkdir -p "$wine_dir/home"
export WINEPREFIX="$wine_dir/prefix" WINEARCH=win64 HOME="$wine_dir/home" TZ=UTC
# Wine's error channels stay on for the programs run by scripts/wine-run.sh,
# so that a failing test shows them; the harness's own Wine calls are quiet.
unset WINEDEBUG
quiet() { WINEDEBUG=-all "$@"; }
# Every program that opens the sound device appends to one file, emptied
# once per run: a plain file device would truncate it at each open, so that
# programs playing at the same time would cut each other's output.
# The device writes into a pipe and waits, when it is closed, for the shell
# it started on the pipe. The copying cat therefore runs in the background of
# that shell (reading the pipe through fd 3: a background command's own
# input is /dev/null): a program started while the device is open inherits
# the pipe's writing end, so that a cat waited for would end only with that
# program, and closing the device would wait as long (a wallpaper that
# restarts itself would never end).
export TW_SOUND_OUT="$wine_dir/sound-out.raw"
: >"$TW_SOUND_OUT"
cat >"$HOME/.asoundrc" <<ASOUND
pcm.!default {
    type plug
    slave.pcm { type file slave.pcm "null" file "|exec 3<&0; cat <&3 >>'$TW_SOUND_OUT' 2>/dev/null 3<&- &" format "raw" }
}
ASOUND

# A run may use the user's own display (TW_DISPLAY) instead of a virtual
# one; the virtual one keeps its frame buffer in a file when TW_FBDIR names
# a folder.
xvfb=
fdfile=
cleanup() {
    quiet /usr/lib/wine/wineserver -k 2>/dev/null || true
    quiet /usr/lib/wine/wineserver -w 2>/dev/null || true
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -f "$fdfile"
}
trap cleanup EXIT
if [ -n "${TW_DISPLAY:-}" ]; then
    export DISPLAY="$TW_DISPLAY"
else
    fdfile=$(mktemp)
    setsid Xvfb -displayfd 3 -screen 0 "${TW_SCREEN:-1024x768x24}" -nolisten tcp -noreset ${TW_FBDIR:+-fbdir "$TW_FBDIR"} \
        3>"$fdfile" >"$wine_dir/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.1; done
    [ -s "$fdfile" ] || { cat "$wine_dir/xvfb.log" >&2; tw_die "Xvfb did not start"; }
    export DISPLAY=":$(head -n 1 "$fdfile")"
fi

# The prefix is made once per build tree (again when its settings change).
# A crashing program must end at once with its error code: Wine's crash
# dialog would wait for a click until the test's time-out.
prefix_version=2
(
    flock 7
    if [ "$(cat "$WINEPREFIX/.tickwell-ready" 2>/dev/null)" != "$prefix_version" ]; then
        tw_log "making the Wine prefix (once per build tree)"
        quiet /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
        quiet /usr/lib/wine/wine64 reg add 'HKLM\Software\Quorvane' /v DisableAnalytics /t REG_SZ /d 1 /f /reg:64 >/dev/null 2>&1
        quiet /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
        quiet /usr/lib/wine/wineserver -w
        echo "$prefix_version" >"$WINEPREFIX/.tickwell-ready"
    fi
) 7>"$wine_dir/prefix.lock"
# One server for the whole run saves starting one per program. The first
# program of a server session starts Wine's background processes (services,
# explorer); started here with no pipe attached, they cannot hold CTest's
# output pipes open after a test has ended.
quiet setsid /usr/lib/wine/wineserver -p 2>/dev/null || true
quiet setsid -w /usr/lib/wine/wine64 cmd.exe /c exit </dev/null >/dev/null 2>&1 || true

# Ctrl-C reaches the command too; the harness waits for it to end before it
# takes the display and the Wine server down.
trap 'true' INT
"$@"
