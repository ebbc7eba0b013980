/*
 * Trims glibc's heap on request; elsewhere the call does nothing.
 */
#include "common/free_memory.h"

#include <malloc.h>

namespace brenk {

void give_back_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace brenk
