# SPDX-License-Identifier: GPL-2.0-or-later
# fish completion for tervolt-sim

complete -c tervolt-sim -f
complete -c tervolt-sim -l link -r -F -d 'also make PATH a symlink to the device'
complete -c tervolt-sim -l dump -r -F -d 'on each end command, write what was received to FILE'
complete -c tervolt-sim -l pace -d 'answer no faster than a real chip'
complete -c tervolt-sim -l word-time -x -d 'write time per word with --pace (microseconds)'
complete -c tervolt-sim -l ignore-probes -x -d 'leave the first N probes unanswered'
complete -c tervolt-sim -l silent-after -x -d 'after N accepted write packets, answer nothing'
complete -c tervolt-sim -l wrong-reply-after -x -d 'after N accepted write packets, refuse every packet'
complete -c tervolt-sim -l reset-line -x -a 'rts dtr' -d "the line the chip's reset hangs on"
complete -c tervolt-sim -l reset-inverted -d 'the reset line is active when off'
complete -c tervolt-sim -l once -d 'exit after the first end command'
complete -c tervolt-sim -l app-banner -x -d 'send TEXT once after the reset'
complete -c tervolt-sim -l app-banner-pieces -x -d 'send the banner N bytes at a time, 30 ms apart'
complete -c tervolt-sim -l app-echo -d 'send back every byte received'
complete -c tervolt-sim -l app-stream -x -d 'after the banner, send N bytes of a known pattern'
complete -c tervolt-sim -l app-baud -x -a '2400 4800 9600 19200 38400 56000' -d "the program's speed"
complete -c tervolt-sim -l help -d 'show the help'
complete -c tervolt-sim -l version -d 'show the version and licence'
