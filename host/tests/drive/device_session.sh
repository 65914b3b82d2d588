#!/bin/sh
# One computer of a test: its own home folder, kept across restarts, with its configuration, data, cache
# and runtime folders, and its own desktop keyring on the private bus of the dbus-run-session that started
# this script. Runs the program given after the home until it quits; the keyring goes with the bus.
set -e
home=$1
shift
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# No machine bus: logind and the rest of the system stay out of the test.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/run/no-system-bus"
unset DISPLAY WAYLAND_DISPLAY
# The login keyring is made with this password at the first start and unlocked with it at the next ones.
eval "$(printf 'keyring-test' | gnome-keyring-daemon --unlock --components=secrets)"
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ]; then
    echo "the keyring did not come up" >&2
    exit 1
  fi
  sleep 0.1
done
exec "$@"
