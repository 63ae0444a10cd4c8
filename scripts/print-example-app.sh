#!/usr/bin/env bash
# Starts the printer application with the virtual printer as its device and prints the bundled
# receipt through it (as a picture, the way a client's page arrives), then stops both.
#   bash scripts/print-example-app.sh [OUT-DIR]      (default out/app; NK_BUILD=DIR uses another build tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/out/app}" && cd "${1:-$root/out/app}" && pwd)
bash "$root/scripts/setup.sh"
build=${NK_BUILD:-$root/build}
bash "$root/scripts/build.sh" "$build" -- nrpk70-printer-app nrpk70-print nrpk70-view NKUNI70
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
view_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
app="$build/printer-app/nrpk70-printer-app"
mkdir -p "$out/paper"
"$build/printer/nrpk70-view" --listen "$view_port" --out "$out/paper" --jobs 1 >"$out/view.log" 2>&1 &
view=$!
"$app" server -o spool-directory="$out/app" -o server-port="$port" >"$out/server.log" 2>&1 &
server=$!
# SIGTERM stops the server at once when no job is active (the shutdown command may wait 30 s).
stop() {
  kill -TERM "$server" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  kill "$server" "$view" 2>/dev/null || true
}
trap stop EXIT
for _ in $(seq 100); do "$app" printers -u "ipp://localhost:$port" >/dev/null 2>&1 && break; sleep 0.1; done
"$app" add -u "ipp://localhost:$port" -d receipt -m nrpk70 -v "socket://127.0.0.1:$view_port"
"$build/host/nrpk70-print" "$root/examples/receipt.json" -o "$out/example.prn" --png "$out/example.png" >/dev/null
python3 "$root/tests/printer-app/receipt_pdf.py" "$out/example.png" 576 1000 "$out/receipt.pdf" "$out/receipt.png"
"$app" submit -u "ipp://localhost:$port" -d receipt -o print-scaling=fit "$out/receipt.png" >/dev/null
wait $view || true
echo "printed through the printer application (web interface was http://localhost:$port/):"
echo "  the paper: $out/paper/job-0001.png, its commands: $out/paper/job-0001.txt"
