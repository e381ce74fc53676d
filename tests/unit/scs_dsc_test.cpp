// The dataset cache, its file codec and the static cursor's record, over a
// scripted agent whose DRV_FetchBlock hands out a generated result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_mys/drv_optable.h"
#include "platform/winbase.h"
#include "scripted_agent.h"
#include "scrs/static_cache.h"
#include "scrs/static_cursor.h"
#include "temp_dir.h"
#include "util/dataset.h"

namespace {

// The generated result: row r has an INTEGER r, a counted text "row<r>"
// (NULL every fifth row) and a long text of r % 40 characters.
struct FakeResult {
  // Rows the result has in all; a test sets it before the first fetch.
  int32_t total = 0;
  // First row not yet handed out. It advances by the rows of each block, so a second fill needs a
  // fresh FakeResult.
  int32_t next = 0;
  // Counts every fetch, the failing one included.
  int calls = 0;
  // The number is zero-based: 30 lets thirty calls succeed and fails the thirty-first. With -1 no
  // call fails.
  int fail_at_call = -1;  // this call answers 68
  // Rows handed out by each successful call, in call order. A failing call leaves no entry.
  std::vector<int> blocks;

  // DRV_FetchBlock: the next (at most) n rows.
  int32_t Fetch(uint16_t n, Dataset *ds);
};

std::string text_of(int32_t r) { return "row" + std::to_string(r); }
// Length and letter both follow from r, so a row delivered in the wrong place shows up. Row 45,
// for example, gives five times 't', and rows 0, 40, 80 give an empty text.
std::string long_of(int32_t r) { return std::string((size_t)(r % 40), char('a' + r % 26)); }

int32_t FakeResult::Fetch(uint16_t n, Dataset *ds) {
  if (calls++ == fail_at_call) return 68;
  // The second test keeps an empty result out of this branch: with total 0, next stays 0 and the
  // code below builds three columns with no rows. A result of 5000 read in blocks of 200 comes
  // here on the 26th call.
  if (next >= total && next > 0) {
    ds_init(ds, 0);  // past the end the agent hands out no columns
    blocks.push_back(0);
    return 0;
  }
  // The block is cut at the end of the result: with total 5001 and n 200, the 26th call has next
  // at 5000 and hands out 1 row.
  int32_t rows = total - next < n ? total - next : n;
  EXPECT_EQ(ds_init(ds, 3), 0);
  ds->columns = 3;
  ds->column[0].type = DS_INTEGER;
  ds->column[0].width = 4;
  ds->column[1].type = DS_VARCHAR4;
  ds->column[1].width = ds_cell_width(DS_VARCHAR4, 16);
  ds->column[2].type = DS_LONGCHAR;
  ds->column[2].width = 16;
  // Room is made for the n rows asked for, even when fewer follow; ds->rows, set at the end, tells
  // how many count.
  EXPECT_EQ(ds_alloc_rows(ds, n), 0);
  for (int32_t i = 0; i < rows; i++) {
    int32_t r = next + i;
    memcpy(ds_cell(&ds->column[0], i), &r, 4);
    ds->column[0].indicators[i] = 0;
    // Every fifth row (4, 9, 14 ...) is skipped here, so its indicator keeps the DS_NULL_IND it
    // has after ds_alloc_rows, which expect_row checks.
    if (r % 5 != 4) {
      std::string t = text_of(r);
      uint32_t len = (uint32_t)t.size();
      // A counted text cell is a 4-byte length followed by the characters, without a terminator.
      memcpy(ds_cell(&ds->column[1], i), &len, 4);
      memcpy(ds_cell(&ds->column[1], i) + 4, t.data(), len);
      ds->column[1].indicators[i] = 0;
    }
    std::string l = long_of(r);
    // One byte more than the text, for the terminator. An empty text therefore still has a block,
    // and expect_row can insist on a non-null value for every row.
    char *block = static_cast<char *>(ds_long_alloc(l.size() + 1));
    memcpy(block, l.c_str(), l.size() + 1);
    ds_long_set(ds_cell(&ds->column[2], i), (int32_t)l.size(), block);
    ds->column[2].indicators[i] = 0;
  }
  ds->rows = rows;
  next += rows;
  blocks.push_back(rows);
  return 0;
}

// Checks that row i of the Dataset is generated row r.
void expect_row(const Dataset *ds, int32_t i, int32_t r) {
  // A fatal assertion leaves only this helper, not the test that called it; here it keeps the cell
  // reads below inside the Dataset's rows.
  ASSERT_LT(i, ds->rows);
  int32_t v;
  // Copied out with memcpy, so the cell needs no particular alignment.
  memcpy(&v, ds_cell(&ds->column[0], i), 4);
  EXPECT_EQ(v, r);
  if (r % 5 == 4) {
    EXPECT_EQ(ds->column[1].indicators[i], DS_NULL_IND) << r;
  } else {
    uint32_t len;
    memcpy(&len, ds_cell(&ds->column[1], i), 4);
    EXPECT_EQ(std::string(ds_cell(&ds->column[1], i) + 4, len), text_of(r));
  }
  DsLongCell l = ds_long_get(ds_cell(&ds->column[2], i));
  ASSERT_EQ(l.length, (int32_t)long_of(r).size());
  ASSERT_NE(l.value, nullptr);
  EXPECT_EQ(std::string(static_cast<char *>(l.value), (size_t)l.length), long_of(r));
}

// Cache files of this process: their /proc/self/fd links.
std::vector<std::string> open_cache_files() {
  std::vector<std::string> out;
  for (int fd = 0; fd < 1024; fd++) {
    char link[64], target[512];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink writes no terminator, so one byte is held back for the zero added below.
    // Descriptors that are not open give -1 and are skipped.
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    // A substring search, because the link of an unlinked file carries a " (deleted)" suffix after
    // its path. A file open through two descriptors would be listed twice.
    if (strstr(target, "/brwtmp")) out.push_back(target);
  }
  return out;
}

// Fixture that points TMPDIR at a directory of its own, so that cache files land where the tests
// can look for them, and scripts the agent's fetch to read from result_. Tests usually call fill()
// and then look at dsc_, the rows left in ds_ and the process's open files.
class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda looks at result_ when it is called, so a test may assign a new FakeResult between
    // fills without scripting the agent again.
    agent_.On(&DRV_OpTable::DRV_FetchBlock,
              [this](DRV_Handle, uint16_t n, Dataset *ds) { return result_.Fetch(n, ds); });
    dir_ = kortest::make_temp_dir("kor-dsc");
    ASSERT_FALSE(dir_.empty());
    const char *old = getenv("TMPDIR");
    had_tmpdir_ = old != nullptr;
    // The value is copied before setenv runs, since setenv may invalidate the pointer getenv
    // returned.
    if (old) old_tmpdir_ = old;
    setenv("TMPDIR", dir_.c_str(), 1);
    DSC_Init(&dsc_);
  }
  void TearDown() override {
    // The cache is closed while its directory still exists; the directory goes last, after TMPDIR
    // has its old value back.
    DSC_Close(&dsc_);
    ds_release(&ds_);
    if (had_tmpdir_)
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    kortest::remove_temp_dir(dir_);
  }
  // Fills the cache with a result of n rows.
  int fill(int32_t n, int32_t *total) {
    // Sets the size only. The position and the call count go on from the last fill, so a second
    // fill in one test has to reset result_ first. The scripted fetch ignores the handle 7.
    result_.total = n;
    return DSC_Fill(&dsc_, &ref_, 7, &ds_, total);
  }
  bool dir_empty() {
    // With -A hidden entries are listed too, but not "." and "..", so no first line of output
    // means the directory is truly empty.
    std::string cmd = "ls -A " + dir_;
    FILE *p = popen(cmd.c_str(), "r");
    char buf[16];
    bool empty = fgets(buf, sizeof buf, p) == nullptr;
    pclose(p);
    return empty;
  }

  std::string dir_, old_tmpdir_;
  bool had_tmpdir_ = false;
  FakeResult result_;
  kortest::ScriptedAgent agent_;
  // Made from agent_, and members are initialised in the order of their declaration, so this must
  // stay below agent_.
  DRV_OpTableRef ref_ = agent_.Ref(2);
  DSC dsc_{};
  Dataset ds_{};
};

TEST_F(CacheTest, SpillsOnlyBeyondFiveThousandRows) {
  struct Case {
    int32_t rows;
    int32_t state;
    int32_t resident;
    // Compared with the end of FakeResult::blocks. For 5001 rows these are the last full block of
    // 200, the single row left over, and the call that finds the end.
    std::vector<int> tail;  // the last block sizes the fill asked for
  } cases[] = {
      {0, DSC_RESIDENT, 0, {0}},
      {5000, DSC_RESIDENT, 5000, {200, 0}},
      {5001, DSC_SPILLED, 0, {200, 1, 0}},
      {6000, DSC_SPILLED, 0, {200, 200, 200, 200, 200, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rows);
    result_ = FakeResult{};
    // Closes the previous case's cache, so the count of open files further down belongs to this
    // case alone.
    DSC_Close(&dsc_);
    int32_t total = -1;
    ASSERT_EQ(fill(c.rows, &total), 0);
    EXPECT_EQ(total, c.rows);
    EXPECT_EQ(dsc_.state, c.state);
    EXPECT_EQ(ds_.rows, c.resident);
    ASSERT_GE(result_.blocks.size(), c.tail.size());
    EXPECT_EQ(std::vector<int>(result_.blocks.end() - (long)c.tail.size(), result_.blocks.end()),
              c.tail);
    // A spilled cache holds two files, the data and the index; a resident one holds none.
    EXPECT_EQ(open_cache_files().size(), c.state == DSC_SPILLED ? 2u : 0u);
    if (c.rows == 0) {
      EXPECT_EQ(ds_.columns, 3) << "an empty result keeps its columns";
    }
    // For 5000 resident rows this visits 0, 997, 1994, 2991, 3988 and 4985. Row 1994 is one with a
    // NULL text (1994 % 5 is 4). A spilled fill leaves no rows in ds_, so the loop does nothing.
    for (int32_t r = 0; r < ds_.rows; r += 997) expect_row(&ds_, r, r);
  }
}

TEST_F(CacheTest, SpilledFileHoldsEveryRowWhereTheIndexSays) {
  int32_t total = 0;
  ASSERT_EQ(fill(6000, &total), 0);
  ASSERT_EQ(dsc_.state, DSC_SPILLED);
  // The data file begins with two 32-bit units: the number of columns, then the number of rows.
  // The rows arrive in many blocks, so the second must cover the whole result and not just the
  // first write.
  uint32_t header[2];
  ASSERT_EQ(fseeko(dsc_.data, 0, SEEK_SET), 0);
  ASSERT_EQ(fread(header, 4, 2, dsc_.data), 2u);
  EXPECT_EQ(header[0], 3u);
  EXPECT_EQ(header[1], 6000u) << "the header counts every row";
  // Every row read alone through its index entry.
  for (int32_t r : {0, 1, 5199, 5200, 5201, 5999}) {
    // 5199 and 5200 lie on the two sides of a block boundary (26 blocks of 200 make 5200), so a
    // wrong index entry where one block follows another would show here; 0 and 5999 are the two
    // ends of the file.
    ASSERT_EQ(dscio_ReadRows(DSCIO_READ, dsc_.data, dsc_.index, &ds_, r, 1), 1) << r;
    ASSERT_EQ(ds_.rows, 1);
    expect_row(&ds_, 0, r);
  }
  EXPECT_EQ(dscio_ReadRows(DSCIO_READ, dsc_.data, dsc_.index, &ds_, 6000, 1), 0)
      << "a row beyond the last is refused";
  EXPECT_EQ(ds_.rows, 0);
}

// Rows already decoded serve the next request; reading on or back reads a
// whole window in that direction, a jump only the rows asked for and a few
// around them; no window reaches beyond the last row.
TEST_F(CacheTest, WindowsReadWhatTheMoveNeedsAndAreReused) {
  int32_t total = 0;
  ASSERT_EQ(fill(20000, &total), 0);
  ASSERT_EQ(dsc_.rows, 20000);
  int32_t start = -1;
  // The expected windows are written in terms of J, so they follow a change of the constant. The
  // step that reads on at the end still needs J below 100: the rows held end at 19000 + J/2 and
  // the request ends at 19100 - J/2, which must lie beyond them.
  const int32_t J = DSC_JUMP_ROWS;
  // The steps build on one another: whether a request is a jump, a move onward or a move back
  // depends on the window the step before left. Reordering or removing one changes what those
  // after it should expect.
  struct Step {
    const char *what;
    int32_t first, n;
    // Whether the step has to go to the file; false means the resident rows serve it.
    bool reads;
    // Let E be the end of the first jump's rows, 7000 + J/2 + 10. Reading on asks for E - 5 to E +
    // 4, so a full window starts at E - 5. Reading back asks for E - 15 to E - 6, so the window
    // ends with that last row and starts at E - 5 - 5000.
    int32_t start;  // window start afterwards
    // At either end of the result the window is moved, not shortened: a request for row 2 still
    // gives 1 + J rows from row 0, and a window of 6000 that would pass row 19999 is pulled back
    // to start at 14000.
    int32_t rows;   // rows resident afterwards
    // Stays at 5000 until a request is more than half of it: 3000 rows ask for 2 x 3000 = 6000. It
    // does not shrink again in the later steps.
    uint32_t window;
  } steps[] = {
      {"a jump", 7000, 10, true, 7000 - J / 2, 10 + J, 5000},
      {"inside the rows of the jump", 7000 + J / 4, J / 4, false, 7000 - J / 2, 10 + J, 5000},
      {"the last row of the jump's rows", 7000 - J / 2 + 10 + J - 1, 1, false, 7000 - J / 2, 10 + J,
       5000},
      {"one row past them: reading on", 7000 - J / 2 + 10 + J - 5, 10, true,
       7000 - J / 2 + 10 + J - 5, 5000, 5000},
      {"just before them: reading back", 7000 - J / 2 + 10 + J - 15, 10, true,
       7000 - J / 2 + 10 + J - 5 - 5000, 5000, 5000},
      {"near row 0: from row 0", 2, 1, true, 0, 1 + J, 5000},
      {"near the end: up to the last row", 19990, 10, true, 20000 - 10 - J, 10 + J, 5000},
      {"past the end, rows there: reused", 19995, 10, false, 20000 - 10 - J, 10 + J, 5000},
      {"a request of 3000 grows the window to 2n", 16000, 3000, true, 16000 - J / 2, 3000 + J,
       6000},
      {"reading on at the end: the last window", 16000 - J / 2 + 3000, 100, true, 14000, 6000,
       6000},
      {"nothing at all", 16500, 0, false, 14000, 6000, 6000},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    // A mark in the resident rows: a read replaces it.
    if (ds_.rows > 0) ds_.column[0].indicators[0] = 77;
    ASSERT_EQ(DSC_GetWindow(&dsc_, s.first, s.n, &start, &ds_), 0);
    // A read fills the indicators afresh and so wipes out the 77, which no generated row has. If
    // the mark is still there, the rows were reused.
    EXPECT_EQ(ds_.column[0].indicators[0] != 77, s.reads);
    EXPECT_EQ(start, s.start);
    EXPECT_EQ(ds_.rows, s.rows);
    EXPECT_EQ(dsc_.window, s.window);
    // Checks the requested rows that exist: a request for 19995 to 20004 is checked up to 19999.
    // Row r of the result is row r - start of the Dataset.
    for (int32_t r = std::max(s.first, start); r < std::min(s.first + s.n, 20000); r += 7)
      expect_row(&ds_, r - start, r);
    // Takes the mark away again, as column 0 has no NULLs and the later steps may keep using these
    // rows.
    if (ds_.rows > 0 && ds_.column[0].indicators[0] == 77) ds_.column[0].indicators[0] = 0;
  }
  // Every single row read by jumps all over the file.
  for (int32_t r = 19999; r >= 0; r -= 1237) {
    // Seventeen probes from row 19999 down to row 207. Each is asked for alone, and the returned
    // start tells where it sits in the window.
    ASSERT_EQ(DSC_GetWindow(&dsc_, r, 1, &start, &ds_), 0);
    expect_row(&ds_, r - start, r);
  }
}

TEST_F(CacheTest, WindowOnAResidentCacheChangesNothing) {
  int32_t total = 0;
  ASSERT_EQ(fill(300, &total), 0);
  int32_t start = 0;
  // The request runs far beyond the 300 rows and would double to a window of 8000 in a spilled
  // cache. With all rows resident it succeeds and leaves start, rows and window size alone.
  ASSERT_EQ(DSC_GetWindow(&dsc_, 250, 4000, &start, &ds_), 0);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(ds_.rows, 300);
  EXPECT_EQ(dsc_.window, 5000u);
}

TEST_F(CacheTest, FilesAreUnlinkedOwnerOnlyAndGoneAfterClose) {
  uint32_t counter = 0;
  FILE *f = dsc_TempFileOpen(&counter);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(counter, 1u);
  struct stat st;
  // Asked through the descriptor, because the file no longer has a name to look up. The mask below
  // drops the file type bits and leaves the permissions.
  ASSERT_EQ(fstat(fileno(f), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_nlink, 0u) << "the name is removed at once";
  // Neither the file nor the private directory it was made in may be left behind while the stream
  // is still open.
  EXPECT_TRUE(dir_empty());
  ASSERT_EQ(open_cache_files().size(), 1u);
  // In a private directory of its own, gone with the file's name.
  EXPECT_EQ(open_cache_files()[0].rfind(dir_ + "/kordrv-", 0), 0u) << open_cache_files()[0];
  EXPECT_NE(open_cache_files()[0].find("/brwtmp"), std::string::npos);
  // Closing drops the last hold on the unlinked file, so the two files counted after the fill are
  // those of the cache.
  fclose(f);

  int32_t total = 0;
  ASSERT_EQ(fill(5001, &total), 0);
  EXPECT_EQ(open_cache_files().size(), 2u);
  EXPECT_TRUE(dir_empty());
  DSC_Close(&dsc_);
  EXPECT_EQ(open_cache_files().size(), 0u);
  // Closing puts the cache back in its starting state, which is what lets other tests fill the
  // same DSC again.
  EXPECT_EQ(dsc_.state, DSC_RESIDENT);
  EXPECT_EQ(dsc_.data, nullptr);
}

TEST_F(CacheTest, NamesPlantedInTheSharedDirectoryAreNeverReached) {
  // Links planted in the temporary directory under every name that counter
  // value 0 of this thread can give during the next seconds: the cache file
  // is made in a private directory, so it neither follows them nor has to
  // move on to another name.
  const unsigned tid = (unsigned)GetCurrentThreadId();
  const unsigned now = (unsigned)GetTickCount();
  const std::string victim = dir_ + "/victim";
  std::vector<std::string> planted;
  // One link for each tick of the next 3000 milliseconds, since the tick at which the file gets
  // its name cannot be known in advance.
  for (unsigned t = now; t < now + 3000; t++) {
    char name[64];
    // Tick count and thread number in hexadecimal, then the counter, here 0. This must match the
    // names dsc_TempFileOpen makes, or the links would stand in nobody's way and the test would
    // prove nothing.
    snprintf(name, sizeof name, "/brwtmp%x-%x-0", t, tid);
    planted.push_back(dir_ + name);
    ASSERT_EQ(symlink(victim.c_str(), planted.back().c_str()), 0);
  }
  uint32_t counter = 0;
  FILE *f = dsc_TempFileOpen(&counter);
  ASSERT_NE(f, nullptr);
  // A name already taken would have cost a further counter value, so 1 shows that the first try
  // succeeded.
  EXPECT_EQ(counter, 1u) << "the first name was free in the private directory";
  // The links point at a file that does not exist. Opening one of them for creation would bring
  // that file into being.
  EXPECT_NE(access(victim.c_str(), F_OK), 0) << "no file made through a planted link";
  ASSERT_EQ(open_cache_files().size(), 1u);
  EXPECT_EQ(open_cache_files()[0].rfind(dir_ + "/kordrv-", 0), 0u) << open_cache_files()[0];
  fclose(f);
  for (const std::string &p : planted) unlink(p.c_str());
}

TEST_F(CacheTest, MissingTempDirectoryFailsTheFillWithoutTotal) {
  // Replaces the directory set in SetUp; TearDown puts the original value back. 5001 rows are just
  // enough to make the fill need files.
  setenv("TMPDIR", (dir_ + "/missing").c_str(), 1);
  int32_t total = -7;
  EXPECT_EQ(fill(5001, &total), 15);
  // The odd starting value -7 shows that total was left untouched, where a 0 could have been
  // written.
  EXPECT_EQ(total, -7) << "no total when the files cannot be made";
  EXPECT_EQ(dsc_.state, DSC_RESIDENT);
  EXPECT_EQ(open_cache_files().size(), 0u);
}

TEST_F(CacheTest, FailedFetchKeepsTheRowsCountedSoFar) {
  result_.fail_at_call = 30;  // after 5200 rows spilled and four appends
  int32_t total = 0;
  // The agent's own code 68 comes back from the fill, not the 15 of the cache's own failures.
  EXPECT_EQ(fill(9000, &total), 68);
  // Thirty calls of 200 rows succeeded before the failing one, so 6000 rows are reported although
  // the result has 9000.
  EXPECT_EQ(total, 30 * 200);
}

// Round trip of one Dataset holding every cell type, values and NULLs.
TEST(CacheCodec, EveryCellTypeRoundTrips) {
  Dataset ds{};
  const uint32_t types[] = {DS_NONE,     DS_CHAR,       DS_BIT,        DS_TINYINT,    DS_SMALLINT,
                            DS_INTEGER,  DS_UTINYINT,   DS_USMALLINT,  DS_UINTEGER,   DS_REAL,
                            DS_DOUBLE,   DS_DATE,       DS_TIME,       DS_TIMESTAMP,  DS_BINARY,
                            DS_LONGCHAR, DS_LONGBINARY, DS_CHARZ,      DS_VARCHAR1,   DS_VARCHAR2,
                            DS_VARCHAR4, DS_VARBINARY1, DS_VARBINARY2, DS_VARBINARY4, DS_WCHAR,
                            DS_WCHARZ,   DS_LONGWCHAR,  DS_WVARCHAR4};
  const uint16_t n = sizeof types / sizeof types[0];
  // Ties the list to the number of cell types: a type added elsewhere fails here until it is
  // listed and so covered.
  ASSERT_EQ(n, DS_TYPE_COUNT);
  ASSERT_EQ(ds_init(&ds, n), 0);
  ds.columns = n;
  for (uint16_t c = 0; c < n; c++) {
    ds.column[c].type = types[c];
    ds.column[c].width = ds_cell_width(types[c], 6);
  }
  const int32_t rows = 4;  // values, NULLs, extreme values, empty values
  ASSERT_EQ(ds_alloc_rows(&ds, rows), 0);
  ds.rows = rows;
  for (uint16_t c = 0; c < n; c++) {
    DsColumn &col = ds.column[c];
    for (int32_t r = 0; r < rows; r++) {
      char *cell = ds_cell(&col, r);
      // The cell of a NULL row is left unfilled, and the comparison at the end skips it.
      if (r == 1) {
        col.indicators[r] = DS_NULL_IND;
        continue;
      }
      col.indicators[r] = 0;
      const bool extreme = r == 2, empty = r == 3;
      if (ds_is_long(col.type)) {
        // Row 0 has 5 units and row 2 has 7. The length counts units; ds_long_bytes turns it into
        // bytes, which differ for wide text.
        int32_t len = empty ? 0 : 5 + r;
        size_t bytes = ds_long_bytes(col.type, len);
        void *block = nullptr;
        // An empty binary value is the one case without a block. Empty text still gets one, which
        // holds just the terminator.
        if (!empty || col.type != DS_LONGBINARY) {
          // The two extra zero bytes are a terminator wide enough for a UTF-16 unit as well as for
          // a single character.
          block = ds_long_alloc(bytes + 2);
          memset(block, 0, bytes + 2);
          for (size_t i = 0; i < bytes; i++) static_cast<char *>(block)[i] = char('A' + i % 26);
        }
        ds_long_set(cell, len, block);
        continue;
      }
      switch (col.type) {
        case DS_VARCHAR1:
        case DS_VARBINARY1: cell[0] = empty ? 0 : 6; break;
        case DS_VARCHAR2:
        case DS_VARBINARY2: {
          uint16_t l = empty ? 0 : 6;
          memcpy(cell, &l, 2);
          break;
        }
        case DS_VARCHAR4:
        case DS_VARBINARY4:
        case DS_WVARCHAR4: {
          uint32_t l = empty ? 0 : 6;
          memcpy(cell, &l, 4);
          break;
        }
        default: break;
      }
      // Bytes taken up by the length in front of a counted value; 0 for cells of fixed size.
      uint32_t prefix =
          col.type == DS_VARCHAR1 || col.type == DS_VARBINARY1                               ? 1
          : col.type == DS_VARCHAR2 || col.type == DS_VARBINARY2                             ? 2
          : col.type == DS_VARCHAR4 || col.type == DS_VARBINARY4 || col.type == DS_WVARCHAR4 ? 4
                                                                                             : 0;
      // Six units of wide text take 12 bytes, and other counted values take 6. A fixed cell is
      // filled over its whole width, in the "empty" row too, as it has no length to set to 0.
      uint32_t stored = prefix ? (col.type == DS_WVARCHAR4 ? 12 : 6) : col.width;
      if ((empty && prefix) || col.type == DS_NONE) stored = 0;
      for (uint32_t i = 0; i < stored; i++)
        cell[prefix + i] = extreme ? char(0x80 | i) : char('a' + (i + r) % 26);
      if (col.type == DS_TIMESTAMP) {
        // the fraction is a 32-bit unit: give it its top bit
        uint32_t f = extreme ? 0xFFFFFFF0u : 123456789u;
        memcpy(cell + 12, &f, 4);
      }
    }
  }
  FILE *data = tmpfile(), *index = tmpfile();
  ASSERT_EQ(dscio_ReadRows(DSCIO_WRITE, data, index, &ds, 0, 0), 1);
  {
    // The encoder of a spilling fill writes the same bytes as the codec.
    std::vector<char> file(4096), encoded;
    ASSERT_EQ(fseek(data, 0, SEEK_SET), 0);
    // The buffer of 4096 bytes has to hold the whole file; if more types or rows outgrow it, the
    // size check below fails.
    file.resize(fread(file.data(), 1, file.size(), data));
    ASSERT_EQ(dscio_EncodeRows(&ds, 0, rows, &encoded), 1);
    // Two 4-byte counts, then 8 bytes (type and width) per column: 8 + 8 * 28 = 232. The encoder
    // makes rows only, so the comparison starts after these headers.
    const size_t rows_at = 8 + 8 * size_t(n);
    ASSERT_EQ(file.size(), rows_at + encoded.size());
    EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), file.begin() + long(rows_at)));
    // The third argument is a count, not an end: 4 rows from row 1 would need row 4, and the last
    // one is row 3.
    EXPECT_EQ(dscio_EncodeRows(&ds, 1, rows, &encoded), 0) << "rows beyond the Dataset";
  }
  // Appending the same rows again doubles the file.
  ASSERT_EQ(dscio_AppendRows(data, index, &ds), 1);
  Dataset back{};
  // Asking for 100 rows where 8 exist is no error; the read stops at the last row.
  ASSERT_EQ(dscio_ReadRows(DSCIO_READ, data, index, &back, 0, 100), 1);
  ASSERT_EQ(back.rows, 2 * rows);
  ASSERT_EQ(back.columns, n);
  for (uint16_t c = 0; c < n; c++) {
    const DsColumn &a = ds.column[c], &b = back.column[c];
    SCOPED_TRACE(a.type);
    EXPECT_EQ(b.type, a.type);
    EXPECT_EQ(b.width, a.width);
    for (int32_t r = 0; r < 2 * rows; r++) {
      // Maps the appended copy back to its source: row 5 of the file is row 1 of the Dataset, the
      // NULL row.
      int32_t s = r % rows;
      ASSERT_EQ(b.indicators[r], a.indicators[s]) << r;
      if (a.indicators[s] != 0) continue;
      const char *ca = ds_cell(&a, s), *cb = ds_cell(&b, r);
      if (ds_is_long(a.type)) {
        DsLongCell la = ds_long_get(ca), lb = ds_long_get(cb);
        ASSERT_EQ(lb.length, la.length);
        size_t bytes = ds_long_bytes(a.type, la.length);
        if (a.type == DS_LONGBINARY && la.length == 0) {
          EXPECT_EQ(lb.value, nullptr) << "an empty binary value has no block";
          continue;
        }
        ASSERT_NE(lb.value, nullptr);
        EXPECT_EQ(memcmp(lb.value, la.value, bytes), 0);
        if (a.type == DS_LONGCHAR) {
          EXPECT_EQ(static_cast<char *>(lb.value)[bytes], 0);
        }
        if (a.type == DS_LONGWCHAR) {
          EXPECT_EQ(static_cast<char *>(lb.value)[bytes], 0);
          EXPECT_EQ(static_cast<char *>(lb.value)[bytes + 1], 0);
        }
      } else {
        // Compares the full cell and not just the stored value, so the unused bytes behind a short
        // counted value must come back the same too.
        EXPECT_EQ(memcmp(ca, cb, a.width), 0) << "row " << r;
      }
    }
  }
  ds_release(&back);
  ds_release(&ds);
  fclose(data);
  fclose(index);
}

// Time cells come in two widths: a result's whole span (sign and fraction)
// and a parameter's TIME_STRUCT. Each comes back from the files as it went
// in, and a narrower time column is a corrupt file.
TEST(CacheCodec, TimeCellsOfBothWidths) {
  // In order: hour, minute, second, sign and fraction. 838 hours do not fit a time of day, and the
  // sign is set, so this has to be handled as a span.
  const DsTime span{838, 59, 58, 1, 999999000u};
  for (uint32_t width : {uint32_t(sizeof(DsTime)), ds_min_cell_width(DS_TIME)}) {
    SCOPED_TRACE(width);
    Dataset ds{};
    ASSERT_EQ(ds_init(&ds, 1), 0);
    ds.columns = 1;
    ds.column[0].type = DS_TIME;
    ds.column[0].width = width;
    ASSERT_EQ(ds_alloc_rows(&ds, 1), 0);
    ds.rows = 1;
    ds.column[0].indicators[0] = 0;
    ds_time_set(ds_cell(&ds.column[0], 0), width, span);
    FILE *data = tmpfile(), *index = tmpfile();
    ASSERT_EQ(dscio_ReadRows(DSCIO_WRITE, data, index, &ds, 0, 0), 1);
    Dataset back{};
    ASSERT_EQ(dscio_ReadRows(DSCIO_READ, data, index, &back, 0, 10), 1);
    ASSERT_EQ(back.rows, 1);
    EXPECT_EQ(back.column[0].width, width);
    const DsTime t = ds_time_get(ds_cell(&back.column[0], 0), back.column[0].width);
    EXPECT_EQ(t.hour, 838);
    EXPECT_EQ(t.minute, 59);
    EXPECT_EQ(t.second, 58);
    const bool whole = width == sizeof(DsTime);
    // The short form has no room for sign and fraction, so they read back as 0 even though span
    // had both.
    EXPECT_EQ(t.negative, whole ? 1 : 0);
    EXPECT_EQ(t.fraction, whole ? 999999000u : 0u);
    // The column header one byte narrower than the cell's short form.
    if (!whole) {
      const uint32_t narrow = width - 1;
      // Offset 12 is the width of the first column: 8 bytes of counts, then its 4-byte type.
      ASSERT_EQ(fseek(data, 12, SEEK_SET), 0);
      ASSERT_EQ(fwrite(&narrow, 4, 1, data), 1u);
      // The stream was last written to, and stdio requires a flush or a seek before it is read
      // again.
      fflush(data);
      EXPECT_EQ(dscio_ReadRows(DSCIO_READ, data, index, &back, 0, 10), 0);
    }
    ds_release(&back);
    ds_release(&ds);
    fclose(data);
    fclose(index);
  }
}

// A cache file with one corrupted stored length or offset is refused, and
// the Dataset comes back empty.
TEST(CacheCodec, CorruptLengthsAndOffsetsAreRefused) {
  struct Case {
    const char *what;
    uint32_t type;
    // The file begins with the column count at 0 and the row count at 4; the one column has its
    // type at 8 and its width at 12.
    long data_offset;  // where to write the corrupt unit; -1: in the index
    uint32_t value;
  } cases[] = {
      // Header 8 + one column header 8; row 0 starts at 16: indicator, length.
      {"counted length beyond the cell", DS_VARCHAR4, 20, 9},
      {"counted length far beyond the file", DS_VARCHAR4, 20, 0x7FFFFFF0u},
      {"long length beyond the file", DS_LONGCHAR, 20, 5000},
      {"long length negative", DS_LONGCHAR, 20, 0x80000000u},
      {"indicator out of range", DS_VARCHAR4, 16, 0x10000},
      {"unknown cell type", DS_VARCHAR4, 8, 99},
      {"width too small for the type", DS_INTEGER, 12, 2},
      {"row count beyond the rows", DS_VARCHAR4, 4, 3},
      {"index entry inside a row", DS_VARCHAR4, -1, 17},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Dataset ds{};
    ASSERT_EQ(ds_init(&ds, 1), 0);
    ds.columns = 1;
    ds.column[0].type = c.type;
    ds.column[0].width = ds_cell_width(c.type, 8);
    ASSERT_EQ(ds_alloc_rows(&ds, 2), 0);
    ds.rows = 2;
    for (int32_t r = 0; r < 2; r++) {
      char *cell = ds_cell(&ds.column[0], r);
      ds.column[0].indicators[r] = 0;
      // Both rows hold valid values of the case's type, so the unit patched later is the one thing
      // wrong with the file.
      if (c.type == DS_LONGCHAR) {
        char *block = static_cast<char *>(ds_long_alloc(5));
        memcpy(block, "abcd", 5);
        ds_long_set(cell, 4, block);
      } else if (c.type == DS_VARCHAR4) {
        uint32_t l = 4;
        memcpy(cell, &l, 4);
        memcpy(cell + 4, "abcd", 4);
      } else {
        int32_t v = 7 + r;
        memcpy(cell, &v, 4);
      }
    }
    FILE *data = tmpfile(), *index = tmpfile();
    ASSERT_EQ(dscio_ReadRows(DSCIO_WRITE, data, index, &ds, 0, 0), 1);
    Dataset back{};
    // Reading the file before it is changed shows that a later refusal comes from the corrupt
    // unit, and it leaves two rows in back for the failed read to clear.
    ASSERT_EQ(dscio_ReadRows(DSCIO_READ, data, index, &back, 0, 10), 1) << "intact file reads";
    ASSERT_EQ(back.rows, 2);
    FILE *target = c.data_offset < 0 ? index : data;
    // Widened because an index entry takes 8 bytes. For the data file just the low 4 bytes are
    // written, which relies on little-endian order.
    int64_t value = c.value;
    // Offset 8 in the index is the entry of row 1. Its value 17 points into row 0, which starts at
    // 16, so the read below begins at row 1 in that case.
    ASSERT_EQ(fseek(target, c.data_offset < 0 ? 8 : c.data_offset, SEEK_SET), 0);
    ASSERT_EQ(fwrite(&value, c.data_offset < 0 ? 8 : 4, 1, target), 1u);
    fflush(target);
    EXPECT_EQ(dscio_ReadRows(DSCIO_READ, data, index, &back, c.data_offset < 0 ? 1 : 0, 10), 0);
    EXPECT_EQ(back.rows, 0);
    EXPECT_EQ(back.columns, 0);
    ds_release(&back);
    ds_release(&ds);
    fclose(data);
    fclose(index);
  }
}

// Rows of every kind of value a text or binary result brings: long text
// with multi-byte characters, binary bytes with zeros, UTF-16 with a
// surrogate pair, empty values, NULLs and fixed cells around them.
void make_mixed_rows(int32_t rows, Dataset *ds) {
  const uint32_t types[] = {DS_INTEGER,   DS_LONGCHAR, DS_LONGBINARY, DS_LONGWCHAR,
                            DS_TIMESTAMP, DS_DOUBLE,   DS_VARCHAR4,   DS_BIT};
  const uint16_t n = sizeof types / sizeof types[0];
  ASSERT_EQ(ds_init(ds, n), 0);
  ds->columns = n;
  for (uint16_t c = 0; c < n; c++) {
    ds->column[c].type = types[c];
    ds->column[c].width = ds_cell_width(types[c], 24);
  }
  ASSERT_EQ(ds_alloc_rows(ds, rows), 0);
  ds->rows = rows;
  const std::string texts[] = {"", "plain", "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80",
                               std::string(70, 'x')};
  // The length is given explicitly where the bytes include zeros; a plain literal would end at the
  // first one.
  const std::string bins[] = {"", std::string("\x00\xff\x00", 3), std::string(33, '\x80')};
  // Rows take the first r % 6 units. Row 2 therefore ends between the two halves of the surrogate
  // pair, and row 4 includes the zero unit: the codec has to carry units by count, without reading
  // them as characters.
  const uint16_t wide[] = {'w', 0xD83D, 0xDE00, 0, 'z'};  // a zero unit inside the value
  for (int32_t r = 0; r < rows; r++) {
    for (uint16_t c = 0; c < n; c++) {
      DsColumn &col = ds->column[c];
      char *cell = ds_cell(&col, r);
      // Moves the NULLs through the columns: row 0 has one in column 3, row 3 has them in columns
      // 0 and 7. The text, binary and wide values repeat every 4, 3 and 6 rows, so neighbouring
      // columns keep changing their combination.
      if ((r + c) % 7 == 3) continue;  // NULL (the indicator stays DS_NULL_IND)
      col.indicators[r] = 0;
      switch (col.type) {
        case DS_INTEGER: memcpy(cell, &r, 4); break;
        case DS_LONGCHAR: {
          const std::string &t = texts[r % 4];
          char *b = static_cast<char *>(ds_long_alloc(t.size() + 1));
          memcpy(b, t.c_str(), t.size() + 1);
          ds_long_set(cell, (int32_t)t.size(), b);
          break;
        }
        case DS_LONGBINARY: {
          const std::string &t = bins[r % 3];
          // An empty binary value has no block, unlike the empty texts, which keep a terminator.
          void *b = t.empty() ? nullptr : ds_long_alloc(t.size());
          if (b) memcpy(b, t.data(), t.size());
          ds_long_set(cell, (int32_t)t.size(), b);
          break;
        }
        case DS_LONGWCHAR: {
          const int32_t units = r % 6;  // 0 .. 5 units: empty up to the whole value
          uint16_t *b = static_cast<uint16_t *>(ds_long_alloc(2 * (size_t)units + 2));
          memcpy(b, wide, 2 * (size_t)units);
          b[units] = 0;
          ds_long_set(cell, units, b);
          break;
        }
        case DS_TIMESTAMP: {
          const int16_t parts[6] = {int16_t(2000 + r), 12, 31, 23, 59, int16_t(r % 60)};
          const uint32_t fraction = 999999000u - (uint32_t)r;
          memcpy(cell, parts, sizeof parts);
          // The fraction follows the six 16-bit parts, at byte 12.
          memcpy(cell + 12, &fraction, 4);
          break;
        }
        case DS_DOUBLE: {
          // Odd rows get fractions that binary cannot hold exactly, and even rows get huge values;
          // both are compared bit for bit later.
          const double d = r % 2 ? -0.1 * r : 1e300 / (r + 1);
          memcpy(cell, &d, 8);
          break;
        }
        case DS_VARCHAR4: {
          const std::string t = r % 3 ? "v" + std::to_string(r) : "";
          const uint32_t len = (uint32_t)t.size();
          memcpy(cell, &len, 4);
          memcpy(cell + 4, t.data(), len);
          break;
        }
        case DS_BIT: cell[0] = char(r % 2); break;
        default: break;
      }
    }
  }
}

// Row ra of a and row rb of b hold the same values, byte for byte.
void expect_same_row(const Dataset &a, int32_t ra, const Dataset &b, int32_t rb) {
  ASSERT_EQ(a.columns, b.columns);
  for (uint16_t c = 0; c < a.columns; c++) {
    const DsColumn &x = a.column[c], &y = b.column[c];
    SCOPED_TRACE("column " + std::to_string(c) + ", row " + std::to_string(ra));
    ASSERT_EQ(y.type, x.type);
    ASSERT_EQ(y.width, x.width);
    ASSERT_EQ(y.indicators[rb], x.indicators[ra]);
    if (x.indicators[ra] != 0) continue;
    const char *cx = ds_cell(&x, ra), *cy = ds_cell(&y, rb);
    if (!ds_is_long(x.type)) {
      EXPECT_EQ(memcmp(cx, cy, x.width), 0);
      continue;
    }
    const DsLongCell lx = ds_long_get(cx), ly = ds_long_get(cy);
    ASSERT_EQ(ly.length, lx.length);
    const size_t bytes = ds_long_bytes(x.type, lx.length);
    // For an empty value neither a block nor its absence is demanded here; the terminator checks
    // below still need one for text.
    if (bytes) {
      ASSERT_NE(ly.value, nullptr);
      // The two Datasets must not share a block, as each is released on its own.
      EXPECT_NE(ly.value, lx.value);
      EXPECT_EQ(memcmp(ly.value, lx.value, bytes), 0);
    }
    // Text comes back terminated, as the agent stores it.
    if (x.type == DS_LONGCHAR) {
      EXPECT_EQ(static_cast<const char *>(ly.value)[bytes], 0);
    }
    if (x.type == DS_LONGWCHAR) {
      EXPECT_EQ(static_cast<const uint16_t *>(ly.value)[lx.length], 0);
    }
  }
}

// A spilled cache of the mixed rows, with windows of `window` rows.
class CacheRowsTest : public CacheTest {
 protected:
  // Writes the files directly and sets the cache's fields by hand, which gives a spilled cache of
  // a few dozen rows and a tiny window without going past the 5000 rows a fill needs. src_ is set
  // up anew without being released, so a test that spills twice has to release it in between.
  void spill(int32_t rows, uint32_t window) {
    make_mixed_rows(rows, &src_);
    ASSERT_EQ(dsc_Open(&dsc_), 0);
    ASSERT_EQ(dscio_ReadRows(DSCIO_WRITE, dsc_.data, dsc_.index, &src_, 0, 0), 1);
    dsc_.state = DSC_SPILLED;
    dsc_.rows = rows;
    dsc_.window = window;
  }
  void TearDown() override {
    ds_release(&src_);
    // DSC_GetRows allocates this Dataset for the caller: ds_release gives back what it holds, and
    // free gives back the structure.
    if (out_) {
      ds_release(out_);
      free(out_);
    }
    CacheTest::TearDown();
  }
  // Reads rows first .. first + n - 1 and checks them against the source.
  void read(int32_t first, int32_t n, int32_t want) {
    SCOPED_TRACE("read of " + std::to_string(n) + " from " + std::to_string(first));
    int32_t got = -1;
    // start_ and out_ are passed on from one read to the next. start_ names the first row of the
    // window held, not the first row delivered, and out_ is reused once it exists.
    ASSERT_EQ(DSC_GetRows(&dsc_, first, n, &start_, &out_, &got), 0);
    ASSERT_NE(out_, nullptr);
    ASSERT_EQ(got, want);
    ASSERT_EQ(out_->rows, want);
    ASSERT_EQ(out_->columns, src_.columns) << "the files' columns, also for no rows";
    for (int32_t i = 0; i < got; i++) expect_same_row(src_, first + i, *out_, i);
  }
  Dataset src_{};
  Dataset *out_ = nullptr;
  int32_t start_ = -1;
};

TEST_F(CacheRowsTest, RowsDecodedIntoTheCallersDatasetAreTheRowsWritten) {
  spill(60, 10);
  // Forward by 3 across window ends, then the last rows, then past them.
  for (int32_t f = 0; f < 57; f += 3) read(f, 3, 3);
  // 57 + 5 passes the end at 60, so three rows come back. Starting at 60 itself is a successful
  // read of no rows.
  read(57, 5, 3);
  read(60, 5, 0);
  // Backwards, windows ending with the rows asked for.
  for (int32_t f = 50; f >= 0; f -= 4) read(f, 4, 4);
  // Jumps, and a request larger than the window (which grows for it).
  for (int32_t f : {41, 7, 33, 0, 59}) read(f, 1, 1);
  // The request of 25 rows exceeds the window of 10, which has to become at least twice the
  // request.
  read(5, 25, 25);
  EXPECT_GE(dsc_.window, 50u);
  // The caller's Dataset is replaced in place.
  Dataset *same = out_;
  read(12, 2, 2);
  EXPECT_EQ(out_, same);
}

TEST_F(CacheRowsTest, HeldRowsAreNotReadAgainAndMissingBytesAreAnError) {
  spill(60, 10);
  read(20, 2, 2);
  const int32_t held = start_;
  EXPECT_EQ(held, 20 - DSC_JUMP_ROWS / 2) << "a jump reads the rows around it";
  // With the data file emptied the rows held still serve a read ...
  ASSERT_EQ(ftruncate(fileno(dsc_.data), 0), 0);
  read(held, 4, 4);
  EXPECT_EQ(start_, held);
  // ... and rows that must be read fail cleanly: no Dataset is made.
  Dataset *kept = out_;
  // Put aside so that the failing call has no Dataset to reuse, and a null pointer afterwards
  // shows that none was made. It is put back at the end for TearDown to free.
  out_ = nullptr;
  int32_t got = -1;
  EXPECT_EQ(DSC_GetRows(&dsc_, 50, 3, &start_, &out_, &got), 15);
  EXPECT_EQ(out_, nullptr);
  EXPECT_EQ(got, 0);
  // A failed read also gives up the window that was held, so a later call cannot take stale rows
  // for valid ones.
  EXPECT_EQ(start_, -1);
  out_ = kept;
}

TEST_F(CacheRowsTest, CorruptIndexOrRowsAreRefusedNeverWrongRows) {
  struct Case {
    const char *what;
    int32_t row;    // the index entry changed (and those after it with `tail`)
    // With 8 columns row 0 starts at 8 + 8 * 8 = 72, so -20 puts its entry at 52, inside the
    // column headers. 1 << 20 is far more than the whole file.
    int64_t delta;  // added to it
    // Moving entries 45 to 59 together keeps their order intact. Row 40's own entry is untouched;
    // the read fails because of later entries that fall into the same window.
    bool tail;
    bool data;     // change the first unit of the row's data instead
    int32_t read;  // the row read
  } cases[] = {
      {"an entry before the one before it", 5, -400, false, false, 5},
      {"rows that end beyond the file", 45, 1 << 20, true, false, 40},
      {"the last row starting beyond the file", 59, 1 << 20, false, false, 59},
      {"an entry inside the column headers", 0, -20, false, false, 0},
      {"a row's indicator out of range", 5, 0, false, true, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DSC_Close(&dsc_);
    ds_release(&src_);
    spill(60, 10);
    int64_t at = 0;
    ASSERT_EQ(pread(fileno(dsc_.index), &at, 8, 8 * (off_t)c.row), 8);
    if (c.data) {
      const uint32_t bad = 0x12345678;
      // The entry read just before is where the row starts, and a row starts with the indicator of
      // its first column.
      ASSERT_EQ(pwrite(fileno(dsc_.data), &bad, 4, at), 4);
    }
    // Runs zero times for the data case, once for a single entry, and up to row 59 with tail.
    for (int32_t r = c.row; !c.data && r < (c.tail ? 60 : c.row + 1); r++) {
      ASSERT_EQ(pread(fileno(dsc_.index), &at, 8, 8 * (off_t)r), 8);
      at += c.delta;
      ASSERT_EQ(pwrite(fileno(dsc_.index), &at, 8, 8 * (off_t)r), 8);
    }
    // Forgets the window and the Dataset of the last case, so this read must go to the changed
    // files and can be seen to make nothing.
    start_ = -1;
    if (out_) {
      ds_release(out_);
      free(out_);
      out_ = nullptr;
    }
    int32_t got = -1;
    EXPECT_EQ(DSC_GetRows(&dsc_, c.read, 1, &start_, &out_, &got), 15);
    EXPECT_EQ(out_, nullptr);
  }
}

TEST_F(CacheRowsTest, BadArgumentsAndUnspilledCachesAreRefused) {
  int32_t got = 0, start = -1;
  Dataset *out = nullptr;
  EXPECT_EQ(DSC_GetRows(nullptr, 0, 1, &start, &out, &got), 15);
  EXPECT_EQ(DSC_GetRows(&dsc_, 0, 1, &start, &out, &got), 15) << "nothing spilled";
  // From here on the cache is a valid spilled one, so each refusal below is due to the single bad
  // argument of its call.
  spill(20, 10);
  EXPECT_EQ(DSC_GetRows(&dsc_, -1, 1, &start, &out, &got), 15);
  EXPECT_EQ(DSC_GetRows(&dsc_, 0, -1, &start, &out, &got), 15);
  EXPECT_EQ(DSC_GetRows(&dsc_, 0, 1, nullptr, &out, &got), 15);
  EXPECT_EQ(DSC_GetRows(&dsc_, 0, 1, &start, nullptr, &got), 15);
  EXPECT_EQ(out, nullptr);
}

// The static cursor's record over the same scripted agent.
class StaticTest : public CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    ASSERT_EQ(SS_Alloc(&ssd_), 0);
  }
  void TearDown() override {
    SS_Free(&ssd_);
    // SS_Free takes the address of the pointer and clears it.
    EXPECT_EQ(ssd_, nullptr);
    if (out_) {
      ds_release(out_);
      free(out_);
    }
    CacheTest::TearDown();
  }
  // Starts a result of n rows and checks that the count is reported in full, spilled or not. A
  // test that loads twice resets result_ first, as with fill().
  int load(int32_t n) {
    result_.total = n;
    int32_t count = -1;
    int rc = SS_GetRsltSet(ssd_, &ref_, 9, &count);
    EXPECT_EQ(count, n);
    return rc;
  }
  SSD *ssd_ = nullptr;
  Dataset *out_ = nullptr;
};

TEST_F(StaticTest, SequentialReadsEndWithAnEmptyDataset) {
  struct Case {
    int32_t rows, step;
    // Rows of each read up to the one that finds the end. A short read settles it at once, as 16 x
    // 300 + 190 = 4990 does. 30 rows in steps of 10 end with a full read, so a further, empty one
    // is needed.
    std::vector<int32_t> got;
  } cases[] = {
      {0, 5, {0}},                // empty result
      {30, 10, {10, 10, 10, 0}},  // exactly k x n rows
      {4990,
       300,
       {300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300,
        190}},                            // last read short, no file
      {12000, 5000, {5000, 5000, 2000}},  // spilled
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rows);
    result_ = FakeResult{};
    ASSERT_EQ(load(c.rows), 0);
    EXPECT_EQ(open_cache_files().size(), c.rows > 5000 ? 2u : 0u);
    int32_t r = 0;
    for (size_t i = 0; i < c.got.size(); i++) {
      // A first row of -1 means to read on from the record's own position; 0 or more asks for that
      // row.
      ASSERT_EQ(SS_GetRows(ssd_, -1, c.step, &out_), 0);
      ASSERT_EQ(out_->rows, c.got[i]) << "read " << i;
      EXPECT_EQ(out_->columns, 3) << "a short read keeps the result's columns";
      for (int32_t k = 0; k < out_->rows; k += 61) expect_row(out_, k, r + k);
      r += out_->rows;
    }
    // -2 is the position after the end. It differs from any row number, and the next sequential
    // read answers with an empty Dataset.
    EXPECT_EQ(ssd_->next_row, -2);
    ASSERT_EQ(SS_GetRows(ssd_, -1, c.step, &out_), 0);
    EXPECT_EQ(out_->rows, 0);
    EXPECT_EQ(out_->columns, 0) << "after the end the Dataset has no columns";
  }
}

TEST_F(StaticTest, PositionedReadsFromASpilledResult) {
  ASSERT_EQ(load(12000), 0);
  EXPECT_EQ(ssd_->window_start, -1) << "nothing resident after a spilling fill";
  ASSERT_EQ(SS_GetRows(ssd_, 7000, 10, &out_), 0);
  EXPECT_EQ(ssd_->window_start, 7000 - DSC_JUMP_ROWS / 2) << "a jump reads the rows around it";
  ASSERT_EQ(out_->rows, 10);
  for (int32_t i = 0; i < 10; i++) expect_row(out_, i, 7000 + i);
  EXPECT_EQ(ssd_->next_row, 7000) << "a positioned read leaves the position at its first row";
  ASSERT_EQ(SS_GetRows(ssd_, 11995, 10, &out_), 0);
  ASSERT_EQ(out_->rows, 5) << "only the rows up to the last";
  expect_row(out_, 4, 11999);
  // Backwards through the whole result, windows read as needed.
  for (int32_t f = 11990; f >= 0; f -= 1000) {
    // Twelve reads, from row 11990 down to row 990, each far enough from the last to need rows
    // that a jump did not bring in.
    ASSERT_EQ(SS_GetRows(ssd_, f, 10, &out_), 0);
    expect_row(out_, 0, f);
    expect_row(out_, 9, f + 9);
  }
  SS_Close(ssd_);
  EXPECT_EQ(open_cache_files().size(), 0u) << "closing deletes the cache files";
  // The record itself outlives the close, with its position back at the first row; TearDown frees
  // it.
  EXPECT_EQ(ssd_->next_row, 0);
}

TEST_F(StaticTest, ReadsIntoTheCallersDatasetCopyLongValues) {
  ASSERT_EQ(load(50), 0);
  ASSERT_EQ(SS_GetRows(ssd_, 10, 3, &out_), 0);
  DsLongCell mine = ds_long_get(ds_cell(&out_->column[2], 0));
  // With 50 rows everything is resident from row 0, so row 10 of the result is also row 10 of the
  // held rows. Its text has 10 characters, so there are bytes to compare.
  DsLongCell kept = ds_long_get(ds_cell(&ssd_->rows->column[2], 10));
  EXPECT_NE(mine.value, kept.value) << "the resident rows keep their own long values";
  ASSERT_EQ(mine.length, kept.length);
  EXPECT_EQ(memcmp(mine.value, kept.value, (size_t)mine.length), 0);
  // The next read replaces the contents behind this pointer, so mine.value must not be used after
  // it.
  Dataset *same = out_;
  ASSERT_EQ(SS_GetRows(ssd_, 20, 2, &out_), 0);
  EXPECT_EQ(out_, same) << "an existing Dataset is replaced in place";
  expect_row(out_, 1, 21);
}

TEST(StaticRecord, NullArgumentsAreRefused) {
  EXPECT_EQ(SS_Alloc(nullptr), 15);
  Dataset *out = nullptr;
  EXPECT_EQ(SS_GetRows(nullptr, 0, 1, &out), 15);
  SSD *none = nullptr;
  // Freeing a record that was never allocated and closing a null one must simply return.
  SS_Free(&none);
  SS_Close(nullptr);
  kortest::ScriptedAgent agent;
  DRV_OpTableRef ref = agent.Ref(2);
  EXPECT_EQ(DSC_Fill(nullptr, &ref, 1, nullptr, nullptr), 15);
  // The null cache is refused before any call reaches the agent.
  EXPECT_TRUE(agent.Calls().empty());
}

}  // namespace
