#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when any is missing.
set -euo pipefail
packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libfreetype-dev
          libfontconfig-dev fonts-dejavu-core fonts-liberation2 nlohmann-json3-dev libpng-dev
          g++-mingw-w64-x86-64-posix
          # the printer's side: barcodes drawn and read back, double-byte printer fonts
          libzint-dev libzbar-dev libdmtx-dev fonts-wqy-microhei)
bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"
# the printer application's framework (PAPPL)
bash "$(dirname "$0")/setup-printer-app.sh"
