// Handle tables: objects behind (tag << 16) | index handles.
#include "util/handletab.h"

#include <cstdlib>
#include <cstring>

#include "util/errcodes.h"
#include "util/utalloc.h"

namespace {

// Capacity moves in steps of 5 and 65535 is a multiple of 5, so the last step lands exactly on the
// 16-bit limit.
const uint16_t kGrowth = 5;

// Slots allocated for a capacity: the next power of two (at least 8).
size_t room(uint32_t capacity) {
  // Capacity 5 gets 8 slots, 10 and 15 both get 16, and 65535 gets 65536.
  size_t r = 8;
  while (r < capacity) r *= 2;
  return r;
}

uint16_t slot_tag(const HandleTable *table) { return (uint16_t)(table->tag & 0xFFFF); }

}  // namespace

int htab_init(HandleTable *table, int32_t tag) {
  htab_destroy(table);
  HandleSlot *slots = (HandleSlot *)ut_calloc(room(kGrowth), sizeof(HandleSlot));
  if (!slots) return E_NO_MEMORY;
  int32_t low = tag & 0xFFFF;
  // A slot tag of 0 means free, so a tag such as 0x10000, whose low half is 0, becomes -1, which
  // slot_tag turns into 0xFFFF.
  table->tag = low == 0 ? -1 : low;
  table->capacity = kGrowth;
  table->free = kGrowth;
  table->slots = slots;
  table->locking = 0;
  return 0;
}

int htab_enable_lock(HandleTable *table) {
  if (!table->locking) {
    InitializeCriticalSection(&table->lock);
    table->locking = 1;
  }
  return 0;
}

void htab_destroy(HandleTable *table) {
  free(table->slots);
  if (table->locking) DeleteCriticalSection(&table->lock);
  memset((void *)table, 0, sizeof *table);
}

void htab_lock(HandleTable *table) {
  if (table && table->locking) EnterCriticalSection(&table->lock);
}

void htab_unlock(HandleTable *table) {
  if (table && table->locking) LeaveCriticalSection(&table->lock);
}

int htab_alloc(HandleTable *table, uint32_t *handle, void *object) {
  *handle = 0;
  htab_lock(table);
  // Every slot below first_free is in use, so the search can start there.
  uint16_t index = table->first_free;
  if (table->free > 0) {
    while (index < table->capacity && table->slots[index].tag != 0) index++;
    if (index >= table->capacity) {  // free count out of step: cannot happen
      htab_unlock(table);
      return E_GENERAL;
    }
  } else {
    uint16_t grown = (uint16_t)(table->capacity + kGrowth);
    // At 65535 the 16-bit sum wraps to 4, which is how the limit shows.
    if (grown < table->capacity) {
      htab_unlock(table);
      return E_HANDLE_LIMIT;
    }
    // The slot array grows geometrically underneath, so that filling a
    // table does not copy it at every step of 5.
    HandleSlot *slots = table->slots;
    // Growing from 5 to 10 reallocates (8 to 16 slots), from 10 to 15 does not. The null test is
    // needed because room gives 8 for capacity 0 and 5 alike.
    if (!slots || room(grown) > room(table->capacity)) {
      slots = (HandleSlot *)ut_realloc(table->slots, room(grown) * sizeof(HandleSlot));
      // The table's fields are still unchanged here, so a failed growth leaves its counts and slot
      // pointer as they were.
      if (!slots) {
        htab_unlock(table);
        return E_NO_MEMORY;
      }
    }
    // Only the slots this step adds are cleared; spare ones beyond them wait for their own step.
    memset((void *)(slots + table->capacity), 0, kGrowth * sizeof(HandleSlot));
    table->slots = slots;
    index = table->capacity;
    table->free = kGrowth;
    table->capacity = grown;
  }
  *handle = ((uint32_t)slot_tag(table) << 16) | index;
  table->slots[index].tag = slot_tag(table);
  table->slots[index].object = object;
  table->free--;
  table->first_free = (uint16_t)(index + 1);
  htab_unlock(table);
  return 0;
}

void *htab_lookup(HandleTable *table, uint32_t handle) {
  if (!table) return nullptr;
  htab_lock(table);
  void *object = htab_lookup_unlocked(table, handle);
  htab_unlock(table);
  return object;
}

void htab_free(HandleTable *table, uint32_t handle) {
  if (!table) return;
  htab_lock(table);
  uint32_t index = handle & 0xFFFF;
  // Without the test for 0, a handle with tag 0 would match a free slot and raise the free count
  // again.
  if (index < table->capacity && table->slots[index].tag != 0 &&
      table->slots[index].tag == ((handle >> 16) & 0xFFFF)) {
    table->slots[index].tag = 0;
    table->slots[index].object = nullptr;
    table->free++;
    // Keeps first_free at or below the lowest free slot, so the next htab_alloc finds it.
    if (index < table->first_free) table->first_free = (uint16_t)index;
  }
  htab_unlock(table);
}
