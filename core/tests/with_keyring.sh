#!/bin/sh
# Runs a command with a fresh, unlocked desktop keyring. Started under dbus-run-session, so the keyring
# lives on a private bus and in a temporary home; both go away afterwards.
set -e
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR"
# Without a display the keyring's unlock prompt cannot open and counts as dismissed; with one, a test
# that locks the keyring would wait for a person.
unset DISPLAY WAYLAND_DISPLAY
chmod 700 "$XDG_RUNTIME_DIR"
# --unlock creates the login keyring with this password and makes it the default collection.
eval "$(printf 'keyring-test' | gnome-keyring-daemon --unlock --components=secrets)"
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then
    echo "the keyring did not come up" >&2
    exit 1
  fi
  sleep 0.1
done
# The daemon ends with the private bus when dbus-run-session returns.
status=0
OMBREL_PRIVATE_KEYRING=1 "$@" || status=$?
exit $status
