// Tables of objects behind 32-bit handles.
//
// A handle is (tag << 16) | slot index. A lookup answers the object only when
// the slot is in use under the handle's tag, so stale and foreign handles are
// harmless. Tables start with 5 slots and grow by 5 up to 65535. The table
// stores pointers only; it does not own the objects.
//
// A table must be zero-filled before its first htab_init. Every operation
// takes the table's recursive lock once htab_enable_lock has run.
#pragma once

#include <cstdint>

#include "platform/winbase.h"

struct HandleSlot {
  uint16_t tag;  // 0 = free slot
  void *object;
};

struct HandleTable {
  int32_t tag;        // low 16 bits of the creator's tag; 0 becomes -1
  uint16_t capacity;  // slots allocated
  uint16_t free;      // slots not in use
  HandleSlot *slots;
  int32_t locking;  // non-zero once htab_enable_lock has run
  CRITICAL_SECTION lock;
  uint16_t first_free;  // no free slot lies below this index
};

// Releases what the table held, then allocates 5 zeroed slots. 0, or E_NO_MEMORY
// when memory runs out (the table is then left zeroed). Turns locking off.
int htab_init(HandleTable *table, int32_t tag);
// Turns locking on (after htab_init). Returns 0.
int htab_enable_lock(HandleTable *table);
// Frees the slots, deletes the lock when locking is on, zero-fills the table.
void htab_destroy(HandleTable *table);
// Stores the object and returns its handle. 0; E_NO_MEMORY when memory runs
// out; E_HANDLE_LIMIT when 65535 objects are stored. The handle is 0 on failure.
int htab_alloc(HandleTable *table, uint32_t *handle, void *object);
// The object behind the handle, or null (null table, index past the
// capacity, or a slot not in use under the handle's tag).
void *htab_lookup(HandleTable *table, uint32_t handle);
// The same without taking the table's lock: for a caller that holds the
// lock under which every change of the table is made.
inline void *htab_lookup_unlocked(const HandleTable *table, uint32_t handle) {
  if (!table) return nullptr;
  const uint32_t index = handle & 0xFFFF;
  if (index < table->capacity && table->slots[index].tag == ((handle >> 16) & 0xFFFF))
    return table->slots[index].object;
  return nullptr;
}
// Frees the handle's slot when it is in use under the handle's tag.
void htab_free(HandleTable *table, uint32_t handle);
// Hold the table's lock across several operations (no-ops without locking).
void htab_lock(HandleTable *table);
void htab_unlock(HandleTable *table);
