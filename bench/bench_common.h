/* What the benchmark and its reference program agree on: the rows of the
 * benchmark tables and the checksum of fetched rows. Both compute the
 * checksum of what they fetched and compare it with the value the generator
 * formula gives, so a fast wrong answer cannot pass.
 *
 * Row k (1 .. N) of a benchmark table:
 *   i INT PRIMARY KEY  k
 *   b BIGINT           k * 1000003
 *   d DOUBLE           k * 0.5           (exact in binary)
 *   v VARCHAR(32)      'value-<k>-abcdefghijklmnop'
 *   t DATETIME         '2020-01-01 00:00:00' + k seconds
 */
#ifndef KOR_BENCH_COMMON_H
#define KOR_BENCH_COMMON_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#define BENCH_EPOCH_2020 1577836800LL /* 2020-01-01 00:00:00 UTC */
#define BENCH_VSUFFIX "-abcdefghijklmnop"

static inline uint64_t bench_fnv1a(const unsigned char *p, size_t n) {
  uint64_t h = 1469598103934665603ULL;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ULL;
  }
  return h;
}

/* Seconds since 1970-01-01 of a civil date and time (proleptic Gregorian). */
static inline int64_t bench_epoch(int y, int mo, int d, int h, int mi, int s) {
  y -= mo <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + h * 3600 + mi * 60 + s;
}

/* Civil date and time of seconds since 1970-01-01. */
static inline void bench_civil(int64_t epoch, int *y, int *mo, int *d, int *h, int *mi, int *s) {
  int64_t days = epoch / 86400, rem = epoch % 86400;
  *h = (int)(rem / 3600);
  *mi = (int)(rem % 3600 / 60);
  *s = (int)(rem % 60);
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = (int)(doy - (153 * mp + 2) / 5 + 1);
  *mo = (int)(mp < 10 ? mp + 3 : mp - 9);
  *y = (int)(yoe + era * 400 + (*mo <= 2));
}

/* One row's share of the checksum (rows are summed, so order is free). */
static inline uint64_t bench_row_sum(int64_t i, int64_t b, double d, const unsigned char *v,
                                     size_t vlen, int64_t epoch) {
  return (uint64_t)i + (uint64_t)b * 3u + (uint64_t)(int64_t)(d * 2.0) * 5u +
         bench_fnv1a(v, vlen) * 7u + (uint64_t)epoch * 11u;
}

/* The text of column v of row k; its length. */
static inline size_t bench_vtext(int64_t k, char *buf, size_t size) {
  int n = snprintf(buf, size, "value-%lld" BENCH_VSUFFIX, (long long)k);
  return n < 0 ? 0 : (size_t)n;
}

/* The checksum row k must give. */
static inline uint64_t bench_expected_row(int64_t k) {
  char v[64];
  size_t n = bench_vtext(k, v, sizeof v);
  return bench_row_sum(k, k * 1000003LL, (double)k * 0.5, (const unsigned char *)v, n,
                       BENCH_EPOCH_2020 + k);
}

/* The checksum of rows 1 .. n (the last answer is kept: runs repeat it). */
static inline uint64_t bench_expected_sum(int64_t n) {
  static int64_t last_n = -1;
  static uint64_t last_sum = 0;
  if (n == last_n) return last_sum;
  uint64_t s = 0;
  for (int64_t k = 1; k <= n; ++k) s += bench_expected_row(k);
  last_n = n;
  last_sum = s;
  return s;
}

/* The random positions of the scrolling figures (1 .. rows), the same
 * sequence for the driver and the reference. */
static inline long long bench_next_position(uint64_t *state, long long rows) {
  *state = *state * 6364136223846793005ULL + 1442695040888963407ULL;
  return 1 + (long long)((*state >> 33) % (uint64_t)rows);
}
#define BENCH_POSITION_SEED 0x9E3779B97F4A7C15ULL

#endif
