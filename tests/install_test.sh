#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs: the program, a
# valid desktop entry that opens *.kss files and claims no other type, the icons, the file
# type, the metainfo and the manual page.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

test -x "$prefix/bin/zephyra5-decoder"
desktop="$prefix/share/applications/zephyra5-decoder.desktop"
desktop-file-validate "$desktop"
grep -q '^Exec=zephyra5-decoder %F$' "$desktop"
# The entry claims only the file type of its own (never text/csv, which would make it the
# default for every CSV file), the same types the metainfo names, each one declared.
mime="$prefix/share/mime/packages/zephyra5-decoder.xml"
metainfo="$prefix/share/metainfo/org.example.zephyra5_decoder.metainfo.xml"
claimed=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort)
[ "$claimed" = "application/x-zephyra5-kiss-log" ] || { echo "MimeType: $claimed"; exit 1; }
provided=$(sed -n 's:.*<mediatype>\(.*\)</mediatype>.*:\1:p' "$metainfo" | sort)
[ "$claimed" = "$provided" ] || { echo "metainfo media types: $provided"; exit 1; }
for type in $claimed; do
    grep -q "<mime-type type=\"$type\">" "$mime" || { echo "$type is not declared"; exit 1; }
done
test -s "$prefix/share/icons/hicolor/64x64/apps/zephyra5-decoder.png"
grep -q '<glob pattern="\*.kss"/>' "$prefix/share/mime/packages/zephyra5-decoder.xml"
test -s "$prefix/share/doc/zephyra5-decoder/conf.ini.example"
test -s "$prefix/share/doc/zephyra5-decoder/copyright"
test -s "$prefix/share/icons/hicolor/scalable/apps/zephyra5-decoder.svg"
test -s "$prefix/share/metainfo/org.example.zephyra5_decoder.metainfo.xml"
zcat "$prefix/share/man/man1/zephyra5-decoder.1.gz" | grep -q '^\.TH ZEPHYRA5-DECODER 1 '
"$prefix/bin/zephyra5-decoder" --version | grep -q '^zephyra5-decoder 0.1'
echo "install layout ok"
