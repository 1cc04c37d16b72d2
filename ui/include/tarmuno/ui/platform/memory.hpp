// Memory the program freed, given back to the system.
#pragma once

namespace tarmuno::ui {

// The allocator keeps freed pages for later use; after a burst of frees
// (windows closed) this hands them back. Nothing where the C library
// cannot.
void ReturnFreedMemory();

}  // namespace tarmuno::ui
