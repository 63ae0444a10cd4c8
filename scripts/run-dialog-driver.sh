#!/usr/bin/env bash
# The setup programs' dialogs proven on a real Win32: builds NRPK70_Installer.exe,
# NRPK70_Uninstaller.exe (with the Win32 dialog backend) and the dialog driver with the mingw-w64
# cross compiler, lays out a package folder, and runs the driver under wine on a virtual display
# (Xvfb) in a fresh wine prefix. The driver's pictures of the dialogs land in OUT/pictures.
#
#   bash scripts/run-dialog-driver.sh [OUT]        (default OUT: build-dialogdriver)
#
# 32-bit programs when 32-bit wine is installed, else the 64-bit builds of the same sources.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build-dialogdriver}" && cd "${1:-$root/build-dialogdriver}" && pwd)

packages=(wine xvfb xauth g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix)
bash "$root/scripts/install-packages.sh" "${packages[@]}"

arch=x86_64
if dpkg-query -W -f '${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then arch=i686; fi
cxx=$arch-w64-mingw32-g++-posix
windres=$arch-w64-mingw32-windres
flags=(-std=c++20 -O0 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -I"$root/platform/include" -I"$root/plugin"
       -I"$root/setup" -I"$root/setup/dialog")
libs=(-static -static-libgcc -static-libstdc++ -municode -lcomctl32 -lsetupapi -lwinspool -lshlwapi -lcfgmgr32
      -lole32 -ladvapi32 -lshell32 -luser32 -lgdi32)
obj="$out/obj-$arch"
mkdir -p "$obj" "$out/package" "$out/pictures"

# The resource scripts the dialog layer embeds (as setup/dialog/CMakeLists.txt does).
script_of() { cat "$root/resources/$1/resource.h"; echo; cat "$root/resources/$1/$2.rc"; }
{
  sed -n '1,/s_pszInstaller = R"nkrc(/p' "$root/setup/dialog/dialogscripts.cpp.in" | sed '$d'
  echo "    static const char* const s_pszInstaller = R\"nkrc($(script_of installer NRPK70_Installer))nkrc\";"
  echo "    static const char* const s_pszUninstaller = R\"nkrc($(script_of uninstaller NRPK70_Uninstaller))nkrc\";"
  sed -n '/if (!pszProgram)/,$p' "$root/setup/dialog/dialogscripts.cpp.in"
} >"$obj/dialogscripts.cpp"

launcher=$(command -v ccache || true)
compile() {  # compile SOURCE OBJECT [extra flags], in the background, at most one job a core
  local src=$1 o=$2; shift 2
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n; done
  $launcher "$cxx" "${flags[@]}" "$@" -c "$src" -o "$o" &
}
shared=()
for src in "$root"/platform/src/base/wstr.cpp "$root"/setup/common/*.cpp "$root"/setup/dialog/*.cpp "$obj/dialogscripts.cpp"; do
  o="$obj/shared_$(basename "$src" .cpp).o"; shared+=("$o")
  compile "$src" "$o"
done
installer=(); uninstaller=()
for src in "$root"/setup/installer/*.cpp; do
  [ "$(basename "$src")" = simhost.cpp ] && continue
  o="$obj/installer_$(basename "$src" .cpp).o"; installer+=("$o")
  compile "$src" "$o" -I"$root/setup/installer"
done
for src in "$root"/setup/uninstaller/*.cpp; do
  case "$(basename "$src")" in simhost.cpp|roundtrip*.cpp) continue ;; esac
  o="$obj/uninstaller_$(basename "$src" .cpp).o"; uninstaller+=("$o")
  compile "$src" "$o" -I"$root/setup/uninstaller"
done
# The programs' Windows entry points and manifest (administrator rights, common controls 6).
cat >"$obj/main_installer.cpp" <<'EOF2'
#include "win32view.h"
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int nArgs = 0;
    LPWSTR* ppszArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
    return InstallerWinMain(std::vector<NkWString>(ppszArgs, ppszArgs + nArgs));
}
EOF2
cat >"$obj/main_uninstaller.cpp" <<'EOF2'
#include "win32view.h"
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int nArgs = 0;
    LPWSTR* ppszArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
    return UninstallerWinMain(std::vector<NkWString>(ppszArgs + (nArgs > 0 ? 1 : 0), ppszArgs + nArgs));
}
EOF2
cat >"$obj/setup.manifest" <<'EOF2'
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>
    <requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>
  </requestedPrivileges></security></trustInfo>
  <dependency><dependentAssembly>
    <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
                      processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
  </dependentAssembly></dependency>
</assembly>
EOF2
for m in installer uninstaller; do
  compile "$obj/main_$m.cpp" "$obj/main_$m.o" -I"$root/setup/$m"
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n; done

for m in installer:NRPK70_Installer uninstaller:NRPK70_Uninstaller; do
  dir=${m%%:*} name=${m##*:}
  printf '#include "%s"\n1 24 "%s"\n' "$root/resources/$dir/$name.rc" "$obj/setup.manifest" \
    >"$obj/$name.rc"
  "$windres" -I"$root/resources/$dir" "$obj/$name.rc" -O coff -o "$obj/$name.res.o"
done
"$cxx" -mwindows -o "$out/NRPK70_Installer.exe" "${installer[@]}" "$obj/main_installer.o" "${shared[@]}" \
  "$obj/NRPK70_Installer.res.o" "${libs[@]}"
"$cxx" -mwindows -o "$out/NRPK70_Uninstaller.exe" "${uninstaller[@]}" "$obj/main_uninstaller.o" "${shared[@]}" \
  "$obj/NRPK70_Uninstaller.res.o" "${libs[@]}"
"$cxx" -std=c++20 -O1 -Wall -Wextra -Werror -o "$out/dialogdriver.exe" "$root"/tests/windows/dialogdriver/{dialogdriver,png}.cpp \
  -static -static-libgcc -static-libstdc++ -municode -lcomctl32 -lwinspool -lgdi32 -luser32

rm -rf "$out/package"
cp -r "$root/setup/package" "$out/package"
cp "$out/NRPK70_Installer.exe" "$out/NRPK70_Uninstaller.exe" "$out/package/"

# A fresh wine prefix that draws its own window frames (the virtual display has no window
# manager), so the pictures show the captions; then the driver, in the same display session.
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all
rm -rf "$WINEPREFIX" "$out"/pictures/*.png
echo "== dialog driver ($arch programs under wine)"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  wineboot -i >/dev/null 2>&1
  for key in Decorated Managed; do
    wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v $key /t REG_SZ /d N /f >/dev/null 2>&1
  done
  wine "$1/dialogdriver.exe" "$(winepath -w "$1/package")" "$(winepath -w "$1/pictures")"
  status=$?
  wineserver -k
  exit $status' driver "$out"
