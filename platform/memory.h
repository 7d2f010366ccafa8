// The program's heap. DOS gives all of it back when the program ends.
#pragma once

#include <cstddef>

// nullptr when memory is exhausted.
void* mem_alloc(size_t size);
void mem_free(void* block);
// True while `block` is a block of this run's heap that has not been freed.
bool mem_live(const void* block);
