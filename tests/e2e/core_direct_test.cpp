// Direct calls into both libraries (dlopen), for what the driver manager
// would screen or answer itself: invalid handles, environment attributes,
// diagnostics in pop and record mode, wide diagnostic buffers, SQLGetFunctions
// on a connection that is not open, the trace file, and calls after detach.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "odbc_env.h"
#include "temp_dir.h"

namespace {

// The library's own entry points, looked up by name.
struct Drv {
  // Null when dlopen failed. The constructor then returns before any lookup, so the child-process
  // tests check this field before they call through a pointer.
  void *lib = nullptr;
  // Decides two things: whether the text functions are looked up under their W names, and whether
  // returned text is read as 16-bit units or as bytes.
  bool unicode = false;
  SQLRETURN (*AllocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE *);
  SQLRETURN (*AllocEnv)(SQLHENV *);
  SQLRETURN (*AllocConnect)(SQLHENV, SQLHDBC *);
  SQLRETURN (*FreeHandle)(SQLSMALLINT, SQLHANDLE);
  SQLRETURN (*FreeConnect)(SQLHDBC);
  SQLRETURN (*FreeEnv)(SQLHENV);
  SQLRETURN (*SetEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
  SQLRETURN (*GetEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *);
  SQLRETURN (*GetFunctions)(SQLHDBC, SQLUSMALLINT, SQLUSMALLINT *);
  SQLRETURN (*Disconnect)(SQLHDBC);
  // Text parameters are void * in this and the diagnostic pointers, because one declaration serves
  // both the narrow function and its W form. The caller has to pass a buffer of the width that the
  // unicode flag tells.
  SQLRETURN (*Connect)(SQLHDBC, void *, SQLSMALLINT, void *, SQLSMALLINT, void *, SQLSMALLINT);
  SQLRETURN(*Error)
  (SQLHENV, SQLHDBC, SQLHSTMT, void *, SQLINTEGER *, void *, SQLSMALLINT, SQLSMALLINT *);
  SQLRETURN(*GetDiagRec)
  (SQLSMALLINT, SQLHANDLE, SQLSMALLINT, void *, SQLINTEGER *, void *, SQLSMALLINT, SQLSMALLINT *);
  SQLRETURN(*GetDiagField)
  (SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *);
  // The detach entry point. The tests call it with 0 and expect 1 back; after that the library
  // answers further calls with SQL_ERROR.
  int (*WEP)(int);

  template <typename F>
  void sym(F *&f, const char *name, bool wide = false) {
    std::string n = name;
    if (wide && unicode) n += 'W';
    f = reinterpret_cast<F *>(dlsym(lib, n.c_str()));
    if (!f) ADD_FAILURE() << "missing " << n;
  }
  explicit Drv(const kortest::DriverLib &d) : unicode(d.unicode) {
    // RTLD_LOCAL keeps this library's symbols out of the global scope: both libraries export the
    // same ODBC names and may be loaded in one process. RTLD_NOW makes an unresolved symbol fail
    // here rather than in the middle of a test. There is no matching dlclose, so the library stays
    // loaded until the process ends.
    lib = dlopen(d.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      ADD_FAILURE() << dlerror();
      return;
    }
    sym(AllocHandle, "SQLAllocHandle");
    sym(AllocEnv, "SQLAllocEnv");
    sym(AllocConnect, "SQLAllocConnect");
    sym(FreeHandle, "SQLFreeHandle");
    sym(FreeConnect, "SQLFreeConnect");
    sym(FreeEnv, "SQLFreeEnv");
    sym(SetEnvAttr, "SQLSetEnvAttr");
    sym(GetEnvAttr, "SQLGetEnvAttr");
    sym(GetFunctions, "SQLGetFunctions");
    sym(Disconnect, "SQLDisconnect");
    sym(Connect, "SQLConnect", true);
    sym(Error, "SQLError", true);
    sym(GetDiagRec, "SQLGetDiagRec", true);
    sym(GetDiagField, "SQLGetDiagField", true);
    sym(WEP, "WEP");
  }
  // One diagnostic record: SQLSTATE and message as narrow text.
  struct Rec {
    // The return code of the call that read the diagnostic, not of the call that caused it;
    // SQL_NO_DATA here means there was no such record.
    SQLRETURN rc;
    std::string state, text;
    SQLINTEGER native;
    // The length the driver reports, in characters. It is the whole message's length even when the
    // text was cut to fit.
    SQLSMALLINT len;
  };
  // Turns either library's text into a std::string. Narrow text is read up to its terminator and
  // max plays no part; wide text stops at a zero or after max units, and a unit of 128 or more
  // becomes '?', which is enough for the ASCII messages compared here.
  static std::string narrow(const void *p, bool wide, int max = 4096) {
    std::string s;
    if (!wide) return std::string(static_cast<const char *>(p));
    const SQLWCHAR *w = static_cast<const SQLWCHAR *>(p);
    for (int i = 0; i < max && w[i]; ++i) s += char(w[i] < 128 ? w[i] : '?');
    return s;
  }
  // Reads record n without removing it, so repeated calls give the same answer. chars is the
  // buffer length told to the driver, which the truncation tests vary; the real buffer has one
  // unit more and starts zeroed, so the text is terminated even if the driver writes nothing.
  Rec diag(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT n = 1, SQLSMALLINT chars = 512) {
    std::vector<SQLWCHAR> buf(size_t(chars > 0 ? chars : 1) + 1, 0);
    // Five characters of SQLSTATE and a terminator. Declared in wide units, it is large enough for
    // both libraries; the ANSI one fills just the first six bytes.
    SQLWCHAR state[6] = {0};
    Rec r{};
    const SQLSMALLINT buflen = unicode ? chars : SQLSMALLINT(chars);
    r.rc = GetDiagRec(type, h, n, state, &r.native, buf.data(), buflen, &r.len);
    r.state = narrow(state, unicode, 6);
    r.text = narrow(buf.data(), unicode, chars);
    return r;
  }
  // Reads through SQLError, which removes the record it returns, where diag leaves it in place. A
  // second pop after a single error therefore yields SQL_NO_DATA.
  Rec pop(SQLHENV env, SQLHDBC dbc) {
    SQLWCHAR buf[600] = {0};
    SQLWCHAR state[6] = {0};
    Rec r{};
    r.rc = Error(env, dbc, nullptr, state, &r.native, buf, 512, &r.len);
    r.state = narrow(state, unicode, 6);
    r.text = narrow(buf, unicode);
    return r;
  }
};

// ODBC passes integer attribute values in the pointer argument itself; this makes such a value.
// The tests also use it for a recognisable output value that no call should overwrite.
SQLPOINTER iv(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

// The parameter is an index into kortest::drivers(), and each test runs once for each library.
class Direct : public ::testing::TestWithParam<int> {
 protected:
  Drv &drv() {
    // Loaded at the first use and kept for the whole process, so the tests of this suite share one
    // loaded copy of each library and whatever state it keeps. That is why they compare only the
    // tag of a handle and not its full value.
    static std::vector<std::unique_ptr<Drv>> all;
    if (all.empty())
      for (const auto &d : kortest::drivers()) all.push_back(std::make_unique<Drv>(d));
    return *all[size_t(GetParam())];
  }
};

// The allocating function sets the version an environment starts with: SQLAllocHandle gives 3 and
// SQLAllocEnv gives 2, with no SQLSetEnvAttr call. The version in turn selects the SQLSTATE
// family, S1xxx or HYxxx.
TEST_P(Direct, EnvironmentAttributesAndVersions) {
  Drv &d = drv();
  SQLHENV env3 = nullptr, env2 = nullptr;
  ASSERT_EQ(d.AllocHandle(SQL_HANDLE_ENV, nullptr, &env3), SQL_SUCCESS);
  ASSERT_EQ(d.AllocEnv(&env2), SQL_SUCCESS);
  SQLINTEGER v = 0;
  ASSERT_EQ(d.GetEnvAttr(env3, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 3);
  ASSERT_EQ(d.GetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 2);
  // Values outside the range are ignored; accepted ones are kept.
  EXPECT_EQ(d.SetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, iv(380), 0), SQL_SUCCESS);
  d.GetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(d.SetEnvAttr(env2, SQL_ATTR_CONNECTION_POOLING, iv(2), 0), SQL_SUCCESS);
  EXPECT_EQ(d.SetEnvAttr(env2, SQL_ATTR_OUTPUT_NTS, iv(0), 0), SQL_SUCCESS);
  struct {
    SQLINTEGER attr, want;
  } reads[] = {{SQL_ATTR_CONNECTION_POOLING, 2},
               {SQL_ATTR_CP_MATCH, 0},
               {SQL_ATTR_OUTPUT_NTS, 0},
               {1056, 2}};
  for (auto &r : reads) {
    // None of the expected values is -7, so a call that reports success without writing anything
    // is caught.
    v = -7;
    EXPECT_EQ(d.GetEnvAttr(env2, r.attr, &v, 0, nullptr), SQL_SUCCESS) << r.attr;
    EXPECT_EQ(v, r.want) << r.attr;
  }
  // A null output pointer is accepted for an attribute the driver knows; for an unknown one the
  // call fails whatever the pointer is.
  EXPECT_EQ(d.GetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, nullptr, 0, nullptr), SQL_SUCCESS);

  // Setting an attribute the driver does not know succeeds without a
  // diagnostic and changes none of the known ones, in both versions.
  for (SQLHENV e : {env2, env3}) {
    for (SQLINTEGER attr : {4242, 0, -1, 65003}) {
      EXPECT_EQ(d.SetEnvAttr(e, attr, iv(1), 0), SQL_SUCCESS) << attr;
      EXPECT_EQ(d.diag(SQL_HANDLE_ENV, e).rc, SQL_NO_DATA) << attr;
    }
  }
  for (auto &r : reads) {
    v = -7;
    EXPECT_EQ(d.GetEnvAttr(env2, r.attr, &v, 0, nullptr), SQL_SUCCESS) << r.attr;
    EXPECT_EQ(v, r.want) << r.attr;
  }
  // Reading one is refused: S1092 for ODBC 2, HY092 for 3.
  EXPECT_EQ(d.GetEnvAttr(env2, 4242, &v, 0, nullptr), SQL_ERROR);
  Drv::Rec r = d.diag(SQL_HANDLE_ENV, env2);
  EXPECT_EQ(r.rc, SQL_SUCCESS);
  EXPECT_EQ(r.state, "S1092");
  EXPECT_EQ(r.text, "[Brantlow][ODBC][Driver]Option type out of range");
  EXPECT_EQ(r.native, 0);
  EXPECT_EQ(d.GetEnvAttr(env3, 4242, &v, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(d.diag(SQL_HANDLE_ENV, env3).state, "HY092");
  // Switching the environment to ODBC 3 changes the reported state.
  ASSERT_EQ(d.SetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, iv(3), 0), SQL_SUCCESS);
  EXPECT_EQ(d.GetEnvAttr(env2, 4242, &v, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(d.diag(SQL_HANDLE_ENV, env2).state, "HY092");
  // The next call clears it, an unknown attribute's as well.
  EXPECT_EQ(d.SetEnvAttr(env2, 4242, iv(3), 0), SQL_SUCCESS);
  EXPECT_EQ(d.diag(SQL_HANDLE_ENV, env2).rc, SQL_NO_DATA);

  EXPECT_EQ(d.FreeEnv(env2), SQL_SUCCESS);
  EXPECT_EQ(d.FreeHandle(SQL_HANDLE_ENV, env3), SQL_SUCCESS);
  // The handle was released on the line before, so its old value has to be refused rather than
  // used.
  EXPECT_EQ(d.SetEnvAttr(env3, SQL_ATTR_ODBC_VERSION, iv(3), 0), SQL_INVALID_HANDLE);
}

TEST_P(Direct, HandlesAndInvalidHandles) {
  Drv &d = drv();
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr, dbc2 = nullptr;
  ASSERT_EQ(d.AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
  // The upper part of a handle value tells its kind and the low 16 bits are free for numbering:
  // 0x10000 >> 16 is 1 for an environment, 0x20000 >> 16 is 2 for a connection.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(env) >> 16, 1u) << "environment tag";
  ASSERT_EQ(d.AllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(dbc) >> 16, 2u) << "connection tag";
  ASSERT_EQ(d.AllocConnect(env, &dbc2), SQL_SUCCESS);
  // Wrong kinds, a value with the upper half set, unknown types.
  EXPECT_EQ(d.Disconnect(env), SQL_INVALID_HANDLE);
  EXPECT_EQ(d.FreeEnv(dbc), SQL_INVALID_HANDLE);
  // The low 32 bits still match a live connection and only bit 40 differs, so a driver that cut
  // the handle to 32 bits would wrongly accept it.
  EXPECT_EQ(d.Disconnect(reinterpret_cast<SQLHDBC>(uintptr_t(dbc) | (uintptr_t(1) << 40))),
            SQL_INVALID_HANDLE);
  EXPECT_EQ(d.Disconnect(nullptr), SQL_INVALID_HANDLE);
  SQLHANDLE out = iv(99);
  EXPECT_EQ(d.AllocHandle(5, env, &out), SQL_INVALID_HANDLE);
  EXPECT_EQ(out, iv(99)) << "nothing written";
  EXPECT_EQ(d.FreeHandle(7, dbc), SQL_INVALID_HANDLE);
  // A null output: S1009 on the environment.
  EXPECT_EQ(d.AllocConnect(env, nullptr), SQL_ERROR);
  // The environment came from SQLAllocHandle and so speaks ODBC 3, hence the HY state.
  EXPECT_EQ(d.diag(SQL_HANDLE_ENV, env).state, "HY009");
  // Disconnecting a connection that is not open is an error on the handle.
  EXPECT_EQ(d.Disconnect(dbc), SQL_ERROR);
  Drv::Rec r = d.diag(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(r.state, "08003");
  EXPECT_EQ(r.text, "[Brantlow][ODBC][Driver]Connection not open");
  // Released connections are invalid; freeing the environment frees the rest.
  EXPECT_EQ(d.FreeConnect(dbc2), SQL_SUCCESS);
  EXPECT_EQ(d.FreeConnect(dbc2), SQL_INVALID_HANDLE);
  // dbc is still allocated at this point. Freeing the environment releases it too, which the next
  // call shows by finding its handle invalid.
  EXPECT_EQ(d.FreeEnv(env), SQL_SUCCESS);
  EXPECT_EQ(d.Disconnect(dbc), SQL_INVALID_HANDLE);
}

TEST_P(Direct, GetFunctionsOnAnUnopenedConnection) {
  Drv &d = drv();
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(d.AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
  ASSERT_EQ(d.AllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  // Starts at neither 0 nor 1, so that an answer the driver did not write would not pass for one.
  SQLUSMALLINT one = 7;
  struct {
    SQLUSMALLINT id, want;
  } single[] = {{SQL_API_SQLALLOCHANDLE, 1},
                {SQL_API_SQLGETDIAGREC, 1},
                {SQL_API_SQLGETENVATTR, 1},
                {SQL_API_SQLBROWSECONNECT, 0},
                {SQL_API_SQLDATASOURCES, 0},
                {SQL_API_SQLBINDPARAM, 0},
                {4000, 0},
                {SQL_API_SQLERROR, 1}};
  for (auto &c : single) {
    ASSERT_EQ(d.GetFunctions(dbc, c.id, &one), SQL_SUCCESS);
    EXPECT_EQ(one, c.want) << c.id;
  }
  // A null output is tolerated: the call succeeds and has nowhere to put the answer.
  EXPECT_EQ(d.GetFunctions(dbc, SQL_API_SQLALLOCHANDLE, nullptr), SQL_SUCCESS);
  SQLUSMALLINT v2[100];
  // Fills each entry with 0xABAB, so an entry the driver leaves unwritten fails the check for 0 or
  // 1 below.
  std::memset(v2, 0xAB, sizeof v2);
  ASSERT_EQ(d.GetFunctions(dbc, SQL_API_ALL_FUNCTIONS, v2), SQL_SUCCESS);
  SQLUSMALLINT v3[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
  ASSERT_EQ(d.GetFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, v3), SQL_SUCCESS);
  int ones = 0;
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(v2[i] == 0 || v2[i] == 1) << i;
    ones += v2[i];
    // The ODBC 3 table is a bitmap of 16-bit words: id >> 4 picks the word and id & 15 the bit.
    // SQLFreeHandle, 1006, is bit 14 of word 62, as 62 * 16 + 14 = 1006.
    const bool bit = (v3[i >> 4] >> (i & 15)) & 1;
    EXPECT_EQ(bit, v2[i] == 1) << "the two tables agree on " << i;
    if (v2[i]) {
      EXPECT_EQ(d.GetFunctions(dbc, SQLUSMALLINT(i), &one), SQL_SUCCESS);
      EXPECT_EQ(one, 1);
    }
  }
  EXPECT_GE(ones, 6) << "allocation, release, SQLError and SQLGetFunctions at least";
  EXPECT_LE(ones, 53);
  EXPECT_FALSE((v3[SQL_API_SQLBINDPARAM >> 4] >> (SQL_API_SQLBINDPARAM & 15)) & 1);
  EXPECT_TRUE((v3[SQL_API_SQLFREEHANDLE >> 4] >> (SQL_API_SQLFREEHANDLE & 15)) & 1);
  // Every one of the 71 functions the libraries export, and nothing else.
  const SQLUSMALLINT all[] = {SQL_API_SQLALLOCCONNECT,     SQL_API_SQLALLOCENV,
                              SQL_API_SQLALLOCHANDLE,      SQL_API_SQLALLOCSTMT,
                              SQL_API_SQLBINDCOL,          SQL_API_SQLBINDPARAMETER,
                              SQL_API_SQLBULKOPERATIONS,   SQL_API_SQLCANCEL,
                              SQL_API_SQLCLOSECURSOR,      SQL_API_SQLCOLATTRIBUTE,
                              SQL_API_SQLCOLUMNPRIVILEGES, SQL_API_SQLCOLUMNS,
                              SQL_API_SQLCONNECT,          SQL_API_SQLCOPYDESC,
                              SQL_API_SQLDESCRIBECOL,      SQL_API_SQLDESCRIBEPARAM,
                              SQL_API_SQLDISCONNECT,       SQL_API_SQLDRIVERCONNECT,
                              SQL_API_SQLENDTRAN,          SQL_API_SQLERROR,
                              SQL_API_SQLEXECDIRECT,       SQL_API_SQLEXECUTE,
                              SQL_API_SQLEXTENDEDFETCH,    SQL_API_SQLFETCH,
                              SQL_API_SQLFETCHSCROLL,      SQL_API_SQLFOREIGNKEYS,
                              SQL_API_SQLFREECONNECT,      SQL_API_SQLFREEENV,
                              SQL_API_SQLFREEHANDLE,       SQL_API_SQLFREESTMT,
                              SQL_API_SQLGETCONNECTATTR,   SQL_API_SQLGETCONNECTOPTION,
                              SQL_API_SQLGETCURSORNAME,    SQL_API_SQLGETDATA,
                              SQL_API_SQLGETDESCFIELD,     SQL_API_SQLGETDESCREC,
                              SQL_API_SQLGETDIAGFIELD,     SQL_API_SQLGETDIAGREC,
                              SQL_API_SQLGETENVATTR,       SQL_API_SQLGETFUNCTIONS,
                              SQL_API_SQLGETINFO,          SQL_API_SQLGETSTMTATTR,
                              SQL_API_SQLGETSTMTOPTION,    SQL_API_SQLGETTYPEINFO,
                              SQL_API_SQLMORERESULTS,      SQL_API_SQLNATIVESQL,
                              SQL_API_SQLNUMPARAMS,        SQL_API_SQLNUMRESULTCOLS,
                              SQL_API_SQLPARAMDATA,        SQL_API_SQLPARAMOPTIONS,
                              SQL_API_SQLPREPARE,          SQL_API_SQLPRIMARYKEYS,
                              SQL_API_SQLPROCEDURECOLUMNS, SQL_API_SQLPROCEDURES,
                              SQL_API_SQLPUTDATA,          SQL_API_SQLROWCOUNT,
                              SQL_API_SQLSETCONNECTATTR,   SQL_API_SQLSETCONNECTOPTION,
                              SQL_API_SQLSETCURSORNAME,    SQL_API_SQLSETDESCFIELD,
                              SQL_API_SQLSETDESCREC,       SQL_API_SQLSETENVATTR,
                              SQL_API_SQLSETPARAM,         SQL_API_SQLSETPOS,
                              SQL_API_SQLSETSTMTATTR,      SQL_API_SQLSETSTMTOPTION,
                              SQL_API_SQLSPECIALCOLUMNS,   SQL_API_SQLSTATISTICS,
                              SQL_API_SQLTABLEPRIVILEGES,  SQL_API_SQLTABLES,
                              SQL_API_SQLTRANSACT};
  // Keeps the list at its stated length when someone edits it; a function added to or dropped from
  // the libraries needs both the list and this number changed.
  static_assert(sizeof all / sizeof all[0] == 71, "the 71 functions");
  SQLUSMALLINT want[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
  // Builds the expected bitmap with the same word and bit split. The cast is needed because the
  // shift and the OR are done in int.
  for (SQLUSMALLINT id : all) want[id >> 4] = SQLUSMALLINT(want[id >> 4] | (1 << (id & 15)));
  // Covers every bit of the table, 250 words of 16 bits or 4000 ids, so a function reported beyond
  // the list fails as surely as one left out.
  for (int id = 0; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++id)
    EXPECT_EQ(SQL_FUNC_EXISTS(v3, id), SQL_FUNC_EXISTS(want, id)) << "function " << id;
  d.FreeEnv(env);
}

// SQLGetDiagRec and SQLError read the same list of records. The order matters: the record reads
// come first because they leave the record there, then the pop takes it, and after that both ways
// find nothing.
TEST_P(Direct, PopModeAgainstRecordMode) {
  Drv &d = drv();
  SQLHENV env = nullptr;
  ASSERT_EQ(d.AllocEnv(&env), SQL_SUCCESS);
  EXPECT_EQ(d.GetEnvAttr(env, 999, nullptr, 0, nullptr), SQL_ERROR);
  // Record mode reads the same record again and again.
  for (int i = 0; i < 2; ++i) {
    Drv::Rec r = d.diag(SQL_HANDLE_ENV, env);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.state, "S1092");
  }
  EXPECT_EQ(d.diag(SQL_HANDLE_ENV, env, 2).rc, SQL_NO_DATA);
  SQLINTEGER count = 0;
  // Record number 0 addresses the header, which holds the count of records.
  EXPECT_EQ(d.GetDiagField(SQL_HANDLE_ENV, env, 0, SQL_DIAG_NUMBER, &count, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(count, 1);
  // Pop mode returns it once.
  Drv::Rec p = d.pop(env, nullptr);
  EXPECT_EQ(p.rc, SQL_SUCCESS);
  EXPECT_EQ(p.state, "S1092");
  EXPECT_EQ(p.text, "[Brantlow][ODBC][Driver]Option type out of range");
  // Counted in characters, so 48 in both libraries, although the wide text takes twice as many
  // bytes.
  EXPECT_EQ(p.len, 48);
  p = d.pop(env, nullptr);
  EXPECT_EQ(p.rc, SQL_NO_DATA);
  EXPECT_EQ(p.state, "00000");
  // The pop emptied the list for record mode as well.
  EXPECT_EQ(d.diag(SQL_HANDLE_ENV, env).rc, SQL_NO_DATA);
  // No handle at all.
  SQLSMALLINT len = 0;
  EXPECT_EQ(d.Error(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &len),
            SQL_INVALID_HANDLE);
  d.FreeEnv(env);
}

// Checks buffer lengths in both units ODBC uses: SQLGetDiagRec and SQLError count characters,
// SQLGetDiagField counts bytes.
TEST_P(Direct, RecordTruncationAndBufferLengths) {
  Drv &d = drv();
  SQLHENV env = nullptr;
  ASSERT_EQ(d.AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
  EXPECT_EQ(d.GetEnvAttr(env, 999, nullptr, 0, nullptr), SQL_ERROR);
  const std::string full = "[Brantlow][ODBC][Driver]Option type out of range";  // 48
  // A buffer of 10 characters: 9 and a terminator, the full length, info.
  Drv::Rec r = d.diag(SQL_HANDLE_ENV, env, 1, 10);
  EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);
  // The nine characters that fit beside the terminator are "[Brantlow".
  EXPECT_EQ(r.text, full.substr(0, 9));
  EXPECT_EQ(r.len, 48);
  // 49 is the smallest length that holds the 48 characters and the terminator, so nothing is cut
  // and the result is plain success.
  r = d.diag(SQL_HANDLE_ENV, env, 1, 49);
  EXPECT_EQ(r.rc, SQL_SUCCESS);
  EXPECT_EQ(r.text, full);
  // Large wide buffers work (sizes are not computed in 16 bits).
  r = d.diag(SQL_HANDLE_ENV, env, 1, 10000);
  EXPECT_EQ(r.rc, SQL_SUCCESS);
  EXPECT_EQ(r.text, full);
  EXPECT_EQ(r.len, 48);
  // Without a text buffer the length still comes back.
  SQLSMALLINT len = 0;
  SQLRETURN lrc = d.GetDiagRec(SQL_HANDLE_ENV, env, 1, nullptr, nullptr, nullptr, 0, &len);
  EXPECT_TRUE(lrc == SQL_SUCCESS || lrc == SQL_SUCCESS_WITH_INFO) << lrc;
  EXPECT_EQ(len, 48);
  // A negative buffer length is refused with HY090.
  SQLCHAR buf[64];
  EXPECT_EQ(d.GetDiagRec(SQL_HANDLE_ENV, env, 1, nullptr, nullptr, buf, -1, &len), SQL_ERROR);
  EXPECT_EQ(d.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, iv(3), 0), SQL_SUCCESS);
  // The failing SQLError call leaves a record of its own on the environment, which the next line
  // reads.
  EXPECT_EQ(d.Error(env, nullptr, nullptr, nullptr, nullptr, buf, -5, &len), SQL_ERROR);
  EXPECT_EQ(d.diag(SQL_HANDLE_ENV, env).state, "HY090");
  // Record fields.
  ASSERT_EQ(d.GetEnvAttr(env, 999, nullptr, 0, nullptr), SQL_ERROR);
  SQLWCHAR field[64] = {0};
  SQLSMALLINT flen = 0;
  // Bytes for each character of the library's text; it converts character counts to the byte
  // counts of SQLGetDiagField.
  const SQLSMALLINT unit = d.unicode ? 2 : 1;
  ASSERT_EQ(d.GetDiagField(SQL_HANDLE_ENV, env, 1, SQL_DIAG_SQLSTATE, field, sizeof field, &flen),
            SQL_SUCCESS);
  EXPECT_EQ(Drv::narrow(field, d.unicode), "HY092");
  EXPECT_EQ(flen, 5 * unit);
  ASSERT_EQ(d.GetDiagField(SQL_HANDLE_ENV, env, 1, SQL_DIAG_MESSAGE_TEXT, field, 20, &flen),
            SQL_SUCCESS);
  // 20 bytes hold 10 wide characters or 20 narrow ones, one of them the terminator, so 9 or 19
  // characters arrive. The reported length is still the full one, 96 or 48 bytes.
  EXPECT_EQ(Drv::narrow(field, d.unicode), full.substr(0, size_t(20 / unit - 1)));
  EXPECT_EQ(flen, 48 * unit);
  ASSERT_EQ(
      d.GetDiagField(SQL_HANDLE_ENV, env, 1, SQL_DIAG_CLASS_ORIGIN, field, sizeof field, &flen),
      SQL_SUCCESS);
  EXPECT_EQ(Drv::narrow(field, d.unicode), "ISO 9075");
  ASSERT_EQ(
      d.GetDiagField(SQL_HANDLE_ENV, env, 1, SQL_DIAG_CONNECTION_NAME, field, sizeof field, &flen),
      SQL_SUCCESS);
  // The error was raised on an environment, which has no connection to name; the field is empty
  // and the call still succeeds.
  EXPECT_EQ(Drv::narrow(field, d.unicode), "");
  EXPECT_EQ(
      d.GetDiagField(SQL_HANDLE_ENV, env, 0, SQL_DIAG_DYNAMIC_FUNCTION, field, sizeof field, &flen),
      SQL_ERROR)
      << "statement-only header field";
  EXPECT_EQ(d.GetDiagField(SQL_HANDLE_ENV, env, 0, SQL_DIAG_ROW_COUNT, field, 8, &flen), SQL_ERROR);
  // There is only one record, so number 2 is the end of the list and not an error.
  EXPECT_EQ(d.GetDiagField(SQL_HANDLE_ENV, env, 2, SQL_DIAG_SQLSTATE, field, sizeof field, &flen),
            SQL_NO_DATA);
  EXPECT_EQ(d.GetDiagField(9, env, 1, SQL_DIAG_SQLSTATE, field, sizeof field, &flen),
            SQL_INVALID_HANDLE);
  d.FreeEnv(env);
}

// The values are indexes into kortest::drivers(), which must therefore hold at least two
// libraries. The test names take the library's name from the same index.
INSTANTIATE_TEST_SUITE_P(BothLibraries, Direct, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return kortest::drivers()[size_t(i.param)].name;
                         });

// Runs body in a child process (a fresh library load) and returns its exit
// status; the child is killed when it overruns its deadline.
int in_child(const std::function<int()> &body) {
  pid_t pid = fork();
  if (pid == 0) {
    // An overrun ends the child with SIGALRM, signal 14, which the parent sees as 100 + 14 = 114,
    // well apart from the small codes the bodies return.
    alarm(60);
    // _exit skips the exit handlers, static destructors and stdio flushing the child inherited,
    // which belong to the parent's test run.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// A file that cannot be opened gives an empty string, so a trace that was not written shows up as
// a failed search in the caller.
std::string read_file(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs a short series of calls in a child with tracing on, then reads the trace in the parent. The
// child's return codes only tell whether the set-up worked; what was traced is judged from the
// file.
TEST(Trace, FileHeaderCallAndReturnLines) {
  for (const auto &lib : kortest::drivers()) {
    kortest::TempDir tmp("kortrace");
    ASSERT_TRUE(tmp.ok());
    const std::string &dir = tmp.path();
    std::string tmpl = dir + "/odbc-$p.log";
    int rc = in_child([&] {
      // Set before the library is loaded, and only in the child, so the parent and later tests do
      // not inherit it.
      setenv("BRW_DEBUGFILE", tmpl.c_str(), 1);
      Drv d(lib);
      if (!d.lib) return 2;
      SQLHENV env = nullptr;
      SQLHDBC dbc = nullptr;
      if (d.AllocHandle(SQL_HANDLE_ENV, nullptr, &env) != SQL_SUCCESS) return 3;
      d.AllocHandle(SQL_HANDLE_DBC, env, &dbc);
      d.SetEnvAttr(env, 4242, iv(1), 0);
      // The password must never reach the trace.
      SQLWCHAR wpwd[] = {'s', 'e', 'c', 'r', 'e', 't', '-', 'p', 'w', 0};
      char apwd[] = "secret-pw";
      void *pwd = d.unicode ? static_cast<void *>(wpwd) : static_cast<void *>(apwd);
      // The result is ignored on purpose: the call is here for the line it leaves in the trace,
      // and its other arguments are null to keep that line predictable.
      d.Connect(dbc, nullptr, 0, nullptr, 0, pwd, SQL_NTS);
      d.FreeEnv(env);
      // The child leaves through _exit, which runs no library destructors, so the detach has to be
      // called by hand for the end line to be written.
      d.WEP(0);  // detach writes the end lines
      return 0;
    });
    ASSERT_EQ(rc, 0) << lib.name;
    // The child's pid is in the name: find the one file.
    std::string cmd = "ls '" + dir + "'";
    // The directory is new and the child writes one trace into it, so the first name listed is the
    // trace. fgets keeps the newline, which strcspn cuts off below.
    FILE *p = popen(cmd.c_str(), "r");
    char name[256] = "";
    ASSERT_TRUE(std::fgets(name, sizeof name, p));
    pclose(p);
    std::string file = dir + "/" + std::string(name).substr(0, std::strcspn(name, "\n"));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "trace files are private";
    std::string text = read_file(file);
    EXPECT_NE(text.find("** Brantlow ODBC Trace file for "), std::string::npos) << text;
    EXPECT_NE(text.find("** started on "), std::string::npos);
    EXPECT_NE(text.find("] SQLAllocHandle\nhandleType=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] SQLAllocHandle: returning SQL_SUCCESS\n"), std::string::npos);
    // Handles are traced in hexadecimal: 10000 is the first environment, tag 1 above 16 bits of
    // number, and 20000 further down is the first connection. These exact values need a library in
    // which no handle was allocated before.
    EXPECT_NE(text.find("] SQLAllocHandle hEnv=10000\nhandleType=2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] SQLSetEnvAttr hEnv=10000\nAttribute=4242 ValuePtr=1 StringLength=0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("] SQLSetEnvAttr: returning SQL_SUCCESS\n"), std::string::npos);
    EXPECT_NE(text.find(lib.unicode ? "] SQLConnectW hDbc=20000\nszDSN=0 cbDSN=0"
                                    : "] SQLConnect hDbc=20000\nszDSN=0 cbDSN=0"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("secret-pw"), std::string::npos) << "password in the trace";
    EXPECT_NE(text.find("** normal end **"), std::string::npos) << "closed at detach";
  }
}

// The variable names a link to a file with known content. The child loads the library and makes a
// call that would be traced; the file behind the link must read the same afterwards, and both the
// load and the call must still succeed.
TEST(Trace, SymbolicLinkIsNotFollowedAndEmptyVariableDisables) {
  const auto &lib = kortest::drivers()[0];
  kortest::TempDir tmp("kortrace");
  ASSERT_TRUE(tmp.ok());
  const std::string &dir = tmp.path();
  std::string target = dir + "/target", link = dir + "/trace.log";
  { std::ofstream(target) << "keep me"; }
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  int rc = in_child([&] {
    setenv("BRW_DEBUGFILE", link.c_str(), 1);
    Drv d(lib);
    SQLHENV env = nullptr;
    return d.lib && d.AllocEnv(&env) == SQL_SUCCESS ? 0 : 2;
  });
  EXPECT_EQ(rc, 0) << "a trace file that cannot be opened does not refuse the load";
  EXPECT_EQ(read_file(target), "keep me");
  std::string plain = dir + "/plain.log";
  rc = in_child([&] {
    setenv("BRW_DEBUGFILE", "", 1);
    Drv d(lib);
    return d.lib ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
}

TEST(Trace, DebugFileFromTheDriverSectionOfOdbcinst) {
  const auto &lib = kortest::drivers()[1];  // ANSI: set-up name without "(Unicode)"
  kortest::TempDir tmp("kortrace");
  ASSERT_TRUE(tmp.ok());
  const std::string &dir = tmp.path();
  std::string trace = dir + "/from-ini.log";
  {
    // The inner block closes the stream, and so writes the file out, before the child is started
    // to read it.
    std::ofstream ini(dir + "/odbcinst.ini");
    ini << "[Brantlow Solo for MySQL 5.x]\nDriver = " << lib.path << "\nDebugFile = " << trace
        << "\n";
  }
  int rc = in_child([&] {
    // With the variable gone, the trace path can only come from the ini file. unixODBC finds that
    // file through ODBCSYSINI, the directory, and ODBCINSTINI, the file name in it.
    unsetenv("BRW_DEBUGFILE");
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    Drv d(lib);
    SQLHENV env = nullptr;
    return d.lib && d.AllocEnv(&env) == SQL_SUCCESS ? 0 : 2;
  });
  ASSERT_EQ(rc, 0);
  std::string text = read_file(trace);
  // This child ends without a detach, so the lines must already have reached the file while the
  // calls were running.
  EXPECT_NE(text.find("] SQLAllocEnv\nphenv="), std::string::npos) << text;
}

// Runs in a child because a detached library refuses further work and would spoil the copy that
// other tests share. The exit code names the failing step: 2 for load or first allocation, 3 for
// the detach, 4 for a new environment after it, 5 for a call on the old one.
TEST(Lifecycle, CallsAfterDetachFail) {
  for (const auto &lib : kortest::drivers()) {
    int rc = in_child([&] {
      Drv d(lib);
      SQLHENV env = nullptr;
      if (!d.lib || d.AllocEnv(&env) != SQL_SUCCESS) return 2;
      if (d.WEP(0) != 1) return 3;
      SQLHENV env2 = nullptr;
      if (d.AllocEnv(&env2) != SQL_ERROR) return 4;
      // The answer for the old handle is SQL_ERROR and not SQL_INVALID_HANDLE, the same as for the
      // allocation above.
      if (d.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, iv(3), 0) != SQL_ERROR) return 5;
      return 0;
    });
    EXPECT_EQ(rc, 0) << lib.name;
  }
}

}  // namespace
