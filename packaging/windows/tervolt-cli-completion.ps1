# SPDX-License-Identifier: GPL-2.0-or-later
# PowerShell completion for tervolt-cli: options, their values and the ports
# the program finds. To have it in every session, add a line that dots this
# file to your profile (notepad $PROFILE), for example:
#     . "$env:ProgramFiles\Tervolt\tervolt-cli-completion.ps1"

Register-ArgumentCompleter -Native -CommandName 'tervolt-cli', 'tervolt-cli.exe' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $speeds = @('2400', '4800', '9600', '19200', '38400', '56000')
    $resets = @('default', 'none', 'manual')
    $values = @{
        '-b'               = $speeds
        '--speed'          = $speeds
        '--monitor'        = $speeds
        '--monitor-only'   = $speeds
        '--search-timeout' = @('0', '5', '10', '30', '60')
        '--connect-timeout' = @('1', '5', '10', '30')
        '--expect-timeout' = @('5', '10', '30', '60')
        '--reset'          = $resets
        '--reset-after'    = $resets
        '--part'           = @('PIC16F870', 'PIC16F871', 'PIC16F872', 'PIC16F873', 'PIC16F873A',
                               'PIC16F874', 'PIC16F874A', 'PIC16F876', 'PIC16F876A', 'PIC16F877',
                               'PIC16F877A')
        '--eol'            = @('cr', 'lf', 'crlf')
        '--imap'           = @('crlf', 'crcrlf', 'igncr', 'lfcr', 'lfcrlf', 'ignlf', 'bsdel', 'delbs')
        '--omap'           = @('crlf', 'crcrlf', 'igncr', 'lfcr', 'lfcrlf', 'ignlf', 'bsdel', 'delbs')
        '--log-format'     = @('jsonl', 'csv')
        '--format'         = @('human', 'jsonl')
    }
    # The options that take the next word as their value; --monitor and
    # --monitor-only take theirs only after "=".
    $takesValue = @('-p', '--port', '-b', '--speed', '--search-timeout', '--reset', '--reset-after',
                    '--part', '--reserve', '--monitor-log', '--eol', '--imap', '--omap', '--log', '--log-format',
                    '--retries', '--format', '--connect-timeout', '--expect', '--expect-re',
                    '--expect-timeout', '--fail-on', '--fail-on-re')
    $options = @('-p', '--port', '-b', '--speed', '-e', '--eeprom', '-E', '--no-eeprom',
                 '--search-timeout', '--reset', '--reset-after', '-n', '--dry-run', '--info',
                 '--part', '--reserve', '--repeat', '--monitor', '--monitor-only', '--raw', '--hex',
                 '--timestamps', '--monitor-log', '--echo', '--eol', '--imap', '--omap', '--reconnect', '--wait', '--log',
                 '--log-format', '--retries', '--format', '--connect-timeout', '--expect',
                 '--expect-re', '--expect-timeout', '--fail-on', '--fail-on-re',
                 '--exit-on-verdict', '--watch', '-q', '--quiet', '-v', '--verbose',
                 '--list-ports', '--doctor', '-h', '--help', '-V', '--version')

    # COM1 to COM6, auto and all, and the ports the program finds itself when
    # it can list them (an older one cannot: its --help does not name
    # --list-ports): the first word of each row of its table.
    $ports = {
        $found = @('COM1', 'COM2', 'COM3', 'COM4', 'COM5', 'COM6', 'auto', 'all')
        $program = $commandAst.GetCommandName()
        if ((& $program --help 2>$null) -match '--list-ports') {
            foreach ($line in (& $program --list-ports 2>$null)) {
                if ($line -match '^(COM\d+|\\\\\S+)\s') { $found += $Matches[1] }
            }
        }
        $found | Select-Object -Unique
    }

    # The word before the one being completed, and "--name=" when the value
    # is being typed in the same word.
    $start = $cursorPosition - $wordToComplete.Length
    $previous = $commandAst.CommandElements |
        Where-Object { $_.Extent.EndOffset -lt $start } | Select-Object -Last 1
    $option = if ($previous) { $previous.Extent.Text } else { '' }
    $lead = ''
    if ($wordToComplete -match '^(--[a-z-]+)=(.*)$') {
        $option = $Matches[1]
        $lead = "$option="
        $wordToComplete = $Matches[2]
    } elseif ($option -in @('--monitor', '--monitor-only')) {
        $option = ''
    }

    $candidates = @()
    $kind = 'ParameterValue'
    if ($lead -or $option -in $takesValue) {
        if ($option -in @('-p', '--port')) {
            $candidates = & $ports
        } elseif ($values.ContainsKey($option)) {
            $candidates = $values[$option]
        }
    } elseif ($wordToComplete.StartsWith('-')) {
        $candidates = $options
        $kind = 'ParameterName'
    }
    # Nothing offered leaves PowerShell to complete a file name (HEXFILE, --log).
    $candidates | Where-Object { $_ -like "$wordToComplete*" } | ForEach-Object {
        [System.Management.Automation.CompletionResult]::new("$lead$_", $_, $kind, $_)
    }
}
