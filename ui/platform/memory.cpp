#include "tarmuno/ui/platform/memory.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tarmuno::ui {

void ReturnFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace tarmuno::ui
