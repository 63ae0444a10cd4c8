#!/usr/bin/env bash
# The printer application end to end on loopback, with a file as its device: pages submitted
# through PAPPL's command line (80 mm and 58 mm) reach the device exactly as nrpk70-print sends
# the same picture with the same settings; an empty document opens the drawer; a page too wide
# or too long or a damaged raster stream aborts its job with the reason and sends nothing, and
# the application goes on serving; the printer, its settings and its job history survive a
# restart.
#   submit_test.sh APP PRINT
set -euo pipefail
app=$1
print=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
# Its own program name gives this server its own local socket (PAPPL names it after the program).
ln -s "$(readlink -f "$app")" "$tmp/nrpk70-app-test-$$"
cmd="$tmp/nrpk70-app-test-$$"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
uri="ipp://localhost:$port"
spool="$tmp/spool"
log="$spool/nrpk70-printer-app.log"
out="$tmp/out"
mkdir -p "$out"
# PAPPL's own command line keeps a few options in memory to the end (not ours).
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
failures=0
server_pid=
# SIGTERM, not the shutdown command: PAPPL 1.3 may free the system while the client thread that
# answered Shutdown-All-Printers still runs (a use after free AddressSanitizer reports at times).
stop() {
  if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" || true; fi
  server_pid=
}
trap 'stop; if [ "$failures" = 0 ]; then rm -rf "$tmp"; else echo "kept: $tmp"; fi' EXIT
start() {
  "$cmd" server -o spool-directory="$spool" -o server-port="$port" -o log-level=debug >>"$tmp/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    "$cmd" printers -u "$uri" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "FAIL: the server did not start"; cat "$tmp/server.out"; exit 1
}
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The state a job ended in, from the log: Completed, Aborted or Canceled.
job_state() {
  for _ in $(seq 300); do
    state=$(grep -oE "\[Job $1\] (Completed|Aborted|Canceled)" "$log" | head -1 | awk '{print $3}') || true
    [ -n "$state" ] && { echo "$state"; return; }
    sleep 0.1
  done
  echo "unfinished"
}
submit() {  # FILE OPTIONS... -> job id
  local file=$1; shift
  "$cmd" submit -u "$uri" -d receipt "$@" "$file"
}
# The bytes nrpk70-print sends for a job file.
reference() {  # NAME JSON
  echo "$2" >"$tmp/$1.json"
  "$print" "$tmp/$1.json" -o "$tmp/$1.prn" >/dev/null
}
same_bytes() {  # NAME DEVICE-FILE
  if ! cmp -s "$tmp/$1.prn" "$2"; then
    fail "$1: the device got other bytes than nrpk70-print"
    cmp "$tmp/$1.prn" "$2" || true
  else
    echo "ok: $1 ($(stat -c %s "$2") bytes, as nrpk70-print)"
  fi
}

start
"$cmd" add -u "$uri" -d receipt -m nrpk70 -v "file://$out" >/dev/null

# 1. A grey picture 576 dots wide on the 80 mm roll's 297 mm page (2373 rows at 203 dpi),
# scaled to fit: 1:1, centred, so its top is at (2373 - 240) / 2 = 1066; the blank tail below
# it is not sent. The drawer pulse and end feeds given with the job.
python3 "$here/make_pages.py" png "$tmp/grey.png" 576 240 checks
id=$(submit "$tmp/grey.png" -o print-scaling=fit -o start-drawer-pin2=1 -o end-line-feeds=3)
[ "$(job_state "$id")" = Completed ] || fail "grey picture: job $id did not complete"
reference grey "{\"printerName\": \"receipt\", \"settings\": {\"startDrawerPin2\": 1, \"endLineFeeds\": 3},
  \"pages\": [{\"width\": 576, \"height\": 1306, \"bitsPerPixel\": 8,
               \"images\": [{\"file\": \"grey.png\", \"x\": 0, \"y\": 1066}]}]}"
same_bytes grey "$out/grey.png.prn"

# 2. The same in black and white as 1-bit raster (print-color-mode bi-level).
python3 "$here/make_pages.py" png "$tmp/bw.png" 576 240 bw
id=$(submit "$tmp/bw.png" -o print-scaling=fit -o print-color-mode=bi-level)
[ "$(job_state "$id")" = Completed ] || fail "black and white picture: job $id did not complete"
reference bw "{\"printerName\": \"receipt\", \"settings\": {},
  \"pages\": [{\"width\": 576, \"height\": 1306, \"bitsPerPixel\": 1,
               \"images\": [{\"file\": \"bw.png\", \"x\": 0, \"y\": 1066}]}]}"
same_bytes bw "$out/bw.png.prn"

# 3. A page of the 58 mm roll, as a driverless client renders it: a PWG raster page 463 dots
# wide (58 mm at 203 dpi) of 300 rows; its 384 printable dots are columns (463 - 384) / 2 = 39 to
# 422, so the printer gets the pattern's columns 39..422 as one 384-dot picture; the last row is
# black, no tail to drop.
python3 "$here/make_pages.py" png "$tmp/page58.png" 463 300 checks
python3 "$here/make_pages.py" pwg-picture "$tmp/roll58.pwg" "$tmp/page58.png"
python3 "$here/make_pages.py" png "$tmp/roll58.png" 384 300 checks 39
id=$(submit "$tmp/roll58.pwg")
[ "$(job_state "$id")" = Completed ] || fail "58 mm page: job $id did not complete"
reference roll58 "{\"printerName\": \"receipt\", \"settings\": {},
  \"pages\": [{\"width\": 384, \"height\": 300, \"bitsPerPixel\": 8,
               \"images\": [{\"file\": \"roll58.png\", \"x\": 0, \"y\": 0}]}]}"
same_bytes roll58 "$out/roll58.pwg.prn"

# 3b. A printer loaded with the 58 mm roll has its own driver, whose side margins are the roll's
# 5 mm: a picture 384 dots wide scaled to fit lands 1:1 on exactly the printable dots. The page is
# 463 x 2373 dots; PAPPL's box starts at 500 * 203 / 2540 = 39 and is 463 - 1000 * 203 / 2540 =
# 384 wide, so the picture fills columns 39..422 (the printable ones) and rows from
# (2373 - 300) / 2 = 1036. (With the 80 mm roll's 4 mm the box is 400 wide and the picture is
# scaled up, its edges cut off.)
"$cmd" add -u "$uri" -d receipt58 -m nrpk70-58mm -v "file://$out" >/dev/null
python3 "$here/make_pages.py" png "$tmp/pic58.png" 384 300 checks
# (-u with the printer's own URI: PAPPL's commands send -u as the printer-uri and drop -d, so the
# system's URI reaches the default printer.)
id=$("$cmd" submit -u "$uri/ipp/print/receipt58" -o print-scaling=fit "$tmp/pic58.png")
[ "$(job_state "$id")" = Completed ] || fail "58 mm roll's driver: job $id did not complete"
reference pic58 "{\"printerName\": \"receipt58\", \"settings\": {},
  \"pages\": [{\"width\": 384, \"height\": 1336, \"bitsPerPixel\": 8,
               \"images\": [{\"file\": \"pic58.png\", \"x\": 0, \"y\": 1036}]}]}"
same_bytes pic58 "$out/pic58.png.prn"

# 4. The printer's own setting (its default) changes the next job's bytes: the drawer at the
# document's end, pin 5.
"$cmd" modify -d receipt -o end-drawer-pin5-default=1 -o end-drawer-pin5-time-default=60 >/dev/null
cp "$tmp/grey.png" "$tmp/grey2.png"
id=$(submit "$tmp/grey2.png" -o print-scaling=fit)
[ "$(job_state "$id")" = Completed ] || fail "printer default: job $id did not complete"
reference grey2 "{\"printerName\": \"receipt\", \"settings\": {\"endDrawerPin5\": 1, \"endDrawerPin5Time\": 60},
  \"pages\": [{\"width\": 576, \"height\": 1306, \"bitsPerPixel\": 8,
               \"images\": [{\"file\": \"grey2.png\", \"x\": 0, \"y\": 1066}]}]}"
same_bytes grey2 "$out/grey2.png.prn"

# 5. An empty document (a raster stream without pages) opens the drawer: the document start
# and end alone.
python3 "$here/make_pages.py" pwg-empty "$tmp/drawer.pwg"
id=$(submit "$tmp/drawer.pwg" -o start-drawer-pin2=1)
[ "$(job_state "$id")" = Completed ] || fail "empty document: job $id did not complete"
reference drawer "{\"printerName\": \"receipt\",
  \"settings\": {\"startDrawerPin2\": 1, \"endDrawerPin5\": 1, \"endDrawerPin5Time\": 60}, \"pages\": []}"
same_bytes drawer "$out/drawer.pwg.prn"

# 6. Pages the printer cannot take, and a damaged stream: the job aborts with the reason, the
# device gets nothing.
python3 "$here/make_pages.py" pwg "$tmp/wide.pwg" 700 100 8 100
python3 "$here/make_pages.py" pwg "$tmp/long.pwg" 576 70000 8 70000
python3 "$here/make_pages.py" pwg "$tmp/damaged.pwg" 576 400 8 150
for case in "wide:is wider than the 80 mm roll" "long:is longer than 65535 rows" "damaged:"; do
  name=${case%%:*}
  reason=${case#*:}
  id=$(submit "$tmp/$name.pwg")
  state=$(job_state "$id")
  [ "$state" = Aborted ] || fail "$name: job $id ended $state, not Aborted"
  if [ -n "$reason" ] && ! grep -q "\[Job $id\] .*$reason" "$log"; then fail "$name: the log does not say '$reason'"; fi
  if [ -s "$out/$name.pwg.prn" ]; then fail "$name: bytes reached the device"; fi
  echo "ok: $name: $state, nothing sent"
done

# 7. It goes on serving, and a restart keeps the printer, its settings and the job history
# (PAPPL writes the finished jobs into the state file, with the next job's number).
both_histories() { "$cmd" jobs -u "$uri/ipp/print/receipt"; "$cmd" jobs -u "$uri/ipp/print/receipt58"; }
history=$(both_histories)
last=$id
stop
start
grep -qx receipt <<<"$("$cmd" printers -u "$uri")" || fail "the printer is gone after a restart"
kept=$(both_histories)
for job in $(seq 1 "$last"); do
  before=$(grep -E "^$job (completed|aborted|canceled) " <<<"$history" | awk '{print $1, $2}') || true
  after=$(grep -E "^$job (completed|aborted|canceled) " <<<"$kept" | awk '{print $1, $2}') || true
  [ -n "$before" ] || fail "job $job is not in the history before the restart"
  [ "$after" = "$before" ] || fail "after the restart the history has job $job as '$after', before as '$before'"
done
echo "ok: the history of jobs 1..$last survives the restart"
cp "$tmp/grey.png" "$tmp/grey3.png"
id=$(submit "$tmp/grey3.png" -o print-scaling=fit)
[ "$id" = $((last + 1)) ] || fail "the first job after the restart is number $id, not $((last + 1))"
[ "$(job_state "$id")" = Completed ] || fail "after the restart: job $id did not complete"
reference grey3 "{\"printerName\": \"receipt\", \"settings\": {\"endDrawerPin5\": 1, \"endDrawerPin5Time\": 60},
  \"pages\": [{\"width\": 576, \"height\": 1306, \"bitsPerPixel\": 8,
               \"images\": [{\"file\": \"grey3.png\", \"x\": 0, \"y\": 1066}]}]}"
same_bytes grey3 "$out/grey3.png.prn"

stop
if grep -q "ERROR: AddressSanitizer\|runtime error" "$tmp/server.out"; then cat "$tmp/server.out"; fail "sanitizer report"; fi
[ "$failures" = 0 ] || { echo "$failures failures"; tail -50 "$log"; exit 1; }
echo "all passed"
