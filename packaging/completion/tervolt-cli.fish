# SPDX-License-Identifier: GPL-2.0-or-later
# fish completion for tervolt-cli

# COM1 to COM6, auto and all, and the devices the program finds itself when
# it can list them (an older one cannot: its --help does not name
# --list-ports); any other device path as a file.
function __tervolt_cli_ports
    printf '%s\n' COM1 COM2 COM3 COM4 COM5 COM6 auto all
    set -l program (commandline -opc)[1]
    if $program --help 2>/dev/null | string match -q -- '*--list-ports*'
        # The first word of each line that names a device, whatever else is said.
        $program --list-ports 2>/dev/null | string match -r -- '^/\S+'
    end
    string match -q -- '*/*' (commandline -ct); and __fish_complete_path (commandline -ct)
end

# "--monitor=" or "--monitor-only=" with each speed, while that is being typed.
function __tervolt_cli_console_speed
    set -l option (string match -r -- '^--monitor(?:-only)?=' (commandline -ct))
    or return 1
    printf "$option%s\n" 2400 4800 9600 19200 38400 56000
end

# The files fish would offer, but only HEX files (in any case) and folders.
function __tervolt_cli_hex_files
    string match -q -- '-*' (commandline -ct); and return
    complete -C "__fish_command_without_completions "(commandline -ct) |
        string match -r -- '^[^\t]*(?:\.[hH][eE][xX]|/)(?:\t.*)?$'
end

set -l speeds 2400 4800 9600 19200 38400 56000
set -l parts PIC16F870 PIC16F871 PIC16F872 PIC16F873 PIC16F873A PIC16F874 PIC16F874A \
    PIC16F876 PIC16F876A PIC16F877 PIC16F877A

complete -c tervolt-cli -s p -l port -x -a '(__tervolt_cli_ports)' -d 'serial port'
complete -c tervolt-cli -s b -l speed -x -a "$speeds" -d 'line speed'
complete -c tervolt-cli -s e -l eeprom -d 'write the EEPROM data too'
complete -c tervolt-cli -s E -l no-eeprom -d 'do not write the EEPROM data'
complete -c tervolt-cli -l search-timeout -x -a '0 5 10 30 60' -d 'seconds to search for the bootloader'
complete -c tervolt-cli -l connect-timeout -x -a '1 5 10 30' -d 'seconds to connect to a network port'
complete -c tervolt-cli -l expect -x -d 'after "All OK !" wait until the program sends TEXT'
complete -c tervolt-cli -l expect-re -x -d 'the same with an ECMAScript regular expression'
complete -c tervolt-cli -l expect-timeout -x -a '5 10 30 60' -d 'seconds the answer is awaited'
complete -c tervolt-cli -l fail-on -x -d 'output that fails the run at once'
complete -c tervolt-cli -l fail-on-re -x -d 'the same with a regular expression'
complete -c tervolt-cli -l exit-on-verdict -d 'end the --monitor console at the verdict'
complete -c tervolt-cli -l watch -d 'write the file again each time it changes'
complete -c tervolt-cli -l reset -x -a 'default none manual' -d 'the reset before the search'
complete -c tervolt-cli -l reset-after -x -a 'default none manual' -d 'the reset after the end command'
complete -c tervolt-cli -s n -l dry-run -d 'open no port; list what a download would send'
complete -c tervolt-cli -l info -d 'open no port; report what the file holds'
complete -c tervolt-cli -l part -x -a "$parts" -d 'the chip the file must fit'
complete -c tervolt-cli -l reserve -x -d 'the program words the bootloader occupies (FROM-TO)'
complete -c tervolt-cli -l repeat -d 'one board after another on the one port'
# The console's speed only comes after "=": "--monitor app.hex" names a file.
complete -c tervolt-cli -l monitor -d 'after "All OK !" show what the program sends'
complete -c tervolt-cli -l monitor-only -d 'the console alone, without a download'
complete -c tervolt-cli -n '__tervolt_cli_console_speed' -x -a '(__tervolt_cli_console_speed)'
complete -c tervolt-cli -l raw -d 'console: control characters as they come'
complete -c tervolt-cli -l hex -d 'console: offset, hex bytes and ASCII'
complete -c tervolt-cli -l timestamps -d 'console: the wall-clock time at each line start'
complete -c tervolt-cli -l monitor-log -r -F -d 'console: the same text appended to FILE'
complete -c tervolt-cli -l echo -d 'console: show typed characters locally too'
complete -c tervolt-cli -l eol -x -a 'cr lf crlf' -d 'console: what Enter sends'
complete -c tervolt-cli -l imap -x -a 'crlf crcrlf igncr lfcr lfcrlf ignlf bsdel delbs' -d 'console: map what comes'
complete -c tervolt-cli -l omap -x -a 'crlf crcrlf igncr lfcr lfcrlf ignlf bsdel delbs' -d 'console: map what is typed'
complete -c tervolt-cli -l reconnect -d 'console: wait for the adapter when it goes away'
complete -c tervolt-cli -l wait -d 'the jig: write each adapter as it is plugged in'
complete -c tervolt-cli -l log -r -F -d 'append one line per board and try to FILE'
complete -c tervolt-cli -l log-format -x -a 'jsonl csv' -d "the log's format"
complete -c tervolt-cli -l retries -x -d 'write a failed board again, up to N more times'
complete -c tervolt-cli -l format -x -a 'human jsonl' -d 'what goes to stdout'
complete -c tervolt-cli -s q -l quiet -d 'print only the result line and errors'
complete -c tervolt-cli -s v -l verbose -d 'also print each packet and reply'
complete -c tervolt-cli -l list-ports -d 'list the serial ports found'
complete -c tervolt-cli -l doctor -d 'check this machine for what keeps a download from its board'
complete -c tervolt-cli -s h -l help -d 'show the help'
complete -c tervolt-cli -s V -l version -d 'show the version and licence'
# HEXFILE: HEX files and folders, nothing else.
complete -c tervolt-cli -f -a '(__tervolt_cli_hex_files)'
