#!/usr/bin/env bash
# The run script's first-time copies of the defaults beside the program: what
# the user has at a default's name (a file, or a link, even one that leads
# nowhere) is theirs and stays as it is; what is missing is copied; and the
# program is started either way.
# Usage: run_agent_test.sh SOURCE_DIR
set -euo pipefail
root=$1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A stand-in for the build: the defaults, and a program that says where it ran.
bin="$scratch/bin"
mkdir -p "$bin/json" "$bin/img" "$bin/action/sub"
echo '{"default": "texts"}' >"$bin/json/ui_texts.json"
echo '{"default": "welcome"}' >"$bin/json/welcome_messages.json"
echo default-wallpaper >"$bin/img/wallpaper.png"
echo default-icon >"$bin/img/icon.png"
echo default-script >"$bin/action/sub/balance.bat"
printf '#!/bin/sh\npwd > "%s/started"\n' "$scratch" >"$bin/korvani-agent"
chmod +x "$bin/korvani-agent"

home="$scratch/home"
mkdir -p "$home/json" "$home/img" "$home/action/sub"
echo '{"users": []}' >"$home/json/credentials.json"
ln -s "$scratch/gone/texts.json" "$home/json/ui_texts.json"
ln -s "$scratch/gone/wallpaper.png" "$home/img/wallpaper.png"
echo own-script >"$scratch/own-script"
ln -s "$scratch/own-script" "$home/action/sub/balance.bat"

KA_HOME="$home" bash "$root/scripts/run-agent" "$bin" </dev/null ||
  fail "the run script ended with status $?"

[ "$(cat "$scratch/started" 2>/dev/null)" = "$home" ] || fail "the program was not started in $home"
[ "$(readlink "$home/json/ui_texts.json")" = "$scratch/gone/texts.json" ] ||
  fail "a link that leads nowhere was replaced"
[ "$(readlink "$home/img/wallpaper.png")" = "$scratch/gone/wallpaper.png" ] ||
  fail "a link that leads nowhere was replaced"
[ "$(cat "$scratch/own-script")" = own-script ] || fail "a linked file was written through"
[ ! -e "$scratch/gone" ] || fail "something was created where a link leads"
[ "$(cat "$home/json/welcome_messages.json")" = '{"default": "welcome"}' ] ||
  fail "a missing default was not copied"
[ "$(cat "$home/img/icon.png")" = default-icon ] || fail "a missing image was not copied"
echo "PASS"
