# SPDX-License-Identifier: GPL-2.0-or-later
# The installer's cases, sourced by scripts/wine-window-tests.sh into its
# prefix (user folders real, Wine's menu builder off, no COM link but com7)
# and on its display, after the window's own cases. An installer is judged
# by what it put in place, never by its exit status: one that fails to run
# under Wine can still exit 0.
installer="$root/$win_build/tervolt-1.07-setup.exe"
user_dir=$(ls -d "$WINEPREFIX"/drive_c/users/*/Documents | grep -v /Public/ | head -n 1)
user_dir=${user_dir%/Documents}
user=$(basename "$user_dir")
documents="$user_dir/Documents"
machine_dir="$WINEPREFIX/drive_c/Program Files/Tervolt"
user_programs="$user_dir/AppData/Local/Programs/Tervolt"
machine_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tervolt.lnk"
user_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tervolt.lnk"
installed_files="tervolt.exe tervolt-cli.exe LICENSE.txt README.txt tervolt-cli-completion.ps1 uninstall.exe"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Tervolt'

# reg_value ROOT\KEY NAME: the value's data, or nothing ("" for the default).
reg_value() {
    if [ -z "$2" ]; then set -- "$1" /ve; else set -- "$1" /v "$2"; fi
    wine_run reg query "$@" 2>/dev/null | tr -d '\r' |
        sed -nE 's/^ +[^ ]+ +REG_[A-Z_]+ +//p' |
        head -n 1
}

# installed_in FOLDER: every file the installer brings is there.
installed_in() {
    for f in $installed_files; do [ -f "$1/$f" ] || return 1; done
}

# gone FOLDER: the folder is gone (the uninstaller works from a copy of
# itself, so its end is only seen in what it removed).
gone() {
    [ ! -e "$1" ]
}

# check_entry LNK: a Start-menu entry for tervolt.exe that starts in the
# user's Documents and keeps the settings there.
check_entry() {
    fields=$(python3 "$root/tests/wine/shortcut_fields.py" "$1")
    printf '%s\n' "$fields" | grep -qiFx "working=C:\\users\\$user\\Documents" ||
        note_failure "installer: the entry starts elsewhere ($fields)"
    printf '%s\n' "$fields" | grep -qx "arguments=--settings-in-documents" ||
        note_failure "installer: the entry's arguments ($fields)"
}

echo "== installer (Wine): 64-bit, asks for no elevation it cannot get; the programs' resources"
# An administrator is asked; anyone else may still run it (per user).
file "$installer" | grep -q 'PE32+ executable.*x86-64' || note_failure "installer: not 64-bit"
grep -aq 'requestedExecutionLevel level="highestAvailable"' "$installer" ||
    note_failure "installer: its manifest demands elevation"

# Both programs carry the icon (14), a version (16) and a manifest (24).
for program in win32/tervolt.exe cli/tervolt-cli.exe; do
    kinds=$(python3 "$root/tests/wine/resource_types.py" "$root/$win_build/$program" | sort -n | paste -sd ' ')
    for kind in 14 16 24; do
        case " $kinds " in
        *" $kind "*) ;;
        *) note_failure "$program: no resource of type $kind (has: $kinds)" ;;
        esac
    done
    # Its manifest asks for the UTF-8 code page and for paths past MAX_PATH.
    for setting in '>UTF-8</activeCodePage>' '>true</longPathAware>'; do
        grep -aqF "$setting" "$root/$win_build/$program" ||
            note_failure "$program: no $setting in its manifest"
    done
done
grep -aqF 'requestedExecutionLevel level="asInvoker"' "$root/$win_build/cli/tervolt-cli.exe" ||
    note_failure "tervolt-cli.exe: its manifest asks for elevation"

echo "== installer (Wine): silent machine-wide install with the association"
wine_run "$installer" /S /AllUsers /ASSOCIATE >/dev/null 2>&1 || true
if wait_until 30 installed_in "$machine_dir"; then
    [ -f "$machine_menu" ] || note_failure "installer: no Start-menu entry for all users"
    [ ! -e "$user_menu" ] || note_failure "installer: the machine-wide entry in the user's menu"
    [ -f "$machine_menu" ] && check_entry "$machine_menu"
    [ "$(reg_value "HKLM\\$uninstall_key" UninstallString)" = '"C:\Program Files\Tervolt\uninstall.exe" /AllUsers' ] ||
        note_failure "installer: uninstall key ($(reg_value "HKLM\\$uninstall_key" UninstallString))"
    [ "$(reg_value 'HKLM\Software\Classes\.hex' '')" = "Tervolt.HexFile" ] ||
        note_failure "installer: /ASSOCIATE did not associate .hex"
else
    note_failure "installer: the files are not in $machine_dir"
fi

echo "== installer (Wine): the entry's window keeps tervolt.ini in Documents"
rm -f "$documents/tervolt.ini"
exe_saved=$exe
exe="$machine_dir/tervolt.exe"
if [ -x "$exe" ] && start_window_with "$documents" --settings-in-documents; then
    key F10
    window_gone entry
    [ -f "$documents/tervolt.ini" ] || note_failure "entry: no tervolt.ini in Documents"
fi
exe=$exe_saved

echo "== installer (Wine): a .hex opened through the association"
# Explorer starts the program in the file's folder; its settings stay those
# of the Start-menu entry, in Documents.
mkdir -p "$work/hexes"
cp "$example" "$work/hexes/opened.hex"
wine_remove_com_links
(cd "$work/hexes" && "$WINE64" start /unix "$work/hexes/opened.hex") >/dev/null 2>&1 || true
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tervolt 1\.07$' | head -n 1) || window=""
if [ -n "$window" ]; then
    xdotool windowfocus --sync "$window"
    key F10
    wait_until 20 sh -c "! xdotool search --onlyvisible --name '^Tervolt 1\.07$' >/dev/null" ||
        note_failure "association: the window did not close"
    tr -d '\r' <"$documents/tervolt.ini" | grep -qi '^File=Z:.*\\hexes\\opened\.hex$' ||
        note_failure "association: Documents' tervolt.ini does not name the file ($(tr -d '\r' <"$documents/tervolt.ini" | grep File=))"
    [ ! -e "$work/hexes/tervolt.ini" ] || note_failure "association: a tervolt.ini beside the HEX file"
else
    note_failure "association: .hex opened no window"
fi

echo "== installer (Wine): silent uninstall leaves a .hex taken since and the settings"
wine_run reg add 'HKLM\Software\Classes\.hex' /ve /d Other.HexFile /f >/dev/null 2>&1
wine_run "$machine_dir/uninstall.exe" /S /AllUsers >/dev/null 2>&1 || true
if wait_until 30 gone "$machine_dir"; then
    [ ! -e "$machine_menu" ] || note_failure "uninstall: the Start-menu entry is left"
    [ -z "$(reg_value "HKLM\\$uninstall_key" DisplayName)" ] || note_failure "uninstall: the uninstall key is left"
    [ -z "$(reg_value 'HKLM\Software\Classes\Tervolt.HexFile' '')" ] || note_failure "uninstall: the ProgID is left"
    [ "$(reg_value 'HKLM\Software\Classes\.hex' '')" = "Other.HexFile" ] ||
        note_failure "uninstall: took away another program's .hex association"
    [ -f "$documents/tervolt.ini" ] || note_failure "uninstall: removed the user's tervolt.ini"
else
    note_failure "uninstall: $machine_dir is left"
fi

echo "== installer (Wine): per-user install and uninstall"
wine_run "$installer" /S /CurrentUser /ASSOCIATE >/dev/null 2>&1 || true
if wait_until 30 installed_in "$user_programs"; then
    [ -f "$user_menu" ] || note_failure "per-user: no entry in the user's Start menu"
    [ -f "$user_menu" ] && check_entry "$user_menu"
    [ ! -e "$machine_dir" ] || note_failure "per-user: wrote into Program Files"
    [ -n "$(reg_value "HKCU\\$uninstall_key" UninstallString)" ] || note_failure "per-user: no uninstall key of the user's"
    [ -z "$(reg_value "HKLM\\$uninstall_key" UninstallString)" ] || note_failure "per-user: an uninstall key for the machine"
    [ "$(reg_value 'HKCU\Software\Classes\.hex' '')" = "Tervolt.HexFile" ] ||
        note_failure "per-user: .hex not associated for the user"
    wine_run "$user_programs/uninstall.exe" /S /CurrentUser >/dev/null 2>&1 || true
    if wait_until 30 gone "$user_programs"; then
        [ ! -e "$user_menu" ] || note_failure "per-user uninstall: the entry is left"
        [ -z "$(reg_value "HKCU\\$uninstall_key" UninstallString)" ] || note_failure "per-user uninstall: the key is left"
        [ -z "$(reg_value 'HKCU\Software\Classes\.hex' '')" ] ||
            note_failure "per-user uninstall: its own .hex association is left"
    else
        note_failure "per-user uninstall: $user_programs is left"
    fi
else
    note_failure "per-user: the files are not in $user_programs"
fi
