#!/usr/bin/env bash
# Builds the Debian package from the build folder, unpacks it into a temporary root and checks
# it as a user would meet it: the files, the metainfo, the manual page, lintian, the unpacked
# program's --version, --help, a --csv job and an SVG picture, and a first start in installed
# mode.
set -euo pipefail
build=$1
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --build "$build" --target package >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
version=$("$build/zephyra5-decoder" --version | cut -d' ' -f2)
arch=$(dpkg --print-architecture)
# The package's version is the upstream version with the first Debian revision.
deb="$build/zephyra5-decoder_${version}-1_${arch}.deb"
test -f "$deb" || fail "no $deb"

# Control fields: the version of --version with its Debian revision, dependencies found by
# dpkg-shlibdeps.
[ "$(dpkg-deb -f "$deb" Package)" = zephyra5-decoder ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "architecture"
[ "$(dpkg-deb -f "$deb" Section)" = hamradio ] || fail "section"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6svg6 \
    libqt6serialport6; do
    [[ "$depends" == *"$lib "* || "$depends" == *"$lib," || "$depends" == "$lib" ]] ||
        fail "Depends lacks $lib: $depends"
done

# Exactly these files, nothing beside them.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/files"
cat >"$work/expected" <<'LIST'
./usr/bin/zephyra5-decoder
./usr/share/applications/zephyra5-decoder.desktop
./usr/share/doc/zephyra5-decoder/changelog.Debian.gz
./usr/share/doc/zephyra5-decoder/conf.ini.example
./usr/share/doc/zephyra5-decoder/copyright
./usr/share/icons/hicolor/64x64/apps/zephyra5-decoder.png
./usr/share/icons/hicolor/scalable/apps/zephyra5-decoder.svg
./usr/share/lintian/overrides/zephyra5-decoder
./usr/share/man/man1/zephyra5-decoder.1.gz
./usr/share/metainfo/org.example.zephyra5_decoder.metainfo.xml
./usr/share/mime/packages/zephyra5-decoder.xml
LIST
diff -u "$work/expected" "$work/files" || fail "package files"
if dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' | grep .; then
    fail "folders must be 0755"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
usr="$root/usr"
doc="$usr/share/doc/zephyra5-decoder"
appstreamcli validate --no-net "$usr/share/metainfo/org.example.zephyra5_decoder.metainfo.xml" \
    >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log"; fail "metainfo"; }
desktop-file-validate "$usr/share/applications/zephyra5-decoder.desktop"
grep -qx 'MimeType=application/x-zephyra5-kiss-log;' "$usr/share/applications/zephyra5-decoder.desktop" ||
    fail "the menu entry claims other file types"
grep -q '<glob pattern="\*.kss"/>' "$usr/share/mime/packages/zephyra5-decoder.xml"
grep -q '^License: ISC$' "$doc/copyright"
zcat "$doc/changelog.Debian.gz" | head -n 1 | grep -q "^zephyra5-decoder ($version-1) " ||
    fail "changelog version"
if readelf -S "$usr/bin/zephyra5-decoder" | grep -qE '\.symtab|\.debug_'; then
    fail "the program is not stripped"
fi

# The manual page renders without warnings and names the keys, the options and the History
# window.
MANWIDTH=80 man --warnings -l "$usr/share/man/man1/zephyra5-decoder.1.gz" \
    >"$work/man.txt" 2>"$work/man.err"
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "manual page warnings"; }
for word in LOG_PATH IMAGE_PATH TCP_SERVER TCP_PORT TCP_RECONNECT TCP_QUIET SCREENSHOT \
    "EXIT STATUS" EXAMPLES "Portable mode" "Installed mode" .config/zephyra5-decoder \
    --csv --plot --channel --from --to --size --title --version History; do
    grep -q -- "$word" "$work/man.txt" || fail "manual page lacks $word"
done

if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
    cat "$work/lintian.log"
fi

# The unpacked program: --version and a small --csv job (one beacon, no timestamp frame).
program="$usr/bin/zephyra5-decoder"
"$program" --version | grep -qx "zephyra5-decoder $version (.*)" || fail "--version"
printf '\300\000\200\201\202\203ZEPHYRA-5' >"$work/one.kss"
head -c 30 /dev/zero >>"$work/one.kss"
printf '\300' >>"$work/one.kss"
LC_ALL=C "$program" --csv "$work/one.csv" "$work/one.kss" || fail "--csv"
[ "$(wc -l <"$work/one.csv")" = 2 ] || { cat "$work/one.csv"; fail "--csv rows"; }
head -n 1 "$work/one.csv" | grep -q '^time;OBC Reboots;' || fail "--csv header"
# An SVG picture through the packaged Qt SVG (the beacon has no time: the picture is empty).
LC_ALL=C XDG_RUNTIME_DIR="$work" "$program" --plot "$work/one.svg" --title "One" "$work/one.kss" \
    2>"$work/plot.err" || { cat "$work/plot.err"; fail "--plot"; }
grep -q '<title>One</title>' "$work/one.svg" || fail "--plot SVG"

# Installed mode: HOME and the XDG folders in the temporary folder. --help names them and
# writes nothing; the window's first start writes the example conf.ini, nothing beside the
# program and no log folder before the first beacon.
home="$work/home"
mkdir -p "$home"
run() { env -i PATH="$PATH" LC_ALL=C HOME="$home" XDG_RUNTIME_DIR="$work" \
    QT_QPA_PLATFORM=offscreen "$@"; }
help=$(run "$program" --help)
grep -qx "Mode: installed (no conf.ini beside the program)" <<<"$help" || fail "--help mode"
grep -qx "Settings: $home/.config/zephyra5-decoder/conf.ini" <<<"$help" || fail "--help conf.ini"
grep -qx "Daily logs: $home/.local/share/zephyra5-decoder/" <<<"$help" || fail "--help logs"
[ ! -e "$home/.config" ] || fail "--help wrote a file"

run "$program" >"$work/window.log" 2>&1 &
pid=$!
conf="$home/.config/zephyra5-decoder/conf.ini"
for _ in $(seq 1 200); do
    [ -e "$conf" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=
[ -e "$conf" ] || { cat "$work/window.log"; fail "no conf.ini in $conf"; }
cmp "$conf" "$doc/conf.ini.example" || fail "conf.ini is not the example"
[ "$(ls -A "$usr/bin")" = zephyra5-decoder ] || fail "files beside the program: $(ls -A "$usr/bin")"
[ ! -e "$home/.local/share/zephyra5-decoder" ] || fail "log folder made at start"
echo "package $deb ok"
