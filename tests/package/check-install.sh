#!/usr/bin/env bash
# Installs the build into a DESTDIR as the package does (prefix /usr) and checks
# what a system gets: every file in its place, the menu entry and AppStream data
# valid, the udev rules without a world-writable mode, and the installed
# programs answering without a display.
set -euo pipefail
build_dir=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT

DESTDIR="$dest" cmake --install "$build_dir" --prefix /usr --strip >/dev/null

id=com.vireoaudio.Trellis
expected=(
    usr/bin/trellis
    usr/bin/trellis-speaker-sim
    "usr/share/applications/$id.desktop"
    "usr/share/icons/hicolor/48x48/apps/$id.png"
    "usr/share/icons/hicolor/128x128/apps/$id.png"
    "usr/share/icons/hicolor/256x256/apps/$id.png"
    "usr/share/icons/hicolor/scalable/apps/$id.svg"
    "usr/share/metainfo/$id.metainfo.xml"
    usr/share/man/man1/trellis.1.gz
    usr/share/man/man1/trellis-speaker-sim.1.gz
    usr/lib/udev/rules.d/70-vireo-trellis.rules
    usr/share/doc/vireo-trellis/copyright
    usr/share/doc/vireo-trellis/changelog.gz
    usr/share/vireo-trellis/examples/example-profiles.json
    usr/share/vireo-trellis/examples/example-profiles.bin
    usr/share/vireo-trellis/examples/calix2-example.fw
)
[ -x "$build_dir/bin/trellis-cli" ] && expected+=(
    usr/bin/trellis-cli
    usr/share/man/man1/trellis-cli.1.gz
    usr/share/bash-completion/completions/trellis-cli
)

failed=0
check() {
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

for file in "${expected[@]}"; do
    check "$file installed" test -f "$dest/$file"
done
check "programs are executable" test -x "$dest/usr/bin/trellis" -a -x "$dest/usr/bin/trellis-speaker-sim"
for size in 48 128 256; do
    check "icon $size is ${size}x$size" \
        bash -c "file '$dest/usr/share/icons/hicolor/${size}x${size}/apps/$id.png' | grep -q '$size x $size'"
done

version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$dest/usr/bin/trellis" --version)
check "installed trellis --version" test "$version" = "Vireo Audio Trellis $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
check "installed trellis --help" bash -c "env -u DISPLAY '$dest/usr/bin/trellis' --help | grep -q '^Usage: trellis'"
check "installed trellis-speaker-sim answers" bash -c "'$dest/usr/bin/trellis-speaker-sim' --help 2>&1 | grep -q 'usage:'"
check "installed trellis-speaker-sim --version" bash -c "'$dest/usr/bin/trellis-speaker-sim' --version | grep -qx 'trellis-speaker-sim [0-9.]*'"
check "desktop entry runs the installed name" grep -qx 'Exec=trellis' "$dest/usr/share/applications/$id.desktop"
check "desktop-file-validate" desktop-file-validate "$dest/usr/share/applications/$id.desktop"
check "appstreamcli validate" appstreamcli validate --no-net --explain "$dest/usr/share/metainfo/$id.metainfo.xml"
for page in "$dest"/usr/share/man/man1/*.1.gz; do
    check "man page $(basename "$page") renders" bash -c "man -l '$page' 2>&1 >/dev/null | grep -v 'cannot adjust' | (! grep .)"
    check "man page $(basename "$page") has no warnings" bash -c "MANWIDTH=80 man --warnings -l '$page' 2>&1 >/dev/null | grep -v 'cannot adjust' | (! grep .)"
    check "man page $(basename "$page") names the other programs" \
        bash -c "zcat '$page' | sed -n '/^\\.SH SEE ALSO/,\$p' | grep -c 'trellis' | grep -qx 2"
done
if [ -x "$build_dir/bin/trellis-cli" ]; then
    check "installed trellis-cli --version" bash -c "'$dest/usr/bin/trellis-cli' --version | grep -qx 'trellis-cli [0-9.]*'"
    check "bash completion loads" bash -c "source '$dest/usr/share/bash-completion/completions/trellis-cli' && complete -p trellis-cli >/dev/null"
fi
check "udev rules give no mode" bash -c "! grep -v '^#' '$dest/usr/lib/udev/rules.d/70-vireo-trellis.rules' | grep -q MODE"

exit $failed
