#!/usr/bin/env bash
# The benchmark programs' command lines: one table per program of the lines it must refuse, and
# of the runs that must not report work they did not do. Each line runs in a folder of its own;
# the test checks the status, what the program says and where (the usage on standard output for
# --help, on standard error with the reason for a refusal), and that the folder is left as it
# was, lock files aside.
# Usage: bad_arguments_test.sh PROGRAM [BIN_DIR]
#   PROGRAM  a bench_* executable, or bench/xlsx_vs_openpyxl.py (then BIN_DIR holds bench_xlsx)
set -uo pipefail
program=$(readlink -f "$1")
bin_dir=${2:-}
name=$(basename "$program")
run=("$program")
[[ $name == *.py ]] && run=(/usr/bin/python3 "$program")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
now="2026-12-16 10:12:40"

# What a folder holds, lock files aside: every name, and every file's checksum.
contents() {
  (cd "$1" && find . -mindepth 1 ! -name '.*.lock' | sort &&
    find . -type f ! -name '.*.lock' -exec sha1sum {} + | sort)
}

# expect STATUS TEXT ARGS...: PROGRAM run with ARGS ends with STATUS and says TEXT, on standard
# output for status 0 and on standard error otherwise; a TEXT starting with "usage:" and every
# status 2 want the usage there too. The folder is first given what the function named by
# $prepare puts there, and must be left as it was unless $writes is set.
expect() {
  local status=$1 text=$2
  shift 2
  local dir
  dir=$(mktemp -d "$root/run.XXXXXX")
  (cd "$dir" && ${prepare:-true}) || { echo "FAIL: cannot prepare ${prepare:-}"; exit 1; }
  local before
  before=$(contents "$dir")
  # No file may pass 256 MiB: a program that takes a count it should refuse (a line count of
  # twenty digits) would otherwise fill the disk before the test could fail.
  (cd "$dir" && ulimit -f 262144 && "${run[@]}" "$@" >"$root/out" 2>"$root/err" </dev/null)
  local got=$?
  local said="$root/err" problem=""
  [ "$status" = 0 ] && said="$root/out"
  [ "$got" = "$status" ] || problem+="; status $got, not $status"
  grep -qF -- "$text" "$said" || problem+="; does not say '$text'"
  if [ "$status" = 2 ] || [[ $text == usage:* ]]; then
    grep -q '^usage: ' "$said" || problem+="; no usage"
  fi
  if [ -z "${writes:-}" ] && [ "$before" != "$(contents "$dir")" ]; then
    problem+="; the folder changed"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL: $name $* -> ${problem#; }"
    sed 's/^/  stdout: /' "$root/out"
    sed 's/^/  stderr: /' "$root/err"
    failures=$((failures + 1))
  else
    echo "ok: $name $*"
  fi
}

# What some lines find in their folder. book_with_sheet NAME: a workbook book.xlsx whose one
# sheet, NAME, holds a task in F6.
book_with_sheet() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
import openpyxl
book = openpyxl.Workbook()
book.active.title = sys.argv[1]
book.active["F6"] = "A task"
book.save("book.xlsx")
PY
}
todo_book() { book_with_sheet daily-bot; }
other_sheet_book() { book_with_sheet Feuil1; }
junk_book() { printf 'not a workbook' >book.xlsx; }
locked_book() { todo_book && mkdir .book.xlsx.lock; }
fec_file() { printf 'JournalCode\tJournalLib\n' >fec.txt; }

case $name in
bench_fec_generate)
  expect 0 "usage: bench_fec_generate" --help
  expect 0 "usage: bench_fec_generate" out.txt 1000 --help
  expect 2 "no output file given"
  expect 2 'not a file name: "-o"' -o out.txt
  expect 2 'not a file name: ""' ""
  expect 2 'LINES is not a whole number of at least 1: "lots"' out.txt lots
  expect 2 'LINES is not a whole number of at least 1: "0"' out.txt 0
  expect 2 'LINES is not a whole number of at least 1: "12k"' out.txt 12k
  expect 2 'LINES is not a whole number of at least 1: "99999999999999999999"' \
    out.txt 99999999999999999999
  expect 2 'SEED is not a whole number of at least 0: "-1"' out.txt 100 -1
  expect 2 'SEED is not a whole number of at least 0: "4.2"' out.txt 100 4.2
  expect 2 'unknown kind "tiers-some"' out.txt 100 42 tiers-some
  expect 2 "too many arguments" out.txt 100 42 471 more
  expect 1 "missing/out.txt" missing/out.txt 100
  writes=1 expect 0 "lines written to out.txt" out.txt 100 7 tiers
  ;;
bench_brelvix)
  expect 0 "usage: bench_brelvix" --help
  expect 2 "no FEC file given"
  expect 2 'not a file name: "--runs"' --runs 3
  expect 2 'RUNS is not a whole number of at least 1: "lots"' fec.txt lots
  expect 2 'RUNS is not a whole number of at least 1: "0"' fec.txt 0
  expect 2 "too many arguments" fec.txt 3 4
  expect 2 'no such file: "missing.txt"' missing.txt 1
  ;;
bench_brelvix_report)
  expect 0 "usage: bench_brelvix_report" --help
  expect 2 "no FEC file given"
  expect 2 "no output file given" fec.txt
  expect 2 'not a file name: "-o"' fec.txt -o
  expect 2 'RUNS is not a whole number of at least 1: "lots"' fec.txt out.xlsx lots
  expect 2 "too many arguments" fec.txt out.xlsx 1 2
  expect 2 'no such file: "missing.txt"' missing.txt out.xlsx 1
  prepare=fec_file expect 1 "Erreur lors de l'importation du fichier FEC" fec.txt out.xlsx 1
  ;;
bench_xlsx)
  expect 0 "usage: bench_xlsx" --help
  expect 2 "no file given"
  expect 2 "no file given" --generate
  expect 2 'not a file name: "-x"' --generate -x
  expect 2 'not a file name: "--rewrite"' --rewrite
  expect 2 'RUNS is not a whole number of at least 1: "lots"' book.xlsx lots
  expect 2 'RUNS is not a whole number of at least 1: "0"' book.xlsx 0
  expect 2 "too many arguments" book.xlsx 1 2
  expect 2 "too many arguments" --generate a.xlsx b.xlsx
  expect 2 'no such file: "missing.xlsx"' missing.xlsx 1
  prepare=other_sheet_book expect 1 "book.xlsx: no sheet daily-bot" book.xlsx 1
  ;;
bench_xlsx_round_trip)
  expect 0 "usage: bench_xlsx_round_trip" --help
  expect 2 "no input file given"
  expect 2 "no output file given" in.xlsx
  expect 2 'not a file name: "-o"' in.xlsx -o
  expect 2 'unknown option "--rewrit"' in.xlsx out.xlsx --rewrit
  expect 2 "too many arguments" in.xlsx out.xlsx --rewrite more
  expect 2 'no such file: "missing.xlsx"' missing.xlsx out.xlsx
  ;;
bench_todo_processor)
  expect 0 "usage: bench_todo_processor" --help
  expect 2 'RUNS is not a whole number of at least 1: "lots"' lots
  expect 2 'RUNS is not a whole number of at least 1: "0"' 0
  expect 2 'RUNS is not a whole number of at least 1: "5x"' 5x
  expect 2 'unknown option "4"' 3 4
  expect 2 'unknown option "--at"' book.xlsx --at "$now"
  expect 2 "no time given after --now" book.xlsx --now
  expect 2 '--now wants "YYYY-MM-DD HH:MM:SS", got "16/12/2026"' book.xlsx --now 16/12/2026
  expect 2 'not a file name: "-x"' -x --now "$now"
  expect 2 "too many arguments" book.xlsx --now "$now" more
  expect 2 'no such file: "missing.xlsx"' missing.xlsx --now "$now"
  prepare=junk_book expect 1 "no pass over book.xlsx: nothing was processed" book.xlsx --now "$now"
  prepare=other_sheet_book expect 1 "no pass over book.xlsx: nothing was processed" \
    book.xlsx --now "$now"
  prepare=locked_book expect 1 "no pass over book.xlsx: nothing was processed" \
    book.xlsx --now "$now"
  prepare=todo_book writes=1 expect 0 "one pass over book.xlsx at $now" book.xlsx --now "$now"
  ;;
bench_commands)
  expect 0 "usage: bench_commands" --help
  expect 2 'not a file name: "-x"' -x
  expect 2 "no installation data in nowhere" nowhere
  expect 2 "too many arguments" a b
  ;;
bench_lock)
  expect 0 "usage: bench_lock" --help
  expect 2 'not a file name: "-x"' -x
  expect 2 'not a folder: "nowhere"' nowhere
  expect 2 "too many arguments" a b
  ;;
bench_emoji | bench_keyword_index)
  expect 0 "--benchmark_filter" --help
  expect 1 "unrecognized command-line flag" lots
  expect 1 "unrecognized command-line flag" --benchmark_runs=3
  ;;
xlsx_vs_openpyxl.py)
  expect 0 "usage: /usr/bin/python3 bench/xlsx_vs_openpyxl.py" --help
  expect 2 "too many arguments" "$bin_dir" 3 4
  expect 2 "no bench_xlsx program in nowhere" nowhere
  expect 2 'RUNS is not a whole number of at least 1: "lots"' "$bin_dir" lots
  expect 2 'RUNS is not a whole number of at least 1: "0"' "$bin_dir" 0
  ;;
*)
  echo "FAIL: no table for $name"
  exit 1
  ;;
esac
[ "$failures" = 0 ]
