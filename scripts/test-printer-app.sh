#!/usr/bin/env bash
# CI step of the printer application, all on loopback: installs what it needs, builds it
# (under the sanitizers), runs its tests (pages byte for byte against nrpk70-print, bad input,
# restart), then
#  - ipptool's standard tests that apply to a raster printer, against the application;
#  - a private cupsd (its own configuration folder and port) adds the application's printer as a
#    driverless queue (lpadmin -m everywhere), lp prints a PDF receipt and a PNG through it, the
#    application sends to the virtual printer (nrpk70-view --listen), the QR code on the
#    drawn paper reads back with zbarimg and its rows of ink (text lines, codes) lie where the
#    page put them;
#  - headless Chromium loads the status and settings pages; a setting changed in Chromium
#    (its DevTools protocol filling in the settings page's form and clicking its button)
#    changes the next job's bytes;
#  - a printer whose device refuses the connection keeps the job unsent while the application
#    goes on serving.
#   bash scripts/test-printer-app.sh [BUILD-DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-asan}
start=$SECONDS
bash "$root/scripts/setup-printer-app.sh" --test
nice bash "$root/scripts/build.sh" "$build" -DNK_SANITIZE=ON -- \
  nrpk70-printer-app nrpk70-print nrpk70-view NKUNI70 printer_app_tests
ctest --test-dir "$build" -R "^printer_app" --output-on-failure -j2

tmp=$(mktemp -d)
chmod 755 "$tmp"  # cupsd's filters run as its own user
pids=()
cleanup() {
  # A server still retrying the refused device may not stop on TERM: KILL after 5 s.
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ "$failures" = 0 ]; then rm -rf "$tmp"; else echo "kept for a look: $tmp"; fi
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
export LSAN_OPTIONS="suppressions=$root/tests/printer-app/lsan.supp:print_suppressions=0"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The application under a name of its own (its local socket is named after the program).
app="$tmp/nrpk70-app-ci"
ln -s "$(readlink -f "$build/printer-app/nrpk70-printer-app")" "$app"
app_port=$(free_port)
view_port=$(free_port)
cups_port=$(free_port)
mkdir -p "$tmp/paper"
"$build/printer/nrpk70-view" --listen "$view_port" --out "$tmp/paper" >"$tmp/view.out" 2>&1 &
pids+=($!)
"$app" server -o spool-directory="$tmp/app" -o server-port="$app_port" >"$tmp/app.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do "$app" printers -u "ipp://localhost:$app_port" >/dev/null 2>&1 && break; sleep 0.1; done
"$app" add -u "ipp://localhost:$app_port" -d receipt -m nrpk70 -v "socket://127.0.0.1:$view_port" >/dev/null
printer_uri="ipp://localhost:$app_port/ipp/print/receipt"

echo "== ipptool: the standard tests that apply to a raster printer"
# Not among them (docs/printer-app.md says why): get-printer-attributes.test and
# get-printer-description-attributes.test (PAPPL 1.3 answers "compression-supported" twice),
# ipp-everywhere.test (PWG's sample documents are not packaged; attributes PAPPL 1.3 lacks).
python3 "$root/tests/printer-app/make_pages.py" pwg "$tmp/page.pwg" 576 200 8 200
for test in get-job-template-attributes.test validate-job.test print-job-and-wait.test get-jobs.test \
            get-completed-jobs.test identify-printer.test; do
  if (cd /usr/share/cups/ipptool && ipptool -q -T 30 -f "$tmp/page.pwg" "$printer_uri" "$test"); then
    echo "ok: $test"
  else
    (cd /usr/share/cups/ipptool && ipptool -t -T 30 -f "$tmp/page.pwg" "$printer_uri" "$test") || true
    fail "$test"
  fi
done

echo "== a private cupsd: a driverless queue, lp of a PDF receipt and a PNG"
cups="$tmp/cups"
mkdir -p "$cups/spool" "$cups/cache" "$cups/state" "$cups/tmp" "$cups/ppd"
chmod 1777 "$cups/tmp"  # the filters' temporary files, written as cupsd's user
cat >"$cups/cupsd.conf" <<CONF
Listen 127.0.0.1:$cups_port
LogLevel warn
WebInterface No
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$cups/cups-files.conf" <<CONF
ServerRoot $cups
RequestRoot $cups/spool
CacheDir $cups/cache
StateDir $cups/state
TempDir $cups/tmp
ErrorLog $cups/error_log
AccessLog $cups/access_log
PageLog $cups/page_log
CONF
cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" >"$tmp/cupsd.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do lpstat -h "localhost:$cups_port" -r >/dev/null 2>&1 && break; sleep 0.1; done
lpadmin -h "localhost:$cups_port" -p receipt -E -v "$printer_uri" -m everywhere
# The receipt: the bundled example as nrpk70-print draws it, 576 dots wide, as a PDF and a PNG.
"$build/host/nrpk70-print" "$root/examples/receipt.json" -o "$tmp/example.prn" --png "$tmp/example.png" >/dev/null
python3 "$root/tests/printer-app/receipt_pdf.py" "$tmp/example.png" 576 1000 "$tmp/receipt.pdf" "$tmp/receipt.png"
before=$(find "$tmp/paper" -name "job-*.png" | wc -l)
lp -h "localhost:$cups_port" -d receipt "$tmp/receipt.pdf" >/dev/null
lp -h "localhost:$cups_port" -d receipt "$tmp/receipt.png" >/dev/null
for n in $((before + 1)) $((before + 2)); do
  paper=$(printf "%s/paper/job-%04d.png" "$tmp" "$n")
  for _ in $(seq 600); do [ -f "$paper" ] && break; sleep 0.2; done
  if [ ! -f "$paper" ]; then fail "job $n never reached the virtual printer"; continue; fi
  code=$(zbarimg -q --raw -Sdisable -Sqrcode.enable "$paper" 2>/dev/null || true)
  if [ "$code" = "https://example.com/r/0042" ]; then echo "ok: job $n: the QR code reads back: $code"; else fail "job $n: QR code '$code'"; fi
  # The rows of ink: both documents print 1:1 (72 mm of picture on the 72 mm printable width at
  # 203 dpi), the 1000-row receipt centred on the 297 mm page of 2373 rows, so page row y lands
  # on paper row y + (2373 - 1000) / 2 = y + 686.5 (the paper starts at the page's top; only the
  # blank tail is dropped). Tolerance 2 rows: the centring's half row, and a row where a glyph's
  # grey edge halftones to white or black. The receipt has six lines of text (the shop's name,
  # two items, the VAT line, the total, the thanks).
  if python3 "$root/tests/printer-app/ink_rows.py" "$tmp/receipt.png" "$paper" 1 686.5 2 6 >"$tmp/rows-$n.out" 2>&1; then
    echo "ok: job $n: the rows of ink lie where the page put them ($(tail -1 "$tmp/rows-$n.out"))"
  else
    cat "$tmp/rows-$n.out"; fail "job $n: the rows of ink are not where the page put them"
  fi
done

echo "== the web interface in headless Chromium; a setting changed there changes the next job"
for page in "receipt:status" "receipt/printing:settings"; do
  shot="$tmp/${page#*:}.png"
  timeout 120 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1000,1400 \
    --screenshot="$shot" "http://localhost:$app_port/${page%%:*}" >/dev/null 2>&1 || true
  [ -s "$shot" ] && echo "ok: Chromium drew the ${page#*:} page" || fail "Chromium did not draw the ${page#*:} page"
done
# Chromium itself changes the setting: web_form.py drives it over its DevTools protocol (Debian's
# python3 has python3-websocket), sets the drawer pulse on pin 5 at the document's end with an
# on-time of 60 in the settings page's form and clicks "Save Changes"; the page it gets back
# shows the saved values.
if /usr/bin/python3 "$root/tests/printer-app/web_form.py" "http://localhost:$app_port/receipt/printing" "$tmp/saved.html" \
     end-drawer-pin5=1 end-drawer-pin5-time=60 >"$tmp/web_form.out" 2>&1; then
  if grep -q "Changes saved" "$tmp/saved.html"; then echo "ok: Chromium saved the drawer pulse on the settings page"
  else fail "the settings page did not save"; fi
  for field in 'end-drawer-pin5" min="0" max="255" value="1"' 'end-drawer-pin5-time" min="0" max="255" value="60"'; do
    grep -q "name=\"$field" "$tmp/saved.html" || fail "the saved settings page does not show $field"
  done
else
  cat "$tmp/web_form.out"; fail "Chromium could not change the setting on the settings page"
fi
before=$(find "$tmp/paper" -name "job-*.prn" | wc -l)
"$app" submit -u "ipp://localhost:$app_port" -d receipt "$tmp/page.pwg" >/dev/null
prn=$(printf "%s/paper/job-%04d.prn" "$tmp" $((before + 1)))
for _ in $(seq 300); do [ -f "$prn" ] && break; sleep 0.2; done
# ESC p m t FF with m = 1 (pin 5) and t = 60 (0x3C), at the document's end.
if [ -f "$prn" ] && [[ "$(od -An -tx1 -v "$prn" | tr -d '\n')" == *" 1b 70 01 3c ff"* ]]; then
  echo "ok: the next job ends with the drawer pulse set on the web page"
else
  fail "the next job has no drawer pulse 1b 70 01 3c ff"
fi

echo "== a device that refuses the connection"
# Port 1 of this machine: nothing listens there, the connection is refused.
"$app" add -u "ipp://localhost:$app_port" -d refused -m nrpk70 -v "socket://127.0.0.1:1" >/dev/null
completed=$(grep -c "\] Completed" "$tmp/app/nrpk70-printer-app.log" || true)
# (print-job.test's later checks expect a printer that prints; only the job's fate counts here)
(cd /usr/share/cups/ipptool && ipptool -q -T 30 -f "$tmp/page.pwg" "ipp://localhost:$app_port/ipp/print/refused" \
  print-job.test) || true
for _ in $(seq 100); do grep -q "Unable to open device 'socket://127.0.0.1" "$tmp/app/nrpk70-printer-app.log" && break; sleep 0.2; done
grep -q "Unable to open device 'socket://127.0.0.1" "$tmp/app/nrpk70-printer-app.log" || fail "the refused connection is not logged"
[ "$(grep -c "\] Completed" "$tmp/app/nrpk70-printer-app.log" || true)" = "$completed" ] || fail "the refused job counts as printed"
"$app" printers -u "ipp://localhost:$app_port" >/dev/null || fail "the application stopped serving"
echo "ok: the job waits unsent, the application serves on"

if grep -q "ERROR: AddressSanitizer\|runtime error" "$tmp/app.out"; then cat "$tmp/app.out"; fail "sanitizer report"; fi
echo "printer application step: $((SECONDS - start)) s"
[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
