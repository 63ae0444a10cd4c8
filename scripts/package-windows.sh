#!/usr/bin/env bash
# Assembles the package folder the installer runs from, dist/NRP-K70/, and its archive
# dist/NRP-K70.zip, from the Windows build trees build-win64 and build-win32
# (scripts/build-windows.sh builds them and runs this), and prints what each file is: built
# here, a sample, or a placeholder of a component built outside this project.
#   bash scripts/package-windows.sh
# The list of the package's files and what each must be is the table "The package's files" of
# docs/windows.md: a file of the folder that the table does not name, or a named file that is
# missing, fails the assembly, so that the table stays the package's truth.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist="$root/dist"
package="$dist/NRP-K70"
rm -rf "$package" "$dist/NRP-K70.zip"
mkdir -p "$dist"
cp -r "$root/setup/package" "$package"
cp "$root/build-win32/setup/installer/NRPK70_Installer.exe" "$root/build-win32/setup/uninstaller/NRPK70_Uninstaller.exe" \
   "$package/"
cp "$root/build-win64/plugin/NKUNI70.dll" "$package/"
cp "$root/build-win64/plugin/NKUNI70.dll" "$package/Driver64/"
cp "$root/build-win32/plugin/NKUNI70.dll" "$package/Driver32/"

# ---- the table's rows: the files (backticked, "/" between folder and file), who makes them and
# what they must be, between the two marker comments of docs/windows.md
rows=$(sed -n '/^<!-- package files -->/,/^<!-- end of package files -->/p' "$root/docs/windows.md" |
       grep '^| `' || true)
[ -n "$rows" ] || { echo "docs/windows.md has no table of the package's files"; exit 1; }
echo "== the package's files (docs/windows.md, \"The package's files\")"
status=0
listed=()
while IFS='|' read -r _ files made what _; do
  made=$(echo "$made" | xargs)
  what=$(echo "$what" | sed 's/^ *//; s/ *$//; s/`//g')
  for file in $(echo "$files" | grep -o '`[^`]*`' | tr -d '`'); do
    listed+=("$file")
    if [ ! -f "$package/$file" ]; then
      echo "MISSING: $file ($made)"
      status=1
      continue
    fi
    state=$made
    if [ "$made" = placeholder ] && ! head -c 16 "$package/$file" | grep -q '^placeholder for '; then
      state="supplied"  # the real component has been put in the sample package
    fi
    printf '  %-24s %-22s %s\n' "$file" "$state" "$what"
  done
done <<<"$rows"
while IFS= read -r file; do
  if ! grep -qxF "$file" <<<"$(printf '%s\n' "${listed[@]}")"; then
    echo "NOT IN THE TABLE of docs/windows.md: $file"
    status=1
  fi
done < <(cd "$package" && find . -type f | sed 's|^\./||' | sort)
[ $status = 0 ] || exit 1

(cd "$dist" && cmake -E tar cf NRP-K70.zip --format=zip NRP-K70)
echo "Package folder: $package"
echo "Archive: $dist/NRP-K70.zip"
