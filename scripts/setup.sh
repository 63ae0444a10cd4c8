#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when any is missing: those of
# the print command and the viewer, then the test and benchmark libraries and the readers that
# check the printer's barcodes and 2D codes.
set -euo pipefail
here=$(dirname "$0")
bash "$here/setup-print.sh"
packages=(libgtest-dev libgmock-dev libbenchmark-dev
          # the printer's side: barcodes and 2D codes read back
          libzbar-dev libdmtx-dev)
bash "$here/install-packages.sh" "${packages[@]}"
# the printer application's framework (PAPPL)
bash "$here/setup-printer-app.sh"
