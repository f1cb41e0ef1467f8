#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs: the program, a
# valid desktop entry that opens *.kss files, the icon and the file type.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

test -x "$prefix/bin/zephyra5-decoder"
desktop="$prefix/share/applications/zephyra5-decoder.desktop"
desktop-file-validate "$desktop"
grep -q '^Exec=zephyra5-decoder %F$' "$desktop"
grep -q '^MimeType=.*application/x-zephyra5-kiss-log;' "$desktop"
test -s "$prefix/share/icons/hicolor/64x64/apps/zephyra5-decoder.png"
grep -q '<glob pattern="\*.kss"/>' "$prefix/share/mime/packages/zephyra5-decoder.xml"
test -s "$prefix/share/doc/zephyra5-decoder/conf.ini.example"
"$prefix/bin/zephyra5-decoder" --version | grep -q '^zephyra5-decoder 0.1'
echo "install layout ok"
