#!/bin/sh
# make install and make uninstall. Installing puts a build under a prefix
# (below DESTDIR when it is set), stripped, and records what it put there:
# every file and link, and every directory that did not exist before.
# Uninstalling removes exactly that: the files, then the directories it
# made, each only once it is empty, so nothing the user added goes.
# The record lives in the build tree, one per destination.
# usage: cmake/install.sh install BUILD RECORDS DESTDIR PREFIX
#        cmake/install.sh uninstall BUILD RECORDS DESTDIR PREFIX
set -e
export LC_ALL=C # sort and comm agree on one order
action=$1 build=$2 records=$3 destdir=$4 prefix=$5
me="make $action"
case $prefix in
/*) ;;
*) echo "$me: PREFIX must be an absolute path: $prefix" >&2; exit 2 ;;
esac
case $destdir in
'' | /*) ;;
*) echo "$me: DESTDIR must be an absolute path: $destdir" >&2; exit 2 ;;
esac
dest=${destdir%/}$prefix
record=$records/$(printf '%s' "$dest" | sed 's,/,%,g')

case $action in
install)
    mkdir -p "$records"
    work=$(mktemp -d "${TMPDIR:-/tmp}/vyr-install.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    # The directories there now: the destination's and its ancestors.
    {
        a=$dest
        while [ "$a" != / ] && [ -n "$a" ]; do
            [ -d "$a" ] && echo "$a"
            a=$(dirname "$a")
        done
        [ -d "$dest" ] && find "$dest" -type d
        :
    } | sort -u > "$work/before"
    DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" --strip
    # The manifest names the files under the prefix, without DESTDIR, and
    # ends without a newline.
    while read -r f || [ -n "$f" ]; do
        printf '%s%s\n' "${destdir%/}" "$f"
    done < "$build/install_manifest.txt" > "$work/files"
    while read -r f; do
        d=$(dirname "$f")
        while [ "$d" != / ] && [ -n "$d" ]; do
            echo "$d"
            d=$(dirname "$d")
        done
    done < "$work/files" | sort -u | comm -23 - "$work/before" > "$work/dirs"
    # A reinstall keeps what an earlier install made.
    {
        [ -f "$record" ] && cat "$record"
        sed 's/^/file /' "$work/files"
        sed 's/^/dir /' "$work/dirs"
        :
    } | sort -u > "$work/record"
    mv "$work/record" "$record"
    echo "$me: recorded in $record"
    ;;
uninstall)
    if [ ! -f "$record" ]; then
        echo "$me: nothing recorded as installed in $dest (no $record)" >&2
        exit 2
    fi
    sed -n 's/^file //p' "$record" | while read -r f; do
        if [ -e "$f" ] || [ -L "$f" ]; then
            echo "-- Removing: $f"
            rm -f "$f"
        fi
    done
    # Deepest first, and only those left empty.
    sed -n 's/^dir //p' "$record" | sort -r | while read -r d; do
        [ -d "$d" ] && rmdir "$d" 2>/dev/null && echo "-- Removing: $d/" || :
    done
    rm -f "$record"
    ;;
*)
    echo "usage: cmake/install.sh install|uninstall BUILD RECORDS DESTDIR PREFIX" >&2
    exit 2
    ;;
esac
