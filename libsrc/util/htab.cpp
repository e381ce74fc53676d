// Chained hash table.
#include "util/htab.h"

#include <cstdlib>
#include <cstring>

#include "util/utalloc.h"

namespace {

// Maps keys to caller-owned values through an array of buckets, each heading a singly linked
// chain. Lookups, insertions and removals let hash_key pick the bucket and then compare keys along
// its chain. hash_put has both the node and the key copy in hand before hash_link ties them in, so
// a failed allocation leaves the table unchanged. The entries and collisions counters change only
// in hash_link and hash_unlink.
bool same_key(const HashTable *t, const void *a, const void *b) {
  if (t->key_length == 0) return strcmp((const char *)a, (const char *)b) == 0;
  return memcmp(a, b, (size_t)t->key_length) == 0;
}

}  // namespace

HashTable *hash_create(int32_t size, int32_t key_length) {
  if (size <= 0) size = 1;
  if (key_length < 0) key_length = 0;
  HashTable *t = (HashTable *)ut_calloc(1, sizeof(HashTable));
  if (!t) return nullptr;
  t->buckets = (HashNode **)ut_calloc((size_t)size, sizeof(HashNode *));
  if (!t->buckets) {
    free(t);
    return nullptr;
  }
  t->size = size;
  t->key_length = key_length;
  return t;
}

void hash_destroy(HashTable *table) {
  if (!table) return;
  for (int32_t b = 0; b < table->size; b++) {
    HashNode *n = table->buckets[b];
    while (n) {
      HashNode *next = n->next;
      free(n->key);
      free(n);
      n = next;
    }
  }
  free(table->buckets);
  free(table);
}

// Text "ab" gives 97, then 98 + 0 + 8 * 97 = 874, which is bucket 4 of 10. Binary keys are hashed
// over exactly key_length bytes, so padding inside a struct used as a key must be set alike every
// time.
int32_t hash_key(const HashTable *table, const void *key) {
  uint32_t h = 0;
  if (table->key_length == 0) {
    // Unsigned, so that the bucket lies in 0 .. size - 1 for every key.
    for (const signed char *p = (const signed char *)key; *p; p++)
      h = (uint32_t)(int32_t)*p + (h >> 28) + 8u * h;
  } else {
    h = 2166136261u;  // FNV-1a over every byte of the key
    const unsigned char *p = (const unsigned char *)key;
    for (int32_t i = 0; i < table->key_length; i++) h = (h ^ p[i]) * 16777619u;
  }
  return (int32_t)(h % (uint32_t)table->size);
}

HashNode *hash_find_node(const HashTable *table, const void *key) {
  if (!table || !key) return nullptr;
  for (HashNode *n = table->buckets[hash_key(table, key)]; n; n = n->next)
    if (same_key(table, n->key, key)) return n;
  return nullptr;
}

void *hash_get(const HashTable *table, const void *key) {
  HashNode *n = hash_find_node(table, key);
  return n ? n->value : nullptr;
}

// Looks for no duplicate: a second node under an equal key would hide the older one, because
// chains are searched from the head. The key must be a heap block, since hash_delete and
// hash_destroy free it.
void hash_link(HashTable *table, HashNode *node, void *key, void *value) {
  int32_t b = hash_key(table, key);
  node->key = key;
  node->value = value;
  node->next = table->buckets[b];
  if (table->buckets[b]) table->collisions++;
  table->buckets[b] = node;
  table->entries++;
}

HashNode *hash_put(HashTable *table, const void *key, void *value) {
  if (!table || !key) return nullptr;
  HashNode *n = hash_find_node(table, key);
  if (n) {
    n->value = value;
    return n;
  }
  n = (HashNode *)ut_calloc(1, sizeof(HashNode));
  if (!n) return nullptr;
  void *copy;
  if (table->key_length == 0) {
    copy = ut_strdup((const char *)key);
  } else {
    copy = ut_malloc((size_t)table->key_length);
    if (copy) memcpy(copy, key, (size_t)table->key_length);
  }
  if (!copy) {
    free(n);
    return nullptr;
  }
  hash_link(table, n, copy, value);
  return n;
}

HashNode *hash_unlink(HashTable *table, const void *key) {
  if (!table || !key) return nullptr;
  int32_t b = hash_key(table, key);
  // link addresses the pointer that leads to the node, be it the bucket head or a predecessor's
  // next, so removing the first node needs no special case.
  for (HashNode **link = &table->buckets[b]; *link; link = &(*link)->next) {
    HashNode *n = *link;
    if (!same_key(table, n->key, key)) continue;
    *link = n->next;
    n->next = nullptr;
    table->entries--;
    // A chain of n nodes counts n - 1 collisions, so removing a sole node takes nothing off.
    if (table->buckets[b]) table->collisions--;
    return n;
  }
  return nullptr;
}

int hash_delete(HashTable *table, const void *key) {
  HashNode *n = hash_unlink(table, key);
  if (!n) return 0;
  free(n->key);
  free(n);
  return 1;
}

int hash_walk(HashTable *table, HashWalkFn fn, void *user) {
  if (!table || !fn) return 0;
  for (int32_t b = 0; b < table->size; b++) {
    HashNode *n = table->buckets[b];
    while (n) {
      HashNode *next = n->next;  // the callback may free the value
      fn(n->value, n->key, user);
      n = next;
    }
  }
  return 0;
}

void hash_stats(const HashTable *table, FILE *stream) {
  if (!table || !stream) return;
  // Whole-number division: 3 entries in 8 buckets give 300 / 8 = 37, printed as 37.000000.
  int full = table->size ? table->entries * 100 / table->size : 0;
  int coll = table->entries ? table->collisions * 100 / table->entries : 0;
  fprintf(stream, "size=%d, entries=%d, colls=%d, %%full=%f, %%coll=%f\n", table->size,
          table->entries, table->collisions, (double)full, (double)coll);
}
