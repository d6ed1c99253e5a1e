; BOARDOP.COM: a DOS program that runs one-letter operations on a board file, so that the tests can
; act as a board inside an emulator does.
;
;   BOARDOP FILE OP...      one line of output per operation: the operation as given, a blank, and
;                           its result ("ok", a number, or "error N" with DOS's error code)
;
;   oM        open FILE for reading and writing in share mode M (0 compatibility, 1 deny all,
;             2 deny write, 3 deny read, 4 deny none); the handle goes on a stack of handles
;   x         close the handle on top of the stack
;   rN        read the byte at offset N through the top handle and show it in decimal
;   wN=V      write the byte V at offset N
;   c         commit the file (INT 21h AH=68h)
;   lS,L      lock L bytes from offset S (INT 21h AX=5C00h); uS,L unlocks them (AX=5C01h)
;   s         the SHARE check (INT 2Fh AX=1000h): its AL, 255 where SHARE is installed
;   mNAME     make the empty file NAME, a marker that the other side waits for
;   gNAME     wait until the file NAME exists (at most 20 seconds, then "timeout" and the end)
;
; Numbers are decimal, at most 65535. The program ends after the last operation, or at the first
; wait that times out, with exit code 0 (2 after a timeout).
        bits 16
        cpu 286
        org 100h

kWaitTicks      equ 364         ; 20 seconds of the BIOS clock's 18.2 ticks a second
kMaxHandles     equ 8

start:  cld
        xor bx, bx
        mov bl, [80h]           ; the command tail: its length, then the text and a CR
        mov byte [81h + bx], 0
        mov si, 81h
        call SkipBlanks
        mov [fileName], si
        call SkipWord
        cmp byte [si], 0
        je .named
        mov byte [si], 0
        inc si
.named:
NextOperation:
        call SkipBlanks
        cmp byte [si], 0
        je Finish
        mov [token], si
        lodsb
        or al, 20h              ; either letter case
        mov di, operations
.find:  cmp byte [di], 0
        je Unknown
        cmp [di], al
        je .found
        add di, 3
        jmp .find
.found: call PrintToken
        call word [di + 1]
        call PrintNewLine
        call SkipWord
        jmp NextOperation

; Columns: the operation's letter, the procedure that runs it.
operations:
        db 'o'
        dw OpOpen
        db 'x'
        dw OpClose
        db 'r'
        dw OpRead
        db 'w'
        dw OpWrite
        db 'c'
        dw OpCommit
        db 'l'
        dw OpLock
        db 'u'
        dw OpUnlock
        db 's'
        dw OpShare
        db 'm'
        dw OpMark
        db 'g'
        dw OpWaitFor
        db 0

Unknown:
        call PrintToken
        mov dx, sUnknown
        call PrintText
        call PrintNewLine
        mov al, 1
        jmp Exit
Finish: xor al, al
Exit:   mov ah, 4Ch
        int 21h

; --- the operations: si points behind the letter; each prints its result ---

OpOpen: call ParseNumber
        shl al, 4
        or al, 2                ; read and write
        mov ah, 3Dh
        mov dx, [fileName]
        int 21h
        jc PrintError
        mov bx, [handleCount]
        cmp bx, kMaxHandles
        jae .full
        shl bx, 1
        mov [handles + bx], ax
        inc word [handleCount]
        jmp PrintOk
.full:  mov ax, 4               ; too many open files
        jmp PrintError

OpClose:
        call TopHandle
        mov ah, 3Eh
        int 21h
        jc PrintError
        dec word [handleCount]
        jmp PrintOk

OpRead: call ParseNumber
        call SeekTo
        jc PrintError
        mov ah, 3Fh
        mov cx, 1
        mov dx, byteBuffer
        int 21h
        jc PrintError
        test ax, ax
        jz .end
        xor ah, ah
        mov al, [byteBuffer]
        jmp PrintNumber
.end:   mov dx, sEnd
        jmp PrintText

OpWrite:
        call ParseNumber
        push ax
        inc si                  ; the '='
        call ParseNumber
        mov [byteBuffer], al
        pop ax
        call SeekTo
        jc PrintError
        mov ah, 40h
        mov cx, 1
        mov dx, byteBuffer
        int 21h
        jc PrintError
        cmp ax, 1
        je PrintOk
        mov dx, sShort
        jmp PrintText

OpCommit:
        call TopHandle
        mov ah, 68h
        int 21h
        jc PrintError
        jmp PrintOk

OpLock: mov byte [lockFunction], 0
        jmp LockRange
OpUnlock:
        mov byte [lockFunction], 1
LockRange:
        call ParseNumber
        mov [lockStart], ax
        inc si                  ; the ','
        call ParseNumber
        push si
        mov di, ax
        xor si, si
        mov dx, [lockStart]
        xor cx, cx
        call TopHandle
        mov ah, 5Ch
        mov al, [lockFunction]
        int 21h
        pop si
        jc PrintError
        jmp PrintOk

OpShare:
        mov ax, 1000h
        int 2Fh
        xor ah, ah
        jmp PrintNumber

OpMark: call CopyName
        mov ah, 3Ch
        xor cx, cx
        mov dx, nameBuffer
        int 21h
        jc PrintError
        mov bx, ax
        mov ah, 3Eh
        int 21h
        jc PrintError
        jmp PrintOk

OpWaitFor:
        call CopyName
        call Ticks
        mov [waitStart], ax
.again: mov ax, 3D00h
        mov dx, nameBuffer
        int 21h
        jnc .there
        mov ah, 86h             ; the BIOS wait: 2 ms, so that the emulator may idle meanwhile
        xor cx, cx
        mov dx, 2000
        int 15h
        call Ticks
        sub ax, [waitStart]
        cmp ax, kWaitTicks
        jb .again
        mov dx, sTimeout
        call PrintText
        call PrintNewLine
        mov al, 2
        jmp Exit
.there: mov bx, ax
        mov ah, 3Eh
        int 21h
        jmp PrintOk

; --- helpers ---

; bx: the handle on top of the stack; where there is none, one that DOS refuses (error 6), not
; standard input's 0.
TopHandle:
        mov bx, [handleCount]
        test bx, bx
        jz .none
        dec bx
        shl bx, 1
        mov bx, [handles + bx]
        ret
.none:  mov bx, 0FFFFh
        ret

; Moves the top handle's file position to offset ax; carry and the error in ax on failure.
SeekTo: mov dx, ax
        xor cx, cx
        call TopHandle
        mov ax, 4200h
        int 21h
        ret

; ax: the low word of the BIOS tick count.
Ticks:  push ds
        mov ax, 40h
        mov ds, ax
        mov ax, [6Ch]
        pop ds
        ret

; The decimal number at si into ax; si goes past its digits.
ParseNumber:
        xor ax, ax
.digit: mov bl, [si]
        sub bl, '0'
        cmp bl, 9
        ja .done
        mov cx, 10
        mul cx
        xor bh, bh
        add ax, bx
        inc si
        jmp .digit
.done:  ret

; The rest of the word at si, as a zero-ended name in nameBuffer.
CopyName:
        mov di, nameBuffer
.copy:  mov al, [si]
        cmp al, ' '
        jbe .done
        cmp di, nameBuffer + 79
        jae .done
        mov [di], al
        inc di
        inc si
        jmp .copy
.done:  mov byte [di], 0
        ret

SkipBlanks:
        cmp byte [si], ' '
        je .skip
        cmp byte [si], 9
        jne .done
.skip:  inc si
        jmp SkipBlanks
.done:  ret

; si past the word: to the next blank, tab or the end.
SkipWord:
        mov al, [si]
        cmp al, ' '
        je .done
        cmp al, 9
        je .done
        test al, al
        jz .done
        inc si
        jmp SkipWord
.done:  ret

; The current operation as given, and a blank.
PrintToken:
        push si
        mov si, [token]
.char:  mov al, [si]
        cmp al, ' '
        jbe .done
        call PrintChar
        inc si
        jmp .char
.done:  mov al, ' '
        call PrintChar
        pop si
        ret

PrintOk:
        mov dx, sOk
        jmp PrintText

PrintError:
        push ax
        mov dx, sError
        call PrintText
        pop ax
        jmp PrintNumber

PrintNewLine:
        mov dx, sNewLine
; The zero-ended text at dx.
PrintText:
        push si
        mov si, dx
.char:  mov al, [si]
        test al, al
        jz .done
        call PrintChar
        inc si
        jmp .char
.done:  pop si
        ret

; ax in decimal.
PrintNumber:
        mov bx, 10
        xor cx, cx
.divide:
        xor dx, dx
        div bx
        push dx
        inc cx
        test ax, ax
        jnz .divide
.print: pop ax
        add al, '0'
        call PrintChar
        loop .print
        ret

; al to standard output.
PrintChar:
        push ax
        push bx
        push cx
        push dx
        mov [charBuffer], al
        mov ah, 40h
        mov bx, 1
        mov cx, 1
        mov dx, charBuffer
        int 21h
        pop dx
        pop cx
        pop bx
        pop ax
        ret

sOk     db 'ok', 0
sError  db 'error ', 0
sEnd    db 'eof', 0
sShort  db 'short', 0
sTimeout db 'timeout', 0
sUnknown db 'unknown', 0
sNewLine db 13, 10, 0

fileName    dw 0
token       dw 0
handleCount dw 0
lockStart   dw 0
waitStart   dw 0
lockFunction db 0
charBuffer  db 0
byteBuffer  db 0
handles     times kMaxHandles dw 0
nameBuffer  times 80 db 0
