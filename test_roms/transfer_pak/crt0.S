# Program entry (the header's entry point, 0x80000400) and the exception
# handler: stack, cleared .bss, the general exception vector pointed at the
# handler, then main().

        .set    noreorder
        .set    noat

        .section .text.entry, "ax"
        .globl  _start
_start:
        la      $sp, __stack_top
        addiu   $sp, $sp, -16

        la      $t0, __bss_start
        la      $t1, __bss_end
1:      beq     $t0, $t1, 2f
        nop
        sw      $zero, 0($t0)
        b       1b
        addiu   $t0, $t0, 4
2:
        # The general exception vector (0x80000180) jumps to the handler.
        la      $t0, vector_stub
        li      $t1, 0x80000180
        li      $t2, 4
3:      lw      $t3, 0($t0)
        sw      $t3, 0($t1)
        cache   0x19, 0($t1)            # write the data cache line back
        cache   0x10, 0($t1)            # drop the instruction cache line
        addiu   $t0, $t0, 4
        addiu   $t2, $t2, -1
        bnez    $t2, 3b
        addiu   $t1, $t1, 4

        jal     main
        nop
4:      b       4b
        nop

vector_stub:
        lui     $k0, %hi(exception_entry)
        addiu   $k0, $k0, %lo(exception_entry)
        jr      $k0
        nop

        .text
# Saves what a C function may change, lets exception_dispatch() look at
# the cause, and returns to the interrupted code.
        .globl  exception_entry
exception_entry:
        addiu   $sp, $sp, -96
        sw      $at, 16($sp)
        sw      $v0, 20($sp)
        sw      $v1, 24($sp)
        sw      $a0, 28($sp)
        sw      $a1, 32($sp)
        sw      $a2, 36($sp)
        sw      $a3, 40($sp)
        sw      $t0, 44($sp)
        sw      $t1, 48($sp)
        sw      $t2, 52($sp)
        sw      $t3, 56($sp)
        sw      $t4, 60($sp)
        sw      $t5, 64($sp)
        sw      $t6, 68($sp)
        sw      $t7, 72($sp)
        sw      $t8, 76($sp)
        sw      $t9, 80($sp)
        sw      $ra, 84($sp)
        mfhi    $t0
        sw      $t0, 88($sp)
        mflo    $t0
        sw      $t0, 92($sp)

        mfc0    $a0, $13                # Cause
        jal     exception_dispatch
        nop

        lw      $t0, 92($sp)
        mtlo    $t0
        lw      $t0, 88($sp)
        mthi    $t0
        lw      $ra, 84($sp)
        lw      $t9, 80($sp)
        lw      $t8, 76($sp)
        lw      $t7, 72($sp)
        lw      $t6, 68($sp)
        lw      $t5, 64($sp)
        lw      $t4, 60($sp)
        lw      $t3, 56($sp)
        lw      $t2, 52($sp)
        lw      $t1, 48($sp)
        lw      $t0, 44($sp)
        lw      $a3, 40($sp)
        lw      $a2, 36($sp)
        lw      $a1, 32($sp)
        lw      $a0, 28($sp)
        lw      $v1, 24($sp)
        lw      $v0, 20($sp)
        lw      $at, 16($sp)
        addiu   $sp, $sp, 96
        eret

# Status register access for C.
        .globl  cp0_status_read
cp0_status_read:
        mfc0    $v0, $12
        jr      $ra
        nop

        .globl  cp0_status_write
cp0_status_write:
        mtc0    $a0, $12
        nop
        nop
        jr      $ra
        nop
