/*
 * Wraps malloc and free, entering each block in the machine's heap_blocks so that mem_live can
 * tell whether it is still allocated.
 */
#include "platform/memory.h"

#include <cstdlib>

#include "platform/machine.h"

void* mem_alloc(size_t size) {
  auto& m = pc::machine();
  if (m.faults().hit(pc::Fault::ALLOC)) return nullptr;
  // A zero-byte request still gets a block, so null means failure.
  void* block = std::malloc(size ? size : 1);
  if (block) m.heap_blocks.insert(block);
  return block;
}

void mem_free(void* block) {
  if (!block) return;
  auto& m = pc::machine();
  m.heap_blocks.erase(block);
  std::free(block);
}

bool mem_live(const void* block) {
  if (!block || !pc::machine_running()) return false;
  return pc::machine().heap_blocks.count(const_cast<void*>(block)) != 0;
}
