// Windows: every core API name the stand-in does not define is exported as a
// jump into the real core (the list, core_forwards.inc, is made from the API
// headers by standins/CMakeLists.txt). An export that forwards to
// mupen64plus.dll would make the loader find that library by name at the
// first look-up, before this library could load it from its path, so the
// core would have to be loaded while this library loads, inside DllMain.
// Instead each name's first call resolves it, loading the real core then;
// CoreShutdown forgets every resolution before the core is freed.
//
// The jump leaves the caller's arguments untouched, whatever the function's
// signature: the first call saves the argument registers around the
// resolution (Windows x64 calling convention).
#include <atomic>
#include <cstdio>

#include "m64p_types.h"
#include "standins/core_forward.h"

namespace {

#define TESSARIN_CORE_FORWARD(index, name, kind) #name,
constexpr const char *forward_names[] = {
#include "core_forwards.inc"
};
#undef TESSARIN_CORE_FORWARD
constexpr unsigned forward_count = sizeof forward_names / sizeof forward_names[0];

// What a name gives when the real core or the name in it is missing, by
// its return type. Called with the caller's arguments, which the callee
// may ignore in this calling convention.
extern "C" m64p_error tessarin_core_missing_error() { return M64ERR_NOT_INIT; }
extern "C" void *tessarin_core_missing_zero() { return nullptr; }
extern "C" float tessarin_core_missing_float() { return 0.0f; }
extern "C" void tessarin_core_missing_void() {}

#define TESSARIN_CORE_FORWARD(index, name, kind) reinterpret_cast<void *>(&tessarin_core_missing_##kind),
void *const missing[] = {
#include "core_forwards.inc"
};
#undef TESSARIN_CORE_FORWARD

std::atomic<bool> g_told_missing[forward_count] = {};

}  // namespace

extern "C" {

// Read by the jumps; 0 until resolved.
void *tessarin_core_forward_slots[forward_count] = {};

// The address of name `index` in the real core, loading it if need be.
void *tessarin_core_forward_resolve(unsigned index) {
  if (index >= forward_count) return reinterpret_cast<void *>(&tessarin_core_missing_void);
  const platform::dynlib_handle core = standin_real_core_handle();
  void *address = core != nullptr ? platform::dynlib_symbol(core, forward_names[index]) : nullptr;
  if (address == nullptr) {
    if (core != nullptr && !g_told_missing[index].exchange(true)) {
      std::fprintf(stderr, "Tessarin core stand-in: the real core has no %s\n", forward_names[index]);
      std::fflush(stderr);
    }
    // Not kept: a later call looks again, in a core loaded again.
    return missing[index];
  }
  __atomic_store_n(&tessarin_core_forward_slots[index], address, __ATOMIC_RELEASE);
  return address;
}

}  // extern "C"

void standin_core_forwards_forget() {
  for (void *&slot : tessarin_core_forward_slots) __atomic_store_n(&slot, nullptr, __ATOMIC_RELEASE);
}

// Each name: its index into %eax, then the shared jump. A resolved slot is
// jumped to at once; otherwise the slow path keeps the argument registers
// (rcx, rdx, r8, r9 in the caller's shadow space, xmm0 to xmm3 in its own
// frame) across the resolution and jumps to what it returns.
asm(R"(
  .text
  .p2align 4
tessarin_core_forward:
  leaq tessarin_core_forward_slots(%rip), %r10
  movq (%r10,%rax,8), %r11
  testq %r11, %r11
  jz tessarin_core_forward_slow
  jmp *%r11

  .p2align 4
  .seh_proc tessarin_core_forward_slow
tessarin_core_forward_slow:
  movq %rcx, 8(%rsp)
  movq %rdx, 16(%rsp)
  movq %r8, 24(%rsp)
  movq %r9, 32(%rsp)
  subq $104, %rsp
  .seh_stackalloc 104
  .seh_endprologue
  movaps %xmm0, 32(%rsp)
  movaps %xmm1, 48(%rsp)
  movaps %xmm2, 64(%rsp)
  movaps %xmm3, 80(%rsp)
  movl %eax, %ecx
  call tessarin_core_forward_resolve
  movaps 32(%rsp), %xmm0
  movaps 48(%rsp), %xmm1
  movaps 64(%rsp), %xmm2
  movaps 80(%rsp), %xmm3
  addq $104, %rsp
  movq 8(%rsp), %rcx
  movq 16(%rsp), %rdx
  movq 24(%rsp), %r8
  movq 32(%rsp), %r9
  jmp *%rax
  .seh_endproc
)"
#define TESSARIN_CORE_FORWARD(index, name, kind) \
  "\n  .globl " #name "\n  .p2align 3\n" #name ":\n  movl $" #index ", %eax\n  jmp tessarin_core_forward\n"
#include "core_forwards.inc"
#undef TESSARIN_CORE_FORWARD
);
