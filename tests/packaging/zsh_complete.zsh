# SPDX-License-Identifier: GPL-2.0-or-later
# Completes a command line the way an interactive zsh does when Tab is
# pressed, and prints the candidates, one a line. zsh completes only inside
# its line editor, so the line is typed into an interactive zsh on a
# pseudo-terminal (zpty) whose compadd also prints what it is given.
# Usage: zsh -f zsh_complete.zsh COMPLETION_DIR 'command line'
zmodload zsh/zpty || exit 77
completion_dir=$1
line=$2
setup=$(mktemp)
trap 'rm -f $setup; zpty -d complete 2>/dev/null' EXIT
cat >$setup <<END
PROMPT=
fpath=($completion_dir \$fpath)
autoload -U compinit && compinit -u -d $setup.dump
bindkey '^I' complete-word
# Each candidate between two NUL lines, and the shell gone once the
# completion ends: nothing is ever run.
mark() { print -r -- \$'\\0' }
compprefuncs=(mark)
comppostfuncs=(mark exit)
zstyle ':completion:*' insert-tab false
compadd() {
    # Asking what would match (-O, -A, -D) is a completer's own business.
    if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then
        builtin compadd "\$@"
        return
    fi
    local -a hits
    builtin compadd -A hits "\$@"
    local hit
    for hit in \$hits; do print -r -- "CANDIDATE \$hit"; done
    builtin compadd "\$@"
}
END
zpty complete zsh -f -i
zpty -w complete "source $setup"
zpty -n -w complete "$line"$'\t'
output=
# Up to the second mark, or give up after 20 seconds.
integer marks=0 deadline=$((SECONDS + 20))
while ((marks < 2 && SECONDS < deadline)); do
    zpty -r -t complete chunk || { sleep 0.05; continue }
    output+=$chunk
    marks=${#output//[^$'\0']/}
done
print -r -- $output | tr -d '\r' | sed -n "s/.*CANDIDATE //p"
rm -f $setup.dump
