#!/bin/bash
# Drives one program's completion as bash does: found by bash-completion's
# loader under XDG_DATA_DIRS (as the installed tree and the profile script
# have it, the programs in the same prefix), registered for the program
# (complete -p), then called on a table of command lines, in a scratch
# directory holding a file "a.txt" and a directory "d", with what it offers
# compared word for word. With another program of that name first on PATH,
# ours stays out of the way: bash's own fallback is what the loader
# registers.
# usage: completion_test.sh SHAREDIR BINDIR PROGRAM
set -u
share=$1 bin=$2 prog=$3
system=/usr/share/bash-completion/bash_completion
if [[ ! -f $system ]]; then
    echo "FAIL: $system is missing (Debian's bash-completion)"
    exit 1
fi
export LC_ALL=C
scratch=$(mktemp -d "${TMPDIR:-/tmp}/completion_test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# A prefix as installed: the completions under share/, the programs in bin/.
prefix=$scratch/prefix
mkdir -p "$prefix/share"
ln -s "$share/bash-completion" "$prefix/share/bash-completion"
ln -s "$bin" "$prefix/bin"
# Ours alone: no user's completions, no other program of that name on PATH.
export XDG_DATA_DIRS=$prefix/share BASH_COMPLETION_USER_DIR=/nonexistent PATH=$bin:/usr/bin:/bin
. "$system"

mkdir -p "$scratch/work/d"
: >"$scratch/work/a.txt"
cd "$scratch/work" || exit 1

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Outside a real completion compopt refuses to run; this one notes what was
# asked, so that a case can check for "nospace".
compopts=
compopt() {
    compopts+=" $*"
}

# offered LINE: the words the completion of the last word of LINE offers,
# sorted, on one line, and "<nospace>" when it asked for no space after.
# Words are split at blanks and around "=", as COMP_WORDBREAKS has it.
offered() {
    local line=$1 w spec func
    COMP_LINE=$line COMP_POINT=${#line}
    COMP_WORDS=()
    for w in $line; do
        while [[ $w == *=* ]]; do
            COMP_WORDS+=("${w%%=*}" "=")
            w=${w#*=}
        done
        COMP_WORDS+=("$w")
    done
    if [[ $line == *" " ]]; then COMP_WORDS+=(""); fi
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    spec=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null) || {
        echo "<no completion for ${COMP_WORDS[0]}>"
        return
    }
    func=${spec#*-F }
    func=${func%% *}
    COMPREPLY=()
    compopts=
    "$func" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    w=$(printf '%s\n' "${COMPREPLY[@]}" | grep . | sort | tr '\n' ' ')
    w=${w% }
    [[ $compopts == *"-o nospace"* ]] && w+=" <nospace>"
    echo "$w"
}

# cases: lines of "command line|what it offers", read from standard input.
cases() {
    local line want got
    while IFS='|' read -r line want; do
        [[ -n $line ]] || continue
        got=$(offered "$line")
        [[ $got == "$want" ]] || fail "'$line' offers '$got', not '$want'"
    done
}

# every PROGRAM: the options that "PROGRAM --" (long) and "PROGRAM -" (short)
# offer are those that the program's --help names, when it answers --help:
# each one named is offered, and each one offered is named (so exists).
# Names in brackets are the usage line's placeholders.
every() {
    local p=$1 help o long short named
    help=$("$bin/$p" --help 2>/dev/null) || return 0
    long=" $(offered "$p --") " short=" $(offered "$p -") "
    named=" $(grep -oE -- '(^|[[:space:],])--?[a-zA-Z][a-z0-9-]*\b' <<<"$help" | tr -d ' \t,' |
        sort -u | tr '\n' ' ') "
    for o in $named; do
        case $o in
        --*) [[ $long == *" $o "* || $long == *" $o= "* ]] ||
            fail "$p --help names $o, which '$p --' does not offer" ;;
        -?) [[ $short == *" $o "* ]] || fail "$p --help names $o, which '$p -' does not offer" ;;
        esac
    done
    for o in $long $short; do
        [[ $o == "<nospace>" || $named == *" ${o%=} "* ]] ||
            fail "'$p -' or '$p --' offers $o, which $p --help does not name"
    done
}

# Another program of that name found first: bash's fallback, not ours.
mkdir "$scratch/other"
printf '#!/bin/sh\n' >"$scratch/other/$prog"
chmod +x "$scratch/other/$prog"
spec=$(
    PATH=$scratch/other:$PATH
    _completion_loader "$prog"
    complete -p "$prog" 2>/dev/null
)
[[ $spec == "complete -F _minimal $prog" ]] ||
    fail "with another $prog first on PATH the loader registers '$spec'"

_completion_loader "$prog"
spec=$(complete -p "$prog" 2>/dev/null)
[[ $spec == "complete -F "*" $prog" && $spec != *_minimal* ]] ||
    fail "the loader registers '$spec' for $prog"

case $prog in
collate)
    cases <<'EOF'
collate --rev|--reverse
collate --ver|--version --version-sort
collate --out|--output= <nospace>
collate --check|--check --check=
collate --check=|diagnose-first quiet silent
collate --check=q|quiet
collate --output=|a.txt d
collate -o |a.txt d
collate -rno |a.txt d
collate --output |a.txt d
collate -T |d
collate -uT |d
collate --temporary-directory |d
collate --temporary-directory=|d
collate -k |
collate -k 2,2n |a.txt d
collate --key=|
collate -t |
collate -t: |a.txt d
collate --field-separator=|
collate --parallel=|
collate -S |
collate -nS |
collate -S 1G |a.txt d
collate --buffer-size=|
collate --files0-from=|a.txt d
collate --files0-from |a.txt d
collate --random-source |a.txt d
collate --ran|--random-sort --random-source=
collate +1 -2 |a.txt d
collate +|
collate -2|
collate a.txt |a.txt d
collate -- -|
collate -- |a.txt d
collate - --r|
EOF
    every collate
    ;;
install)
    cases <<'EOF'
install --ta|--target-directory= <nospace>
install --c|--compare
install -t |d
install -Dt |d
install --target-directory=|d
install --target-directory |d
install -m |
install --mode=|
install -o ro|root
install --owner=ro|root
install -g roo|root
install --group roo|root
install |a.txt d
install -D a.txt |a.txt d
install -d |d
install -vd x |d
install --directory |d
install -m 755 -d |d
install -md 755 |a.txt d
install -p a.txt |a.txt d
EOF
    every install
    ;;
purrdial)
    cases <<'EOF'
purrdial -|--help --version -c -z
purrdial --v|--version
purrdial |
purrdial -z |1 2 3 4 5 6 7 8
purrdial -z 3|3
purrdial -c |
EOF
    every purrdial
    ;;
relay)
    cases <<'EOF'
relay colla|collate
relay -v colla|collate
relay -- colla|collate
relay --|
relay -x -|
relay collate --rev|--reverse
relay -q -- collate -T |d
relay collate a.txt |a.txt d
relay relay colla|collate
EOF
    ;;
zonedesc)
    export TZDIR=$scratch/zones
    mkdir -p "$TZDIR/Europe" "$TZDIR/Etc"
    for z in Europe/Berlin Europe/Paris Etc/UTC UTC; do printf 'TZif2\0\0\0' >"$TZDIR/$z"; done
    printf '# not a zone\n' >"$TZDIR/zone.tab"
    cases <<'EOF'
zonedesc |Etc/ Europe/ UTC
zonedesc Eu|Europe/ <nospace>
zonedesc E|Etc/ Europe/
zonedesc Europe/|Europe/Berlin Europe/Paris
zonedesc Europe/B|Europe/Berlin
zonedesc -y 2030 Europe/P|Europe/Paris
zonedesc z|
zonedesc Nowhere/|
zonedesc -|-- -y
zonedesc -y |
EOF
    ;;
*)
    fail "no cases for $prog"
    ;;
esac

if ((failures)); then
    echo "$prog: $failures failures"
    exit 1
fi
echo "$prog: every case as expected"
