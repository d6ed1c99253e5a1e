// A throw ends the run: no tool catches an exception, so the C++ library's machinery for them is left out.
//
// Nothing in the tools catches an exception; the only ones the C++ library could throw at them
// (out of memory, a length beyond reason) would end the run through std::terminate and abort.
// These four are the library's whole means of making an exception object. Defined here, the
// library's own, with its 72 KB pool that every start allocates in a static initialiser, is never
// linked in, and a throw aborts at once, which gives the terminal back as any fault does.
#include <errno.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

[[noreturn]] void EndOnThrow() {
  constexpr const char kWhy[] = ": out of memory, or a fault of the tool: an exception was thrown, and the run ends\n";
  const char* name = program_invocation_short_name;
  (void)!write(STDERR_FILENO, name, std::strlen(name));
  (void)!write(STDERR_FILENO, kWhy, sizeof kWhy - 1);
  std::abort();
}

}  // namespace

extern "C" {
void* __cxa_allocate_exception(std::size_t) noexcept { EndOnThrow(); }
void __cxa_free_exception(void*) noexcept { EndOnThrow(); }
void* __cxa_allocate_dependent_exception() noexcept { EndOnThrow(); }
void __cxa_free_dependent_exception(void*) noexcept { EndOnThrow(); }
}

// The library's hook for valgrind's end-of-run release of the pool, which is not there to release.
namespace __gnu_cxx {
void __freeres() noexcept {}
}  // namespace __gnu_cxx

// With no exception ever in flight, the library's verbose terminate handler, and the demangler it
// brings (45 KB of code, 240 relocations at every start), could only say "terminate called
// without an active exception": std::terminate aborts at once.
namespace __cxxabiv1 {
std::terminate_handler __terminate_handler = std::abort;
}  // namespace __cxxabiv1
