#!/bin/sh
# make install and make uninstall (cmake/install.sh) under a DESTDIR of the
# test's own: the record names every file, link and directory put there and
# no directory that was there before; a reinstall records the same; the
# uninstall leaves the tree as it was, but for what the user added since; a
# second uninstall and a relative prefix are refused.
# usage: install_test.sh SOURCE BUILD
set -u
src=$1 build=$2
LC_ALL=C
export LC_ALL
scratch=$(mktemp -d "${TMPDIR:-/tmp}/install_test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
dest=$scratch/dest
records=$scratch/records
prefix=/opt/vyr
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
script() {
    sh "$src/cmake/install.sh" "$1" "$build" "$records" "$dest" "${2:-$prefix}"
}
tree() {
    (cd "$dest" && find . | sort)
}

mkdir -p "$dest/opt"
: >"$dest/opt/keep"
tree >"$scratch/before"

script install >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "install failed"; }
record=$records/$(printf '%s' "$dest$prefix" | sed 's,/,%,g')
[ -f "$record" ] || fail "no record at $record"
{
    find "$dest$prefix" ! -type d | sed 's/^/file /'
    find "$dest$prefix" -type d | sed 's/^/dir /'
} | sort >"$scratch/want"
if ! cmp -s "$scratch/want" "$record"; then
    fail "the record is not what was put there:"
    diff "$scratch/want" "$record" | sed 's/^/    /'
fi
grep -qx "file $dest$prefix/bin/\[" "$record" || fail "the record leaves out the link [ "

cp "$record" "$scratch/first"
script install >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "reinstall failed"; }
cmp -s "$scratch/first" "$record" || fail "a reinstall records another set"

# What the user puts into the prefix stays, and the directories holding it.
: >"$dest$prefix/share/man/man1/mine.1"
cp "$scratch/before" "$scratch/expect"
printf '%s\n' ".$prefix" ".$prefix/share" ".$prefix/share/man" ".$prefix/share/man/man1" \
    ".$prefix/share/man/man1/mine.1" >>"$scratch/expect"
sort -o "$scratch/expect" "$scratch/expect"
script uninstall >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "uninstall failed"; }
tree >"$scratch/after"
if ! cmp -s "$scratch/expect" "$scratch/after"; then
    fail "uninstall left another tree:"
    diff "$scratch/expect" "$scratch/after" | sed 's/^/    /'
fi
[ -e "$record" ] && fail "the record outlives the uninstall"

if script uninstall >"$scratch/log" 2>&1; then
    fail "a second uninstall succeeded"
elif ! grep -q "nothing recorded as installed in $dest$prefix" "$scratch/log"; then
    fail "a second uninstall says: $(cat "$scratch/log")"
fi
if script install opt/vyr >"$scratch/log" 2>&1; then
    fail "a relative prefix was taken"
elif ! grep -q "PREFIX must be an absolute path: opt/vyr" "$scratch/log"; then
    fail "a relative prefix says: $(cat "$scratch/log")"
fi

if [ $failures -ne 0 ]; then
    echo "install_test: $failures failures"
    exit 1
fi
echo "install_test: as expected"
