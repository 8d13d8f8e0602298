; SPDX-License-Identifier: GPL-2.0-or-later
; blink877a.asm - blinks an LED on RB0 of a PIC16F877A at about 1 Hz
; (4 MHz crystal).  Build: gpasm -n -p p16f877a blink877a.asm
; (-n writes the CR LF line ends the download tool reads lines by)
;
; The program keeps its first instructions short and jumps to main, so a
; bootloader that owns the reset vector can relocate that first jump.
; The EEPROM holds a small greeting and a blink count that the program
; itself does not need; it is there so the HEX file carries EEPROM records.

        radix   dec
        errorlevel -302         ; bank bits are set by hand below

; Special function registers (datasheet, register file map)
INDF    equ     0x00
STATUS  equ     0x03
PORTB   equ     0x06
PCLATH  equ     0x0A
INTCON  equ     0x0B
TRISB   equ     0x86            ; bank 1

; Destination of file register operations
W       equ     0
F       equ     1

; STATUS bits
C       equ     0
Z       equ     2
RP0     equ     5
RP1     equ     6

; Configuration word 0x2007:
; CP off (13), DEBUG off (11), WRT off (10:9), CPD off (8), LVP off (7),
; BOREN on (6), PWRTE on (3, active low), WDTE off (2), FOSC = HS (1:0 = 10)
        __config 0x3F72

; General purpose RAM, bank 0
count1  equ     0x20
count2  equ     0x21
count3  equ     0x22

        org     0x0000
reset   clrf    PCLATH
        goto    main

        org     0x0004
isr     retfie                  ; interrupts stay disabled

main    bcf     STATUS, RP1
        bsf     STATUS, RP0     ; bank 1
        movlw   0xFE
        movwf   TRISB           ; RB0 output, the rest inputs
        bcf     STATUS, RP0     ; bank 0
        clrf    INTCON
        clrf    PORTB

loop    bsf     PORTB, 0        ; LED on
        call    delay
        bcf     PORTB, 0        ; LED off
        call    delay
        goto    loop

; About half a second at 1 us per instruction cycle:
; 3 nested loops of 3 x 256 x 217 cycles.
delay   movlw   3
        movwf   count3
d3      clrf    count2
d2      movlw   217
        movwf   count1
d1      decfsz  count1, F
        goto    d1
        decfsz  count2, F
        goto    d2
        decfsz  count3, F
        goto    d3
        return

; Data EEPROM, mapped at 0x2100 in the HEX file
        org     0x2100
        de      "Tervolt blink", 0
        de      0x01, 0x02, 0x03, 0x04

        end
