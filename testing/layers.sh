#!/bin/sh
# usage: layers.sh srcdir
# Fails, naming file:line and the include, on every #include "..." of a
# non-test source file that reaches up the layers:
#   vyr <- win32 <- startup <- libg/draw <- libg/win <- clock
#                  startup <- options <- the console programs
# each folder may include itself and the folders to its left on its line;
# the two lines share the layers up to startup, and neither includes the
# other's upper layers. The console programs (collate, exprtest, install,
# relay) include themselves, vyr, win32, startup and options (the option
# rows), never each other; testing/ is included only by tests (*_test.cpp)
# and by testing/ itself. bench/ and fuzz/ stand above everything, like tests, and are not
# walked. An include is placed by its leading folder when it names one
# (vyr/..., libg/draw/...), otherwise by the file it reaches from the
# including file's folder or one above it; one that reaches no file fails too.
set -u
cd "${1:?usage: layers.sh srcdir}" || exit 2

# The folder a path (relative to the top) belongs to.
folder() {
    case $1 in
    libg/draw/* | libg/draw) echo libg/draw ;;
    libg/win/* | libg/win) echo libg/win ;;
    libg/* | libg) echo libg ;;
    */*) echo "${1%%/*}" ;;
    *) echo "$1" ;;
    esac
}

# What a folder may include, by rank on its line; the console programs by name.
rank() {
    case $1 in
    vyr) echo 1 ;;
    win32) echo 2 ;;
    startup) echo 3 ;;
    libg/draw | options) echo 4 ;;
    libg/win | libg) echo 5 ;;
    clock) echo 6 ;;
    collate | exprtest | install | relay) echo 5 ;;
    testing) echo 9 ;;
    *) echo 0 ;;
    esac
}

# The line of a layer above startup: the window's or the console's.
line() {
    case $1 in
    libg* | clock) echo window ;;
    options | collate | exprtest | install | relay) echo console ;;
    esac
}

# Where an include leads: the leading folder it names, or the file it reaches.
place() { # file include
    case $2 in
    vyr/* | win32/* | startup/* | options/* | libg/* | clock/* | collate/* | exprtest/* | \
        install/* | relay/* | testing/*)
        folder "$2"
        return
        ;;
    esac
    d=$(dirname "$1")
    while :; do
        if [ -f "$d/$2" ]; then
            p=$(realpath -m --relative-to=. "$d/$2")
            case $p in ../*) return ;; esac
            folder "$p"
            return
        fi
        [ "$d" = . ] && return
        d=$(dirname "$d")
    done
}

bad=0
for top in vyr win32 startup options libg clock collate exprtest install relay; do
    grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$top"
done | grep -vE '^[^:]*_test\.cpp:' | {
    while IFS= read -r hit; do
        file=${hit%%:*}
        rest=${hit#*:}
        line=${rest%%:*}
        inc=${rest#*\"}
        inc=${inc%%\"*}
        from=$(folder "$file")
        to=$(place "$file" "$inc")
        why=
        if [ -z "$to" ]; then
            why="reaches no file of the tree"
        elif [ "$to" = testing ]; then
            why="testing/ is for tests only"
        elif [ "$to" != "$from" ]; then
            case $to in collate | exprtest | install | relay) why="a program's own header" ;; esac
            [ -z "$why" ] && [ "$(rank "$to")" -gt "$(rank "$from")" ] && why="a higher layer ($to)"
            [ -z "$why" ] && [ "$(rank "$to")" -gt 3 ] && [ "$(line "$to")" != "$(line "$from")" ] &&
                why="the other line of layers ($to)"
        fi
        if [ -n "$why" ]; then
            echo "$file:$line: #include \"$inc\": $why" >&2
            bad=1
        fi
    done
    exit $bad
}
