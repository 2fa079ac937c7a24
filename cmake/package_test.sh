#!/bin/sh
# Builds the Debian package from a build tree into a scratch directory and
# checks one side of it, without installing it on the machine:
#   contents  what dpkg-deb -c lists: what `cmake --install` installs, under
#             /opt/vyr, root's, and beside it only the profile script, the
#             copyright file, the changelog and lintian's overrides; the
#             control fields, the computed dependencies, the conffile
#   programs  every program run from the tree dpkg-deb -x unpacks, the clock
#             on an X server of the test's own, its data from that tree
#   profile   the packaged profile script: the template filled in for the
#             prefix (profile_test.sh checks what it does)
# usage: package_test.sh BUILD VERSION contents|programs|profile
set -u
build=$1 version=$2 what=$3
prefix=/opt/vyr
programs="collate install purrdial relay test zonedesc"
LC_ALL=C
export LC_ALL

scratch=$(mktemp -d "${TMPDIR:-/tmp}/package_test.XXXXXX")
xserver=
clock=
cleanup() {
    [ -n "$clock" ] && kill "$clock" 2>/dev/null
    [ -n "$xserver" ] && kill "$xserver" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

deb=$scratch/out/vyr_${version}_amd64.deb
(cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1
if [ ! -f "$deb" ]; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack made no $(basename "$deb")"
    exit 1
fi

# wait_for SECONDS WHAT COMMAND...: runs the command every tenth of a second
# until it succeeds; fails naming WHAT after SECONDS.
wait_for() {
    seconds=$1 waitingfor=$2
    shift 2
    i=0
    while ! "$@" >/dev/null 2>&1; do
        i=$((i + 1))
        if [ $i -ge $((seconds * 10)) ]; then
            fail "waited $seconds s for $waitingfor"
            return 1
        fi
        sleep 0.1
    done
}

contents() {
    dpkg-deb -c "$deb" >"$scratch/list" || { fail "dpkg-deb -c failed"; return; }
    # perms owner size date time path [-> target]
    awk '{ p = $6; for (i = 7; i <= NF; i++) p = p " " $i; print p }' "$scratch/list" >"$scratch/paths"
    owners=$(awk '$2 != "root/root" { print $6 " is " $2 "s" }' "$scratch/list")
    [ -z "$owners" ] || fail "not root's: $owners"

    outside=$(grep -v "^\./opt/\$" "$scratch/paths" | grep -v "^\.$prefix/" |
        grep -vxE '\./(etc|etc/profile\.d|usr|usr/share|usr/share/doc|usr/share/doc/vyr|usr/share/lintian|usr/share/lintian/overrides)/' |
        grep -vxE '\./(etc/profile\.d/vyr\.sh|usr/share/doc/vyr/(copyright|changelog\.gz)|usr/share/lintian/overrides/vyr)')
    [ -z "$outside" ] || fail "outside $prefix: $outside"
    for f in etc/profile.d/vyr.sh usr/share/doc/vyr/copyright usr/share/doc/vyr/changelog.gz; do
        grep -qx "\./$f" "$scratch/paths" || fail "no /$f"
    done
    for p in $programs; do
        grep -qE "^-rwxr-xr-x .* \.$prefix/bin/$p\$" "$scratch/list" || fail "no executable $prefix/bin/$p"
    done
    grep -qE "^l.* \.$prefix/bin/\[ -> test\$" "$scratch/list" || fail "$prefix/bin/[ is no link to test"

    # The same tree as `cmake --install` makes under the prefix.
    cmake --install "$build" --prefix "$scratch/inst" >/dev/null 2>&1 || fail "cmake --install failed"
    (cd "$scratch/inst" && find . -mindepth 1 | sed "s,^\./,.$prefix/," | sort) >"$scratch/installed"
    grep "^\.$prefix/." "$scratch/paths" | sed 's, -> .*,,; s,/$,,' | sort >"$scratch/packaged"
    if ! cmp -s "$scratch/installed" "$scratch/packaged"; then
        fail "the package's $prefix is not what cmake --install installs:"
        diff "$scratch/installed" "$scratch/packaged" | sed 's/^/    /'
    fi
    for p in $programs; do
        grep -qx "\.$prefix/share/man/man1/$p\.1" "$scratch/paths" || fail "no manual page for $p"
    done

    f() { dpkg-deb -f "$deb" "$1"; }
    [ "$(f Package)" = vyr ] || fail "Package: $(f Package)"
    [ "$(f Version)" = "$version" ] || fail "Version: $(f Version), not $version"
    [ "$(f Architecture)" = amd64 ] || fail "Architecture: $(f Architecture)"
    # purrdial loads the C library and SDL: dpkg-shlibdeps names them.
    for lib in libc6 libsdl2; do
        case ", $(f Depends)" in
        *", $lib"*) ;;
        *) fail "Depends without $lib: $(f Depends)" ;;
        esac
    done
    mkdir "$scratch/control"
    dpkg-deb -e "$deb" "$scratch/control"
    [ "$(cat "$scratch/control/conffiles" 2>/dev/null)" = /etc/profile.d/vyr.sh ] ||
        fail "the profile script is not a conffile"

    mkdir "$scratch/root"
    dpkg-deb -x "$deb" "$scratch/root"
    c=$scratch/root/usr/share/doc/vyr/copyright
    grep -qx 'License: Expat' "$c" || fail "the copyright file names no licence"
    grep -qx ' Copyright (c) 2026 the vyr authors' "$c" || fail "the copyright file lacks the licence's text"
}

# run NAME EXPECTED-STATUS EXPECTED-OUTPUT COMMAND...: one program of the
# unpacked tree, its output and status compared.
run() {
    name=$1 status=$2 want=$3
    shift 3
    got=$("$@" 2>"$scratch/err")
    rc=$?
    if [ $rc -ne "$status" ] || [ "$got" != "$want" ]; then
        fail "$name: status $rc, output '$got' ($(cat "$scratch/err")); want $status, '$want'"
    fi
}

programs() {
    mkdir "$scratch/root"
    dpkg-deb -x "$deb" "$scratch/root" || { fail "dpkg-deb -x failed"; return; }
    bin=$scratch/root$prefix/bin
    printf 'b\na\n' >"$scratch/in"
    run collate 0 "$(printf 'a\nb')" "$bin/collate" "$scratch/in"
    run test 0 "" "$bin/test" 2 -gt 1
    run '[' 1 "" "$bin/[" a = b ]
    run '[' 0 "" "$bin/[" -f "$scratch/in" ]
    run install 0 "" "$bin/install" -m 640 "$scratch/in" "$scratch/copy"
    run "install's copy" 0 "640 $(printf 'b\na')" sh -c 'printf "%s " $(stat -c %a "$1"); cat "$1"' - "$scratch/copy"
    run relay 0 "$(printf 'b\na')" env PATH=/usr/bin:/bin "$bin/relay" cat <"$scratch/in"
    desc=$(TZ=UTC0 "$bin/zonedesc") || fail "zonedesc failed"
    [ -n "$desc" ] || fail "zonedesc wrote nothing"

    # The clock: its window shows up on a server of our own, with the font
    # description from the unpacked tree, and closing it ends it with 0.
    : >"$scratch/display"
    Xvfb -displayfd 9 -screen 0 640x480x24 -nolisten tcp 9>"$scratch/display" >/dev/null 2>&1 &
    xserver=$!
    wait_for 20 "Xvfb to start" test -s "$scratch/display" || return
    display=:$(cat "$scratch/display")
    env -u WAYLAND_DISPLAY DISPLAY="$display" vyr="$scratch/root$prefix/share/vyr" TZ=UTC0 \
        "$bin/purrdial" >"$scratch/clock.out" 2>"$scratch/clock.err" &
    clock=$!
    wait_for 20 "the clock's window" shown_or_ended || return
    if ! ended "$clock"; then
        env DISPLAY="$display" xdotool search --name '^purr dial$' windowclose
        wait_for 20 "the clock to end once its window closed" ended "$clock" || return
    fi
    wait "$clock"
    rc=$?
    clock=
    [ $rc -eq 0 ] || fail "purrdial ended with $rc: $(cat "$scratch/clock.err")"
}

shown_or_ended() {
    env DISPLAY="$display" xdotool search --name '^purr dial$' || ended "$clock"
}

# ended PID: whether the process is gone or only waits to be reaped.
ended() {
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    [ -z "$state" ] || [ "$state" = Z ]
}

profile() {
    mkdir "$scratch/root"
    dpkg-deb -x "$deb" "$scratch/root" || { fail "dpkg-deb -x failed"; return; }
    script=$scratch/root/etc/profile.d/vyr.sh
    sh -n "$script" || fail "the profile script is not sh"
    # What it does is profile_test.sh's to check, on the template.
    template=$(dirname "$0")/profile.sh.in
    sed "s|@VY_PACKAGE_PREFIX@|$prefix|g" "$template" | cmp -s - "$script" ||
        fail "the packaged profile script is not $template for $prefix"
}

case $what in
contents | programs | profile) $what ;;
*) fail "no such side: $what" ;;
esac
if [ $failures -ne 0 ]; then
    echo "package $what: $failures failures"
    exit 1
fi
echo "package $what: as expected"
