#!/usr/bin/env bash
# scripts/bootstrap as a user who is neither root nor allowed to use sudo, on a
# machine where nothing is installed yet (an empty dpkg database): it must stop
# with the exact apt-get command, and each kind of work must ask for its own
# packages only.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root to run the script as another user"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/dpkg/info" "$work/home"
: > "$work/dpkg/status"
chmod -R a+rX "$work"
chown nobody "$work/home"

failed=0
run_as_nobody() {
    # A PATH without sudo, as on a machine that has none.
    setpriv --reuid=65534 --regid=65534 --clear-groups -- \
        env -i HOME="$work/home" PATH=/usr/bin:/bin DPKG_ADMINDIR="$work/dpkg" \
        "$top/scripts/bootstrap" "$@" </dev/null
}
expect() {
    local what=$1 extras=$2 must=$3 must_not=$4
    local output status=0
    output=$(run_as_nobody $extras 2>&1) || status=$?
    local line
    line=$(grep 'as root, run: apt-get update && apt-get install -y ' <<<"$output" || true)
    if [ "$status" -ne 1 ] || [ -z "$line" ] || grep -q 'command not found' <<<"$output"; then
        echo "FAILED: $what: status $status, output:"; echo "$output"; failed=1; return
    fi
    for p in $must; do
        grep -qw -- "$p" <<<"$line" || { echo "FAILED: $what: $p not in: $line"; failed=1; }
    done
    for p in $must_not; do
        if grep -qw -- "$p" <<<"$line"; then echo "FAILED: $what: $p in: $line"; failed=1; fi
    done
    echo "ok: $what"
}

expect "demo and test" "" "cmake ninja-build juce-modules-source xvfb avrdude" "clang libclang-rt-14-dev lintian"
expect "fuzz" "fuzz" "cmake clang libclang-rt-14-dev" "lintian"
expect "package" "package" "cmake lintian dpkg-dev" "clang"
exit $failed
