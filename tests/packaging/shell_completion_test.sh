#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The zsh, fish and PowerShell completions of tervolt-cli and tervolt-sim,
# each run by its own shell the way a user's Tab runs it: every option
# --help lists, the values of options (speeds, parts, resets, formats), HEX
# files, and the port a device test bed holds, found through --list-ports.
# Usage: shell_completion_test.sh zsh|fish|pwsh SOURCE_DIR BINARY_DIR
set -u
shell=$1
source_dir=$2
binary_dir=$3
completions=$source_dir/packaging/completion
here=$source_dir/tests/packaging
cli=$binary_dir/cli/tervolt-cli
sim=$binary_dir/tools/tervolt-sim
skip() {
    echo "skipped: $*"
    exit 77
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files" "$work/files/sub"
touch "$work/files/app.hex" "$work/files/BOOT.HEX" "$work/files/notes.txt"
failures=0

expect() {
    local what=$1 want=$2 got=$3
    if [[ $got != "$want" ]]; then
        echo "FAIL: $shell: $what"
        echo "  want: $want"
        echo "  got:  $got"
        failures=$((failures + 1))
    fi
}

# The options as --help lists them, short and long, sorted on one line.
help_options() {
    "$1" --help | sed -nE 's/^ {2,}(-[^ ,]+(, -[^ ,]+)*).*/\1/p' | tr ',' '\n' |
        awk '{ sub(/\[.*/, "", $1); print $1 }' | LC_ALL=C sort -u | paste -sd ' '
}

# Completes LINE (in the files folder); the candidates sorted on one line.
# zsh shows a folder without its "/" and a value after "--name=" without
# the option: both are taken as the others show them.
complete_line() {
    (cd "$work/files" && complete_in "$1") | sed -E 's|^--monitor=||; s|/$||' | LC_ALL=C sort -u |
        paste -sd ' '
}

case $shell in
zsh)
    command -v zsh >/dev/null || skip "zsh is not installed"
    complete_in() { zsh -f "$here/zsh_complete.zsh" "$completions" "$1"; }
    ;;
fish)
    command -v fish >/dev/null || skip "fish is not installed"
    complete_in() {
        fish --no-config -C "source $completions/tervolt-cli.fish; source $completions/tervolt-sim.fish" \
            -c 'complete -C $argv[1]' "$1" | cut -f1
    }
    ;;
pwsh)
    script=$source_dir/packaging/windows/tervolt-cli-completion.ps1
    if ! command -v pwsh >/dev/null; then
        # Debian has no PowerShell: what can be checked without it is that
        # the script knows every option and its brackets and quotes pair up.
        echo "pwsh is not installed (Debian has no package): the script is checked, not run"
        listed=$(grep -oE "'--?[A-Za-z][a-z-]*'" "$script" | tr -d "'" | LC_ALL=C sort -u |
            paste -sd ' ')
        expect "the script's options are those of --help" "$(help_options "$cli")" "$listed"
        code=$(sed -E "s/#.*//; s/'[^']*'//g; s/\"[^\"]*\"//g" "$script")
        for pair in '{}' '()' '[]'; do
            opened=$(tr -cd "${pair:0:1}" <<<"$code" | wc -c)
            closed=$(tr -cd "${pair:1:1}" <<<"$code" | wc -c)
            expect "brackets $pair pair up" "$opened" "$closed"
        done
        expect "quotes pair up" "0" "$(sed -E "s/#.*//; s/'[^']*'//g; s/\"[^\"]*\"//g" "$script" |
            tr -cd "'\"" | wc -c)"
        ((failures)) && exit 1
        echo "pwsh completion: script checked"
        exit 0
    fi
    complete_in() {
        pwsh -NoProfile -NonInteractive -Command ". '$script'; " \
            "(TabExpansion2 -inputScript '$1' -cursorColumn ${#1}).CompletionMatches.CompletionText"
    }
    ;;
*)
    echo "unknown shell $shell"
    exit 2
    ;;
esac

expect "every option of --help" "$(help_options "$cli")" "$(complete_line "$cli -" | tr ' ' '\n' |
    grep -v -- '=$' | LC_ALL=C sort -u | paste -sd ' ')"
expect "a long option" "--speed" "$(complete_line "$cli --sp")"
for option in --speed -b; do
    expect "speeds after $option" "19200 2400 38400 4800 56000 9600" \
        "$(complete_line "$cli $option ")"
done
expect "the console's speed after =" "19200 2400 38400 4800 56000 9600" \
    "$(complete_line "$cli --monitor=")"
expect "part names" "PIC16F876 PIC16F876A" "$(complete_line "$cli --part PIC16F876")"
expect "reset words" "default manual none" "$(complete_line "$cli --reset-after ")"
expect "log formats" "csv jsonl" "$(complete_line "$cli --log-format ")"
expect "output formats" "human jsonl" "$(complete_line "$cli --format ")"
expect "line ends" "cr crlf lf" "$(complete_line "$cli --eol ")"
expect "COM names" "COM1 COM2 COM3 COM4 COM5 COM6" "$(complete_line "$cli --port C")"
expect "HEX files and folders" "BOOT.HEX app.hex sub" "$(complete_line "$cli --eeprom ")"
expect "tervolt-sim's every option" "$(help_options "$sim")" "$(complete_line "$sim --")"
expect "tervolt-sim's reset line" "dtr rts" "$(complete_line "$sim --reset-line ")"

# The port comes from the program's own --list-ports in a device test bed
# (six placeholder UARTs, so no COM name can reach a real port, and an FTDI
# adapter on ttyUSB7).
if command -v umockdev-run >/dev/null; then
    bed() { umockdev-run -d "$here/ftdi_bed.umockdev" -- "$@"; }
    expect "the bed's adapter, listed" "/dev/ttyUSB7" \
        "$(bed "$cli" --list-ports | awk '$1 ~ /^\// { print $1 }')"
    expect "the port --list-ports finds" "/dev/ttyUSB7" \
        "$(cd "$work/files" && export here completions && bed bash -c \
            "$(declare -f complete_in); complete_in '$cli -p /dev/ttyU'" | LC_ALL=C sort -u)"
else
    echo "FAIL: umockdev-run is not installed"
    failures=$((failures + 1))
fi

((failures)) && exit 1
echo "$shell completion: all cases pass"
