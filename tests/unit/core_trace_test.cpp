// Trace files: the file-name template and the formatting of call arguments
// as the trace formats of the call records expect them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/trace.h"
#include "temp_dir.h"

namespace {

// The expected names show $p, $t and $u in either case putting in process id, time and user, and
// $$ giving one dollar sign. An unknown escape such as $x and a lone $ at the end vanish:
// "trace$x.log" becomes "trace.log".
TEST(TraceExpandName, Escapes) {
  struct Case {
    const char *tmpl, *expected;
  } cases[] = {
      {"$H/logs/odbc-$p-$t.log", "//logs/odbc-4242-20261214-150102.log"},
      {"/tmp/odbc-$P-$T.log", "/tmp/odbc-4242-20261214-150102.log"},
      {"trace$$.log", "trace$.log"},
      {"trace$x.log", "trace.log"},
      {"trace$", "trace"},
      {"$u.trc", "alice.trc"},
      {"$U$U", "alicealice"},
      {"$$$$", "$$"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TraceExpandName(c.tmpl, 4242, "20261214-150102", "alice"), c.expected) << c.tmpl;
  EXPECT_EQ(TraceExpandName("x-$u-y", 1, "t", ""), "x--y") << "an unknown user adds nothing";
}

// The three builders S, U and P set the kind together with the member that belongs to it, so a
// test can pass a value of a type that does not fit the format.
TraceArg S(int64_t v) {
  TraceArg a;
  a.kind = TraceArg::Signed;
  a.s = v;
  return a;
}
TraceArg U(uint64_t v) {
  TraceArg a;
  a.kind = TraceArg::Unsigned;
  a.u = v;
  return a;
}
TraceArg P(uintptr_t v) {
  TraceArg a;
  a.kind = TraceArg::Pointer;
  a.p = reinterpret_cast<const void *>(v);
  return a;
}

// The default size is that of buf, and a caller may only pass a smaller one. The argument list
// lives until the call is over, so passing its begin pointer is enough.
std::string fmt(const char *format, std::initializer_list<TraceArg> args, size_t size = 250) {
  char buf[250];
  TraceFormatArgs(buf, size, format, args.begin(), int(args.size()));
  return buf;
}

TEST(TraceFormatArgs, ValuesPrintAsOn32BitLong) {
  // %lX shows the low 32 bits of a pointer, as the original platform did.
  EXPECT_EQ(fmt("phenv=%lX", {P(0x7f1234567890)}), "phenv=34567890");
  EXPECT_EQ(fmt("phdbc=%08lX", {P(0xab)}), "phdbc=000000AB");
  EXPECT_EQ(fmt("Attribute=%ld ValuePtr=%lX", {S(200), P(3)}), "Attribute=200 ValuePtr=3");
  EXPECT_EQ(fmt("cbSqlStr=%ld", {S(-3)}), "cbSqlStr=-3");
  EXPECT_EQ(fmt("icol=%u fCType=%d", {U(7), S(-8)}), "icol=7 fCType=-8");
  // Only the low 32 bits are printed: 0x100000005 leaves 5.
  EXPECT_EQ(fmt("cbColDef=%lu", {U(0x100000005ull)}), "cbColDef=5");
  EXPECT_EQ(fmt("HWND=%x", {P(0xbeef)}), "HWND=beef");
  EXPECT_EQ(fmt("HWND=%p", {P(0)}), "HWND=(nil)");
  EXPECT_EQ(fmt("handleType=1", {}), "handleType=1");
  EXPECT_EQ(fmt("a=%d b=%d", {S(1)}), "a=1 b=0") << "missing arguments print as 0";
  EXPECT_EQ(fmt("100%% of %d", {S(5)}), "100% of 5");
  EXPECT_EQ(fmt("RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX", {S(1), S(6), P(16)}),
            "RecNumber=1 DiagIdentifier=6\nDiagInfoPtr=10");
}

TEST(TraceFormatArgs, CutToTheBufferAndTerminated) {
  // A size of 8 leaves room for seven characters and the terminator, so the text ends before the
  // value is reached.
  std::string s = fmt("abcdefghij=%d", {S(12345)}, 8);
  EXPECT_EQ(s, "abcdefg");
  char one[1] = {'x'};
  // With a size of 1 only the terminator fits; the x put there first shows that it is really
  // written.
  TraceFormatArgs(one, 1, "abc", nullptr, 0);
  EXPECT_EQ(one[0], '\0');
}

// A file that cannot be opened reads as an empty string, so a missing trace file shows up as a
// failed search.
std::string slurp(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(TraceStreams, XaStreamBesideTheOdbcStream) {
  // The trace level is shared by the whole process, so the test needs it at 0 to start with.
  ASSERT_EQ(TraceLevel, 0) << "no trace configured for this program";
  kortest::TempDir tmp("kortrace-unit");
  ASSERT_TRUE(tmp.ok());
  const std::string dir = tmp.path();
  const std::string base = dir + "/t-" + std::to_string(getpid());
  setenv("BRW_DEBUGFILE", (dir + "/t-$p").c_str(), 1);
  TraceOpen(TRACE_ODBC);
  ASSERT_EQ(TraceLevel, 2);
  TraceLog("first odbc line %d", 1);
  TraceOpen(TRACE_XA);
  // A first argument of 1 puts a prefix ending in "] " before the text, and 0 writes the bare
  // line.
  TraceLogXA(1, "xa line %d", 2);
  TraceLogXA(0, "bare xa line");
  // An open stream is never opened again (that would truncate it).
  TraceOpen(TRACE_ODBC);
  TraceLog("second odbc line");
  TraceClose(TRACE_XA);
  EXPECT_EQ(TraceLevel, 2) << "the ODBC stream is still open";
  std::string xa = slurp(base + "-xa");
  std::string odbc = slurp(base);
  // Searching backwards from position 0 can only match at the start, so this checks how the file
  // begins.
  EXPECT_EQ(xa.rfind("** Brantlow XA Trace File **\n** started on ", 0), 0u) << xa;
  EXPECT_NE(xa.find("] xa line 2\n"), std::string::npos) << xa;
  EXPECT_NE(xa.find("\nbare xa line\n"), std::string::npos) << xa;
  EXPECT_NE(xa.find("** normal end **"), std::string::npos);
  EXPECT_NE(odbc.find("first odbc line 1\n"), std::string::npos) << odbc;
  EXPECT_NE(odbc.find("second odbc line\n"), std::string::npos) << odbc;
  EXPECT_EQ(odbc.find("xa line"), std::string::npos);
  EXPECT_EQ(odbc.find("normal end"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((base + "-xa").c_str(), &st), 0);
  // The mask drops the file type bits; what is left must let only the owner read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TraceClose(TRACE_ODBC);
  EXPECT_EQ(TraceLevel, 0);
  TraceLog("after close");  // nothing, no crash
  EXPECT_EQ(slurp(base).find("after close"), std::string::npos);
  EXPECT_NE(slurp(base).find("** normal end **"), std::string::npos);
  // The variable would otherwise stay set for later tests of the same process.
  unsetenv("BRW_DEBUGFILE");
}

}  // namespace
