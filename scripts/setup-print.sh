#!/usr/bin/env bash
# Installs, when any is missing, the Debian packages that building and running the print command
# and the printer viewer need: the compiler and CMake, FreeType and fontconfig with the fonts the
# paper is drawn in, libpng, nlohmann-json and zint. Nothing of the tests or the Windows build.
set -euo pipefail
packages=(cmake g++ make pkg-config libfreetype-dev libfontconfig-dev fonts-dejavu-core
          fonts-liberation2 nlohmann-json3-dev libpng-dev libzint-dev
          # double-byte printer fonts on the paper
          fonts-wqy-microhei)
bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"
