#!/bin/sh
# The profile script, filled in with a scratch prefix, sourced by sh, dash
# and bash under set -u (twice, as nested login shells do) from a table of
# PATH, MANPATH and XDG_DATA_DIRS as they were: with the prefix's
# directories there it adds each once after the system's; with only bin/
# there, only PATH; with the prefix gone (the package removed, the script
# kept), nothing at all.
# usage: profile_test.sh TEMPLATE
set -u
template=$1
LC_ALL=C
export LC_ALL

scratch=$(mktemp -d "${TMPDIR:-/tmp}/profile_test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/opt/vyr
script=$scratch/vyr.sh
sed "s|@VY_PACKAGE_PREFIX@|$prefix|g" "$template" >"$script"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

shells=
for s in sh dash bash; do
    if command -v $s >/dev/null; then shells="$shells $(command -v $s)"; else fail "$s is not installed"; fi
done

# check STATE: each row is PATH|MANPATH|XDG_DATA_DIRS before ("-" unset)
# and after, as one line; P stands for the prefix.
check() {
    state=$1
    while IFS='|' read -r path man xdg want; do
        want=$(echo "$want" | sed "s|P|$prefix|g")
        path=$(echo "$path" | sed "s|P|$prefix|g")
        man=$(echo "$man" | sed "s|P|$prefix|g")
        xdg=$(echo "$xdg" | sed "s|P|$prefix|g")
        for sh in $shells; do
            got=$(env -i "$sh" -c '
                set -u
                [ "$2" = - ] || export PATH="$2"
                [ "$3" = - ] || export MANPATH="$3"
                [ "$4" = - ] || export XDG_DATA_DIRS="$4"
                [ "$2" = - ] && unset PATH
                . "$1"; . "$1"
                printf "%s|%s|%s" "${PATH-unset}" "${MANPATH-unset}" "${XDG_DATA_DIRS-unset}"' \
                "$sh" "$script" "$path" "$man" "$xdg" 2>&1)
            [ "$got" = "$want" ] || fail "$sh, $state, from '$path|$man|$xdg': '$got', not '$want'"
        done
    done
}

mkdir -p "$prefix/bin" "$prefix/share/man"
check "prefix there" <<'EOF'
/usr/bin:/bin|-|-|/usr/bin:/bin:P/bin|:P/share/man|/usr/local/share:/usr/share:P/share
P/bin:/usr/bin|/usr/share/man|/x|P/bin:/usr/bin|/usr/share/man:P/share/man|/x:P/share
/usr/bin:P/bin|:P/share/man|P/share|/usr/bin:P/bin|:P/share/man|P/share
|-|-|P/bin|:P/share/man|/usr/local/share:/usr/share:P/share
-|-|-|P/bin|:P/share/man|/usr/local/share:/usr/share:P/share
EOF

rm -rf "$prefix/share"
check "only bin/ there" <<'EOF'
/usr/bin:/bin|-|-|/usr/bin:/bin:P/bin|unset|unset
-|/usr/share/man|/x|P/bin|/usr/share/man|/x
EOF

rm -rf "$scratch/opt"
check "prefix gone" <<'EOF'
/usr/bin:/bin|-|-|/usr/bin:/bin|unset|unset
/usr/bin:P/bin|/usr/share/man|/x|/usr/bin:P/bin|/usr/share/man|/x
-|-|-|unset|unset|unset
EOF

if [ $failures -ne 0 ]; then
    echo "profile: $failures failures"
    exit 1
fi
echo "profile: as expected"
