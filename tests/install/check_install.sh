#!/usr/bin/env bash
# check_install.sh BUILD_DIR APP_ID SAMPLE_IMAGE
# Installs BUILD_DIR into a temporary DESTDIR under the /usr prefix, as the Debian package
# does, and checks the installed tree: the exact file list, the desktop entry and the
# AppStream metainfo, the manual page against --help, and the installed programs running.
set -euo pipefail
build=$1 app_id=$2 sample=$3

root=$(mktemp -d)
gui_pid=""
cleanup() {
  [ -n "$gui_pid" ] && kill "$gui_pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr

# Exactly these files: a missing one breaks the desktop integration, an extra one is a leak
# (a test library, a static archive) into the package.
expected="bin/zentavo
bin/zentavo-cli
share/applications/$app_id.desktop
share/icons/hicolor/128x128/apps/$app_id.png
share/icons/hicolor/256x256/apps/$app_id.png
share/icons/hicolor/48x48/apps/$app_id.png
share/man/man1/zentavo-cli.1.gz
share/metainfo/$app_id.metainfo.xml"
actual=$(cd "$usr" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$(LC_ALL=C sort <<<"$expected")" ] ||
  fail "installed files differ from the expected list:$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual"))"

# The desktop entry is valid, starts the installed program with the chosen files and names
# the installed icon.
desktop=$usr/share/applications/$app_id.desktop
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate rejects $desktop: $report"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Exec)" = "zentavo %F" ] || fail "Exec is '$(entry Exec)', expected 'zentavo %F'"
[ "$(entry Icon)" = "$app_id" ] || fail "Icon is '$(entry Icon)', expected '$app_id'"
for mime in image/png image/jpeg image/bmp image/tiff image/webp; do
  [[ ";$(entry MimeType)" == *";$mime;"* ]] || fail "MimeType lacks $mime"
done

# The metainfo is valid and matches the installed desktop entry (validate-tree checks both).
report=$(appstreamcli validate-tree --no-net "$root" 2>&1) || fail "appstreamcli rejects the installed metainfo: $report"

# The manual page mentions every option that --help lists.
cli=$usr/bin/zentavo-cli
help=$("$cli" --help) || fail "installed zentavo-cli --help failed"
[[ "$help" == Usage:* ]] || fail "zentavo-cli --help prints no usage"
manual=$(gzip -dc "$usr/share/man/man1/zentavo-cli.1.gz" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\[,/]//g')
for option in $(grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' <<<"$help" | tr -d ' ,' | sort -u); do
  grep -qF -- "$option" <<<"$manual" || fail "the manual page lacks $option"
done

# A real enlargement with the installed command: 512 x 512 becomes 1024 x 1024.
result=$root/enlarged.png
"$cli" --processor cpu --zoom 2 --iterations 2 "$sample" "$result" >/dev/null || fail "installed zentavo-cli could not enlarge $sample"
read -r width height < <(od -An -tu1 -j16 -N8 "$result" |
  awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
[ "$width x $height" = "1024 x 1024" ] || fail "the enlarged image is $width x $height, expected 1024 x 1024"

# The installed desktop program starts with a file and keeps running (no display needed).
QT_QPA_PLATFORM=offscreen "$usr/bin/zentavo" "$sample" >/dev/null 2>&1 &
gui_pid=$!
sleep 2
kill -0 "$gui_pid" 2>/dev/null || fail "the installed zentavo exited at start-up"
echo "installed tree checked: $(wc -l <<<"$actual") files"
