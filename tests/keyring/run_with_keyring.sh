#!/bin/sh
# Runs the keyring test program inside its own D-Bus session with an unlocked login keyring in a
# fresh home, so the Secret Service answers without a prompt.
prog="$1"
missing=""
for tool in dbus-run-session gnome-keyring-daemon; do
    command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
    echo "keyring tests need:$missing"
    if [ "${CI:-}" = "true" ]; then exit 1; fi
    exit 77
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.local/share" "$home/.config" "$home/run"
chmod 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
       XDG_RUNTIME_DIR="$home/run" KB_KEYRING_SESSION=1
unset DBUS_SESSION_BUS_ADDRESS
exec dbus-run-session -- sh -c '
    printf "%s" "kb-keyring-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$0"' "$prog"
