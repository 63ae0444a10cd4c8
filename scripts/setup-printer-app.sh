#!/usr/bin/env bash
# Installs the Debian packages the printer application builds with (PAPPL) and, with --test, the
# ones its end-to-end checks use: ipptool, a private cupsd with its client commands and the
# driverless queue helpers, zbarimg to read the QR code back, poppler for PDF pages (cups-filters),
# headless Chromium for the web pages and python3-websocket to drive it (its DevTools protocol).
#   bash scripts/setup-printer-app.sh [--test]
set -euo pipefail
packages=(libpappl-dev libcups2-dev pkg-config)
if [ "${1:-}" = "--test" ]; then
  packages+=(cups-ipp-utils cups cups-daemon cups-client cups-filters zbar-tools
             chromium poppler-utils python3-websocket)
fi
bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"
