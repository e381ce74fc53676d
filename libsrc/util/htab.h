// Chained hash table with null-terminated text keys (key length 0) or
// fixed-length binary keys. The table owns copies of its keys, never its
// values: whoever stores values frees them (hash_walk before hash_destroy).
// No locking: a table belongs to one statement or connection.
#pragma once

#include <cstdint>
#include <cstdio>

struct HashNode {
  void *key;  // owned copy
  void *value;
  HashNode *next;
};

struct HashTable {
  HashNode **buckets;
  int32_t size;        // number of buckets
  int32_t key_length;  // 0 = text keys
  int32_t entries;
  int32_t collisions;  // insertions into non-empty buckets, less removals leaving one non-empty
};

typedef int (*HashWalkFn)(void *value, const void *key, void *user);

// A table of size buckets (at least 1); null when memory runs out.
HashTable *hash_create(int32_t size, int32_t key_length);
void hash_destroy(HashTable *table);
// Stores the value under a copy of the key, or replaces the value of a key
// already present; the key's node, or null when memory runs out.
HashNode *hash_put(HashTable *table, const void *key, void *value);
void *hash_get(const HashTable *table, const void *key);
HashNode *hash_find_node(const HashTable *table, const void *key);
// Fills the node (with a key the table now owns) and links it at the head
// of its bucket.
void hash_link(HashTable *table, HashNode *node, void *key, void *value);
// Removes the key's node from its chain and returns it (or null).
HashNode *hash_unlink(HashTable *table, const void *key);
// Removes and frees the key's node: 1 when it was present, else 0.
int hash_delete(HashTable *table, const void *key);
// Calls fn for every entry, bucket by bucket, newest first in a chain.
int hash_walk(HashTable *table, HashWalkFn fn, void *user);
void hash_stats(const HashTable *table, FILE *stream);
// The bucket of a key: 0 .. size - 1.
int32_t hash_key(const HashTable *table, const void *key);
