// Trace files: the file-name template and the formatting of call arguments
// as the trace formats of the call records expect them.
#include <gtest/gtest.h>

#include "core/trace.h"

namespace {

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
  std::string s = fmt("abcdefghij=%d", {S(12345)}, 8);
  EXPECT_EQ(s, "abcdefg");
  char one[1] = {'x'};
  TraceFormatArgs(one, 1, "abc", nullptr, 0);
  EXPECT_EQ(one[0], '\0');
}

}  // namespace
