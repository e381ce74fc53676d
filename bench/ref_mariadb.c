/* The benchmark's reference: the same work as the driver's figures, done
 * with the MariaDB C client library (Debian's libmariadb). Used for
 * measuring only; the driver never links this library.
 *
 *   ref_mariadb HOST PORT USER DATABASE MODE ARGS...   (password in MYSQL_PWD)
 *
 * Modes:
 *   connect N              N cycles of connect-and-login and close
 *   text TABLE ROWS        SELECT of every row, text protocol (mysql_use_result)
 *   binary TABLE ROWS      the same through a prepared statement (binary rows)
 *   point TABLE ROWS N     N executions of a prepared point SELECT
 *   insert TABLE ROWS B    ROWS rows inserted in arrays of B in one transaction
 *   store TABLE ROWS       SELECT of every row kept in memory (mysql_store_result)
 *                          and read forward: the query and the store are timed
 *   seek TABLE ROWS N J    the stored result (not timed), then J random
 *                          positions (mysql_data_seek), N rows read from each
 *   query N ROWS SQL       N runs of a query whose result (ROWS rows) is read
 *                          whole (mysql_store_result), every value touched:
 *                          what a catalog function needs of the server
 *
 * Prints one line: "seconds=S rows=R checksum_ok=0|1 maxrss_kb=K"; the time
 * covers the work only (not the start of the process or the connect, except
 * in the connect mode). */
#include <mysql.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "bench_common.h"

static const char *g_host, *g_user, *g_db;
static unsigned g_port;

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void die(MYSQL *m, const char *what) {
  fprintf(stderr, "ref_mariadb: %s: %s\n", what, m ? mysql_error(m) : "");
  exit(2);
}

static void die_stmt(MYSQL_STMT *s, const char *what) {
  fprintf(stderr, "ref_mariadb: %s: %s\n", what, mysql_stmt_error(s));
  exit(2);
}

static MYSQL *connect_db(void) {
  MYSQL *m = mysql_init(NULL);
  if (!m) die(NULL, "mysql_init");
  const char *pwd = getenv("MYSQL_PWD");
  if (!mysql_real_connect(m, g_host, g_user, pwd ? pwd : "", g_db, g_port, NULL, 0))
    die(m, "connect");
  return m;
}

/* Peak resident memory of this program's own address space (VmHWM): the
 * resource usage of a spawned process also counts the pages it shared with
 * its parent before it started this program. */
static long peak_kb(void) {
  FILE *f = fopen("/proc/self/status", "r");
  char line[256];
  long kb = 0;
  while (f && fgets(line, sizeof line, f)) {
    if (strncmp(line, "VmHWM:", 6) == 0) kb = atol(line + 6);
  }
  if (f) fclose(f);
  return kb;
}

static void report(double seconds, long long rows, int ok) {
  printf("seconds=%.6f rows=%lld checksum_ok=%d maxrss_kb=%ld\n", seconds, rows, ok, peak_kb());
}

static int64_t parse_int(const char *p, unsigned long len) {
  int64_t v = 0;
  int neg = 0;
  unsigned long i = 0;
  if (len && p[0] == '-') {
    neg = 1;
    i = 1;
  }
  for (; i < len; ++i) v = v * 10 + (p[i] - '0');
  return neg ? -v : v;
}

static int digits(const char *p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

static int64_t parse_datetime(const char *p) {
  /* YYYY-MM-DD hh:mm:ss */
  return bench_epoch(digits(p, 4), digits(p + 5, 2), digits(p + 8, 2), digits(p + 11, 2),
                     digits(p + 14, 2), digits(p + 17, 2));
}

static void run_connect(int n) {
  double t0 = now();
  for (int i = 0; i < n; ++i) mysql_close(connect_db());
  report(now() - t0, n, 1);
}

static void run_text(const char *table, long long rows) {
  MYSQL *m = connect_db();
  char sql[256];
  snprintf(sql, sizeof sql, "SELECT i, b, d, v, t FROM %s", table);
  double t0 = now();
  if (mysql_query(m, sql)) die(m, "query");
  MYSQL_RES *res = mysql_use_result(m);
  if (!res) die(m, "use_result");
  uint64_t sum = 0;
  long long n = 0;
  MYSQL_ROW row;
  while ((row = mysql_fetch_row(res))) {
    unsigned long *len = mysql_fetch_lengths(res);
    sum += bench_row_sum(parse_int(row[0], len[0]), parse_int(row[1], len[1]), strtod(row[2], NULL),
                         (const unsigned char *)row[3], len[3], parse_datetime(row[4]));
    ++n;
  }
  if (mysql_errno(m)) die(m, "fetch");
  mysql_free_result(res);
  double secs = now() - t0;
  mysql_close(m);
  report(secs, n, n == rows && sum == bench_expected_sum(rows));
}

/* One text row's share of the checksum. */
static uint64_t text_row_sum(MYSQL_RES *res, MYSQL_ROW row) {
  unsigned long *len = mysql_fetch_lengths(res);
  return bench_row_sum(parse_int(row[0], len[0]), parse_int(row[1], len[1]), strtod(row[2], NULL),
                       (const unsigned char *)row[3], len[3], parse_datetime(row[4]));
}

static MYSQL_RES *store_all(MYSQL *m, const char *table) {
  char sql[256];
  snprintf(sql, sizeof sql, "SELECT i, b, d, v, t FROM %s", table);
  if (mysql_query(m, sql)) die(m, "query");
  MYSQL_RES *res = mysql_store_result(m);
  if (!res) die(m, "store_result");
  return res;
}

/* An in-memory static cursor read forward. */
static void run_store(const char *table, long long rows) {
  MYSQL *m = connect_db();
  double t0 = now();
  MYSQL_RES *res = store_all(m, table);
  uint64_t sum = 0;
  long long n = 0;
  MYSQL_ROW row;
  while ((row = mysql_fetch_row(res))) {
    sum += text_row_sum(res, row);
    ++n;
  }
  double secs = now() - t0;
  long kb = peak_kb();
  mysql_free_result(res);
  mysql_close(m);
  printf("seconds=%.6f rows=%lld checksum_ok=%d maxrss_kb=%ld\n", secs, n,
         n == rows && sum == bench_expected_sum(rows), kb);
}

/* The same static cursor scrolled: `jumps` random positions, `size` rows
 * from each; "rows" counts the positionings. */
static void run_seek(const char *table, long long rows, long long size, long long jumps) {
  MYSQL *m = connect_db();
  MYSQL_RES *res = store_all(m, table);
  if ((long long)mysql_num_rows(res) != rows) die(m, "row count");
  uint64_t state = BENCH_POSITION_SEED, sum = 0, want = 0;
  int ok = 1;
  double t0 = now();
  for (long long j = 0; j < jumps; ++j) {
    const long long at = bench_next_position(&state, rows);
    mysql_data_seek(res, (unsigned long long)(at - 1));
    long long got = 0;
    MYSQL_ROW row;
    while (got < size && (row = mysql_fetch_row(res))) {
      if (got == 0) ok = ok && parse_int(row[0], mysql_fetch_lengths(res)[0]) == at;
      sum += text_row_sum(res, row);
      ++got;
    }
    for (long long k = at; k < at + got; ++k) want += bench_expected_row(k);
    ok = ok && got == (size < rows - at + 1 ? size : rows - at + 1);
  }
  double secs = now() - t0;
  mysql_free_result(res);
  mysql_close(m);
  report(secs, jumps, ok && sum == want);
}

static void bind_row(MYSQL_BIND *b, int32_t *i, int64_t *bg, double *d, char *v,
                     unsigned long *vlen, MYSQL_TIME *t) {
  memset(b, 0, sizeof(MYSQL_BIND) * 5);
  b[0].buffer_type = MYSQL_TYPE_LONG;
  b[0].buffer = i;
  b[1].buffer_type = MYSQL_TYPE_LONGLONG;
  b[1].buffer = bg;
  b[2].buffer_type = MYSQL_TYPE_DOUBLE;
  b[2].buffer = d;
  b[3].buffer_type = MYSQL_TYPE_STRING;
  b[3].buffer = v;
  b[3].buffer_length = 64;
  b[3].length = vlen;
  b[4].buffer_type = MYSQL_TYPE_DATETIME;
  b[4].buffer = t;
}

static uint64_t bound_sum(int32_t i, int64_t bg, double d, const char *v, unsigned long vlen,
                          const MYSQL_TIME *t) {
  return bench_row_sum(i, bg, d, (const unsigned char *)v, vlen,
                       bench_epoch((int)t->year, (int)t->month, (int)t->day, (int)t->hour,
                                   (int)t->minute, (int)t->second));
}

static void run_binary(const char *table, long long rows) {
  MYSQL *m = connect_db();
  char sql[256];
  snprintf(sql, sizeof sql, "SELECT i, b, d, v, t FROM %s", table);
  double t0 = now();
  MYSQL_STMT *s = mysql_stmt_init(m);
  if (!s || mysql_stmt_prepare(s, sql, strlen(sql))) die(m, "prepare");
  if (mysql_stmt_execute(s)) die_stmt(s, "execute");
  int32_t i;
  int64_t bg;
  double d;
  char v[64];
  unsigned long vlen;
  MYSQL_TIME t;
  MYSQL_BIND b[5];
  bind_row(b, &i, &bg, &d, v, &vlen, &t);
  if (mysql_stmt_bind_result(s, b)) die_stmt(s, "bind_result");
  uint64_t sum = 0;
  long long n = 0;
  int rc;
  while ((rc = mysql_stmt_fetch(s)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
    sum += bound_sum(i, bg, d, v, vlen, &t);
    ++n;
  }
  if (rc != MYSQL_NO_DATA) die_stmt(s, "fetch");
  mysql_stmt_close(s);
  double secs = now() - t0;
  mysql_close(m);
  report(secs, n, n == rows && sum == bench_expected_sum(rows));
}

static void run_point(const char *table, long long rows, int count) {
  MYSQL *m = connect_db();
  char sql[256];
  snprintf(sql, sizeof sql, "SELECT i, b, d, v, t FROM %s WHERE i = ?", table);
  MYSQL_STMT *s = mysql_stmt_init(m);
  if (!s || mysql_stmt_prepare(s, sql, strlen(sql))) die(m, "prepare");
  int32_t key = 0;
  MYSQL_BIND pb;
  memset(&pb, 0, sizeof pb);
  pb.buffer_type = MYSQL_TYPE_LONG;
  pb.buffer = &key;
  if (mysql_stmt_bind_param(s, &pb)) die_stmt(s, "bind_param");
  int32_t i;
  int64_t bg;
  double d;
  char v[64];
  unsigned long vlen;
  MYSQL_TIME t;
  MYSQL_BIND b[5];
  bind_row(b, &i, &bg, &d, v, &vlen, &t);
  if (mysql_stmt_bind_result(s, b)) die_stmt(s, "bind_result");
  uint64_t sum = 0, want = 0;
  double t0 = now();
  for (int j = 0; j < count; ++j) {
    key = (int32_t)((int64_t)j * 7919 % rows) + 1;
    want += bench_expected_row(key);
    if (mysql_stmt_execute(s)) die_stmt(s, "execute");
    int rc = mysql_stmt_fetch(s);
    if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) die_stmt(s, "fetch");
    sum += bound_sum(i, bg, d, v, vlen, &t);
    mysql_stmt_free_result(s);
  }
  double secs = now() - t0;
  mysql_stmt_close(s);
  mysql_close(m);
  report(secs, count, sum == want);
}

static void run_insert(const char *table, long long rows, int batch) {
  MYSQL *m = connect_db();
  char sql[256];
  snprintf(sql, sizeof sql, "TRUNCATE TABLE %s", table);
  if (mysql_query(m, sql)) die(m, "truncate");
  snprintf(sql, sizeof sql, "INSERT INTO %s (i, b, d, v, t) VALUES (?, ?, ?, ?, ?)", table);
  int32_t *iv = calloc((size_t)batch, sizeof *iv);
  int64_t *bv = calloc((size_t)batch, sizeof *bv);
  double *dv = calloc((size_t)batch, sizeof *dv);
  char *vv = calloc((size_t)batch, 64);
  char **vp = calloc((size_t)batch, sizeof *vp); /* arrays of text: one pointer a row */
  unsigned long *vl = calloc((size_t)batch, sizeof *vl);
  /* Date-times as text in the arrays: one pointer a row, like the texts. */
  char *tv = calloc((size_t)batch, 20);
  char **tp = calloc((size_t)batch, sizeof *tp);
  unsigned long *tl = calloc((size_t)batch, sizeof *tl);
  if (!iv || !bv || !dv || !vv || !vp || !vl || !tv || !tp || !tl) die(NULL, "out of memory");
  double t0 = now();
  mysql_autocommit(m, 0);
  MYSQL_STMT *s = mysql_stmt_init(m);
  if (!s || mysql_stmt_prepare(s, sql, strlen(sql))) die(m, "prepare");
  unsigned int size = (unsigned int)batch;
  /* Parameter arrays (column-wise): the library's bulk execution. */
  if (mysql_stmt_attr_set(s, STMT_ATTR_ARRAY_SIZE, &size)) die_stmt(s, "array size");
  MYSQL_BIND b[5];
  memset(b, 0, sizeof b);
  b[0].buffer_type = MYSQL_TYPE_LONG;
  b[0].buffer = iv;
  b[1].buffer_type = MYSQL_TYPE_LONGLONG;
  b[1].buffer = bv;
  b[2].buffer_type = MYSQL_TYPE_DOUBLE;
  b[2].buffer = dv;
  b[3].buffer_type = MYSQL_TYPE_STRING;
  b[3].buffer = vp;
  b[3].length = vl;
  b[4].buffer_type = MYSQL_TYPE_STRING;
  b[4].buffer = tp;
  b[4].length = tl;
  for (int j = 0; j < batch; ++j) {
    vp[j] = vv + (size_t)j * 64;
    tp[j] = tv + (size_t)j * 20;
  }
  for (long long k0 = 1; k0 <= rows; k0 += batch) {
    for (int j = 0; j < batch; ++j) {
      long long k = k0 + j;
      iv[j] = (int32_t)k;
      bv[j] = k * 1000003LL;
      dv[j] = (double)k * 0.5;
      vl[j] = (unsigned long)bench_vtext(k, vv + (size_t)j * 64, 64);
      int y, mo, d, h, mi, sec;
      bench_civil(BENCH_EPOCH_2020 + k, &y, &mo, &d, &h, &mi, &sec);
      tl[j] =
          (unsigned long)snprintf(tp[j], 20, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, sec);
    }
    if (mysql_stmt_bind_param(s, b)) die_stmt(s, "bind_param");
    if (mysql_stmt_execute(s)) die_stmt(s, "execute");
  }
  if (mysql_commit(m)) die(m, "commit");
  double secs = now() - t0;
  mysql_stmt_close(s);
  mysql_close(m);
  free(iv);
  free(bv);
  free(dv);
  free(vv);
  free(vp);
  free(vl);
  free(tv);
  free(tp);
  free(tl);
  report(secs, rows, 1);
}

static void run_query(int n, long long rows, const char *sql) {
  MYSQL *m = connect_db();
  int ok = 1;
  uint64_t touched = 0;
  double t0 = now();
  for (int k = 0; k < n; ++k) {
    if (mysql_query(m, sql)) die(m, "query");
    MYSQL_RES *res = mysql_store_result(m);
    if (!res) die(m, "store_result");
    const unsigned fields = mysql_num_fields(res);
    long long got = 0;
    MYSQL_ROW row;
    while ((row = mysql_fetch_row(res))) {
      unsigned long *len = mysql_fetch_lengths(res);
      for (unsigned f = 0; f < fields; ++f)
        if (row[f]) touched += len[f] + (unsigned char)row[f][0];
      ++got;
    }
    mysql_free_result(res);
    ok = ok && got == rows;
  }
  double secs = now() - t0;
  mysql_close(m);
  report(secs, n, ok && touched > 0);
}

int main(int argc, char **argv) {
  if (argc < 7) {
    fprintf(stderr, "usage: ref_mariadb HOST PORT USER DATABASE MODE ARGS...\n");
    return 2;
  }
  g_host = argv[1];
  g_port = (unsigned)atoi(argv[2]);
  g_user = argv[3];
  g_db = argv[4];
  const char *mode = argv[5];
  if (!strcmp(mode, "connect"))
    run_connect(atoi(argv[6]));
  else if (!strcmp(mode, "text") && argc > 7)
    run_text(argv[6], atoll(argv[7]));
  else if (!strcmp(mode, "binary") && argc > 7)
    run_binary(argv[6], atoll(argv[7]));
  else if (!strcmp(mode, "point") && argc > 8)
    run_point(argv[6], atoll(argv[7]), atoi(argv[8]));
  else if (!strcmp(mode, "store") && argc > 7)
    run_store(argv[6], atoll(argv[7]));
  else if (!strcmp(mode, "seek") && argc > 9)
    run_seek(argv[6], atoll(argv[7]), atoll(argv[8]), atoll(argv[9]));
  else if (!strcmp(mode, "insert") && argc > 8)
    run_insert(argv[6], atoll(argv[7]), atoi(argv[8]));
  else if (!strcmp(mode, "query") && argc > 8)
    run_query(atoi(argv[6]), atoll(argv[7]), argv[8]);
  else {
    fprintf(stderr, "ref_mariadb: unknown mode %s\n", mode);
    return 2;
  }
  return 0;
}
