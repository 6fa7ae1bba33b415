#!/usr/bin/env bash
# A headless X11 desktop for tests and demos: Xvfb, a private session bus, openbox,
# the AT-SPI registry, PulseAudio with a virtual microphone, a Secret Service.
#   desktop.sh start DIR   brings it up and writes DIR/env (source it to join)
#   desktop.sh stop DIR    stops everything it started, by process id
#   desktop.sh reset DIR   puts back what a failed test may have left changed: keys still down,
#                          the keyboard map and repeat, the microphone and the speaker
# Several desktops may run at once; each lives in its own DIR.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop|reset DIR" >&2; exit 2; }

pidfile() { echo "$dir/pids"; }
speaker="module-null-sink sink_name=speaker rate=16000 channels=1 format=s16le sink_properties=device.description=TavlenSpeaker"
microphone="module-remap-source source_name=virtualmic master=speaker.monitor source_properties=device.description=TavlenMicrophone"
remember() { echo "$1 $2" >> "$(pidfile)"; }

# Limits are generous: on a machine busy with other work each step can take many seconds.
wait_for() { # seconds, command...
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

start() {
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  : > "$(pidfile)"
  mkdir -p "$dir/home" "$dir/config" "$dir/runtime" "$dir/data" "$dir/cache"
  chmod 700 "$dir/runtime"
  export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/runtime"
  export XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"

  # X server on the first free display number.
  local n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp +extension XTEST >"$dir/xvfb.log" 2>&1 &
  remember xvfb $!
  export DISPLAY=":$n"
  wait_for 60 xdpyinfo || { echo "Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; return 1; }
  # What reset puts back.
  xkbcomp -xkb "$DISPLAY" "$dir/keymap.xkb" >/dev/null 2>&1
  xset q | sed -n 's/.*auto repeat delay: *\([0-9]*\) *repeat rate: *\([0-9]*\).*/\1 \2/p' >"$dir/repeat"

  # Private session bus.
  exec 3>"$dir/bus-address"
  dbus-daemon --session --nofork --print-address=3 >"$dir/dbus.log" 2>&1 &
  remember dbus $!
  exec 3>&-
  wait_for 60 test -s "$dir/bus-address" || { echo "dbus-daemon did not start" >&2; return 1; }
  export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$dir/bus-address")

  openbox --sm-disable >"$dir/openbox.log" 2>&1 &
  remember openbox $!
  wait_for 60 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' \
    || { echo "openbox did not start" >&2; cat "$dir/openbox.log" >&2; return 1; }

  # AT-SPI: the registry must answer before any application starts.
  gsettings set org.gnome.desktop.interface toolkit-accessibility true >/dev/null 2>&1 || true
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
  local a11y
  a11y=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | tr -d ' ')
  wait_for 60 dbus-send --bus="$a11y" --print-reply --dest=org.a11y.atspi.Registry \
    /org/a11y/atspi/accessible/root org.freedesktop.DBus.Peer.Ping \
    || { echo "AT-SPI registry did not answer" >&2; return 1; }

  # Audio: a null sink whose monitor is remapped as the default microphone.
  { echo "load-module module-native-protocol-unix"; echo "load-module $speaker"; echo "load-module $microphone"
    echo "set-default-sink speaker"; echo "set-default-source virtualmic"; } >"$dir/pulse.pa"
  pulseaudio -n -F "$dir/pulse.pa" --daemonize=yes --exit-idle-time=-1 --log-target=file:"$dir/pulse.log" >/dev/null 2>&1
  wait_for 60 pactl info || { echo "PulseAudio did not start" >&2; cat "$dir/pulse.log" >&2; return 1; }
  remember pulseaudio "$(pgrep -n -f "pulseaudio -n -F $dir/pulse.pa")"
  # An idle null sink delays the first captured samples by more than a second; keep it fed.
  pacat --playback --device=speaker --raw --rate=16000 --channels=1 --format=s16le /dev/zero >/dev/null 2>&1 &
  remember pacat $!
  sleep 2.5

  # Secret Service for the identity tokens (stopped with the bus's other services).
  echo -n tavlen-tests | gnome-keyring-daemon --unlock --components=secrets >"$dir/keyring.env" 2>/dev/null || true

  cat >"$dir/env" <<ENV
export HOME='$HOME'
export XDG_CONFIG_HOME='$XDG_CONFIG_HOME'
export XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR'
export XDG_DATA_HOME='$XDG_DATA_HOME'
export XDG_CACHE_HOME='$XDG_CACHE_HOME'
export DISPLAY='$DISPLAY'
export DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0
export TAVLEN_TEST_DESKTOP='$dir'
ENV
  echo "desktop up on $DISPLAY ($dir)"
}

stop() {
  [ -d "$dir" ] || return 0
  local bus=""
  [ -s "$dir/bus-address" ] && bus=$(head -n 1 "$dir/bus-address")
  if [ -f "$(pidfile)" ]; then
    tac "$(pidfile)" | while read -r _ pid; do
      [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    done
  fi
  # Services that the session bus started are not our children: find them by the bus address.
  if [ -n "$bus" ]; then
    for pid in $(grep -l -a -F "$bus" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3); do
      case "$(cat "/proc/$pid/comm" 2>/dev/null)" in
        at-spi-bus-laun|at-spi2-registr|dbus-daemon|dconf-service|gnome-keyring-d|gvfsd*|xdg-*) kill "$pid" 2>/dev/null || true ;;
      esac
    done
  fi
  sleep 0.3
  if [ -f "$(pidfile)" ]; then
    while read -r _ pid; do
      [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
    done < "$(pidfile)"
    rm -f "$(pidfile)"
  fi
  echo "desktop stopped ($dir)"
}

reset() {
  [ -f "$dir/env" ] || { echo "no desktop in $dir" >&2; return 1; }
  # shellcheck disable=SC1091
  source "$dir/env"
  # A key or button a test pressed through XTest stays down when the test dies before its release.
  /usr/bin/python3 - <<'PY'
import ctypes, ctypes.util
x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
x11.XOpenDisplay.restype = ctypes.c_void_p
display = x11.XOpenDisplay(None)
if display:
    display = ctypes.c_void_p(display)
    keys = (ctypes.c_char * 32)()
    x11.XQueryKeymap(display, keys)
    for code in range(8, 256):
        if keys.raw[code // 8] & (1 << (code % 8)):
            xtst.XTestFakeKeyEvent(display, code, 0, 0)
    for button in range(1, 6):
        xtst.XTestFakeButtonEvent(display, button, 0, 0)
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)
PY
  [ -s "$dir/keymap.xkb" ] && xkbcomp "$dir/keymap.xkb" "$DISPLAY" >/dev/null 2>&1
  if [ -s "$dir/repeat" ]; then
    read -r delay rate <"$dir/repeat"
    xset r on r rate "$delay" "$rate"
  fi
  # A sound server a test stopped, and the devices a test unloaded or changed.
  local pulse
  pulse=$(awk '$1 == "pulseaudio" { print $2 }' "$(pidfile)")
  [ -n "$pulse" ] && kill -CONT "$pulse" 2>/dev/null
  wait_for 20 pactl info || { echo "PulseAudio does not answer" >&2; return 1; }
  pactl list short sinks | grep -qw speaker || pactl load-module $speaker >/dev/null
  pactl list short sources | grep -qw virtualmic || pactl load-module $microphone >/dev/null
  pactl set-default-sink speaker
  pactl set-default-source virtualmic
  pactl set-source-mute virtualmic 0
  local feeder
  feeder=$(awk '$1 == "pacat" { pid = $2 } END { print pid }' "$(pidfile)")
  if [ -z "$feeder" ] || ! kill -0 "$feeder" 2>/dev/null; then
    # Outlives the failed test it follows, as the one started with the desktop.
    setsid pacat --playback --device=speaker --raw --rate=16000 --channels=1 --format=s16le /dev/zero >/dev/null 2>&1 &
    remember pacat $!
  fi
  echo "desktop reset ($dir)"
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  reset) reset ;;
  *) echo "usage: $0 start|stop|reset DIR" >&2; exit 2 ;;
esac
