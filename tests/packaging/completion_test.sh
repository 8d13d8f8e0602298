#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The bash completions, driven the way bash drives them: options, speeds,
# ports (also those a --list-ports finds, when the program has it, and never
# the system's console), part names, the values of the formats, HEX files and
# any file for a log.
# Usage: completion_test.sh SOURCE_DIR BINARY_DIR
set -u
source_dir=$1
binary_dir=$2
framework=/usr/share/bash-completion/bash_completion
if [[ ! -r $framework ]]; then
    echo "skipped: bash-completion is not installed ($framework)"
    exit 77
fi
# shellcheck disable=SC1090
source "$framework"
source "$source_dir/packaging/completion/tervolt-cli"
source "$source_dir/packaging/completion/tervolt-sim"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Completes the last word of the line; prints the candidates sorted, one a line.
complete_words() {
    local function=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_LINE=${COMP_LINE// = /=} # bash splits "--port=COM3" at the "=" but the line has none
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {
    local what=$1 want=$2 got=$3
    if [[ $got != "$want" ]]; then
        echo "FAIL: $what"
        echo "  want: $(echo "$want" | tr '\n' ' ')"
        echo "  got:  $(echo "$got" | tr '\n' ' ')"
        failures=$((failures + 1))
    fi
}

cli=$binary_dir/cli/tervolt-cli
sim=$binary_dir/tools/tervolt-sim

expect "long options from --help" "--speed" "$(complete_words _tervolt_cli "$cli" --sp)"
expect "short options beside the long ones" "-E -V -e -v" \
    "$(complete_words _tervolt_cli "$cli" - | grep -x -e -e -e -E -e -v -e -V | LC_ALL=C sort | paste -sd " ")"
expect "the six speeds" "19200
2400
38400
4800
56000
9600" "$(complete_words _tervolt_cli "$cli" --speed '')"
expect "connect timeouts" "1 10 30 5" "$(complete_words _tervolt_cli "$cli" --connect-timeout '' | paste -sd ' ')"
expect "port names" "COM1
COM2
COM3
COM4
COM5
COM6" "$(complete_words _tervolt_cli "$cli" -p C)"
expect "--name=value form" "COM3" "$(complete_words _tervolt_cli "$cli" --port = COM3)"

# A program that lists ports adds them; one that cannot is not asked.
cat >"$work/lister" <<'END'
#!/bin/sh
case $1 in
--help) echo "  --list-ports   list the serial ports found" ;;
--list-ports) printf 'DEVICE  WHAT\n/dev/ttyUSB7  FTDI FT232R\n/dev/ttyACM3  CDC\n' ;;
esac
END
chmod +x "$work/lister"
expect "ports that --list-ports finds" "/dev/ttyACM3
/dev/ttyUSB7" "$(complete_words _tervolt_cli "$work/lister" --port /dev/tty)"
expect "beside the port names, and no heading" "/dev/ttyACM3 /dev/ttyUSB7 COM1 COM2 COM3 COM4 COM5 COM6" \
    "$(complete_words _tervolt_cli "$work/lister" --port '' | LC_ALL=C sort | paste -sd ' ')"
cat >"$work/older" <<'END'
#!/bin/sh
case $1 in
--help) echo "  --port NAME" ;;
*) echo "asked for $1" >>"${0%/*}/asked" ;;
esac
END
chmod +x "$work/older"
complete_words _tervolt_cli "$work/older" --port C >/dev/null
expect "no --list-ports where --help lacks it" "" "$(cat "$work/asked" 2>/dev/null)"

# The system's console is never offered: not as the lister marks it, not
# as a path typed (the kernel's list), and not /dev/console itself.
mkdir "$work/dev"
touch "$work/dev/ttyS0" "$work/dev/ttyS1"
cat >"$work/console-lister" <<END
#!/bin/sh
case \$1 in
--help) echo "  --list-ports   list the serial ports found" ;;
--list-ports)
    printf 'DEVICE  WHAT\n/dev/ttyS0 (console)  serial\n/dev/ttyUSB7  FTDI FT232R\n'
    printf '$work/dev/ttyS0 (console)  serial\n'
    ;;
esac
END
chmod +x "$work/console-lister"
expect "the console the program marks is not among the ports" "/dev/ttyUSB7" \
    "$(complete_words _tervolt_cli "$work/console-lister" --port /dev/tty)"
expect "nor among the paths" "$work/dev/ttyS1" \
    "$(complete_words _tervolt_cli "$work/console-lister" --port "$work/dev/ttyS")"
offered=$(complete_words _tervolt_cli "$work/older" --port /dev/)
for name in console $(cat /sys/class/tty/console/active 2>/dev/null); do
    expect "/dev/$name, a console of this machine, is not offered" "" \
        "$(grep -x -- "/dev/$name" <<<"$offered")"
done

expect "the part names, with their PIC" "PIC16F877
PIC16F877A" "$(complete_words _tervolt_cli "$cli" --part PIC16F877)"
expect "in any case" "PIC16F873
PIC16F873A" "$(complete_words _tervolt_cli "$cli" --part pic16f873)"
expect "without the PIC" "16F876
16F876A" "$(complete_words _tervolt_cli "$cli" --part 16f876)"
expect "every part for nothing typed" 11 \
    "$(complete_words _tervolt_cli "$cli" --part '' | grep -c '^PIC16F87')"
expect "--log-format's values" "csv
jsonl" "$(complete_words _tervolt_cli "$cli" --log-format '')"
expect "--format's values" "human
jsonl" "$(complete_words _tervolt_cli "$cli" --format '')"

mkdir "$work/files"
touch "$work/files/app.hex" "$work/files/BOOT.HEX" "$work/files/notes.txt"
expect "HEX files" "BOOT.HEX
app.hex" "$(cd "$work/files" && complete_words _tervolt_cli "$cli" '')"
for option in --log --monitor-log; do
    expect "$option takes any file" "BOOT.HEX
app.hex
notes.txt" "$(cd "$work/files" && complete_words _tervolt_cli "$cli" "$option" '')"
done

expect "tervolt-sim options" "--once" "$(complete_words _tervolt_sim "$sim" --on)"
expect "tervolt-sim --dump takes a HEX file" "app.hex" \
    "$(cd "$work/files" && complete_words _tervolt_sim "$sim" --dump a)"

if ((failures)); then
    exit 1
fi
echo "completion: all cases pass"
