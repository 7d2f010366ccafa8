// The program's heap. DOS gives all of it back when the program ends.
#pragma once

#include <cstddef>

// nullptr when memory is exhausted.
void* mem_alloc(size_t size);
void mem_free(void* block);
