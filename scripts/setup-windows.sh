#!/usr/bin/env bash
# Installs the Debian packages of the Windows cross build when any is missing: the mingw-w64
# compilers with posix threads for x64 and x86, and GoogleTest's sources (the conformance tests
# are built for Windows with the cross compilers).
set -euo pipefail
packages=(cmake make g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64
          binutils-mingw-w64-i686 googletest)
bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"
