#!/usr/bin/env bash
# A new user's first run, on the private X server CTest starts with xvfb-run:
# the run script creates the first account (name and password on standard
# input), the program shows the sign-in dialog, a scripted sign-in reaches the
# main window, and closing that window ends the program with status 0.
# Usage: first_run_end_to_end.sh SOURCE_DIR BIN_DIR CLOSE_WINDOW_HELPER
set -euo pipefail
root=$1
bin=$2
close_window=$3

fail() {
  echo "FAIL: $*" >&2
  [ -f "$log" ] && sed 's/^/  program: /' "$log" >&2
  exit 1
}

scratch=$(mktemp -d)
log="$scratch/program.log"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# Nothing of the user's own folders is touched.
export HOME="$scratch/home"
export KA_HOME="$scratch/home/KorvaniAgent"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$HOME"
unset KA_LANG KA_CURRENT_USER
export QT_QPA_PLATFORM=xcb

main_title='^Korvani Agent version 4\.1\.9$'
password='correct horse 42'

# Blank lines before the name are asked again; the name keeps its case and
# blanks here, the sign-in trims and lower-cases it.
printf '\nAdmin\n%s\n%s\n' "$password" "$password" |
  bash "$root/scripts/run-agent" "$bin" >"$log" 2>&1 &
pid=$!

[ -f "$KA_HOME/json/credentials.json" ] || sleep 2
dialog=$(timeout 60 xdotool search --sync --onlyvisible --name '^Authentification$' | head -n1) ||
  fail "the sign-in dialog did not appear"
[ -f "$KA_HOME/json/credentials.json" ] || fail "no credentials file in the working folder"
mode=$(stat -c %a "$KA_HOME/json/credentials.json")
[ "$mode" = 600 ] || fail "the credentials file has mode $mode"
for f in json/ui_texts.json json/welcome_messages.json img/telmoro_wallpaper.png; do
  [ -f "$KA_HOME/$f" ] || fail "$f was not given to the working folder"
done
if xdotool search --onlyvisible --name "$main_title" >/dev/null; then
  fail "the main window showed before sign-in"
fi

# The user field holds a default name: replace it, then the password.
xdotool windowfocus --sync "$dialog"
sleep 0.5
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 ' Admin '
xdotool key Tab
xdotool type --delay 30 "$password"
xdotool key Return

window=$(timeout 60 xdotool search --sync --onlyvisible --name "$main_title" | head -n1) ||
  fail "the main window did not appear after signing in"
if xdotool search --onlyvisible --name '^Authentification$' >/dev/null; then
  fail "the sign-in dialog is still open"
fi
sleep 1
# The files it reads from its working folder were all there.
for complaint in "Erreur chargement image de fond" "Erreur lors du chargement des textes UI" \
  "Erreur lors du chargement des messages de bienvenue"; do
  if grep -q "$complaint" "$log"; then
    fail "the program did not find its files in the working folder ($complaint)"
  fi
done

"$close_window" "$window" || fail "could not ask the main window to close"
status=0
for _ in $(seq 1 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end when its window closed"
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "first run: account created, signed in, main window shown and closed (status 0)"
