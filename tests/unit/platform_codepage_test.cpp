/*
 * Checks conversion between narrow text and UTF-16 in single-byte, UTF-8 and multi-byte code
 * pages, plus some process and lock calls. The Win32-style conversions are given -1 for a
 * zero-terminated input and count the terminator in their result, while the kor_ functions take an
 * explicit length and also report how much input they consumed. The ANSI page is a setting that
 * outlasts a single call, so tests that change it do so through a scope guard.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/winbase.h"

namespace {

typedef std::basic_string<SQLWCHAR> wstr;

// Selects an ANSI page for one scope. The destructor also runs when an ASSERT returns early, so
// the page does not carry over into later tests.
struct AnsiPage {
  explicit AnsiPage(UINT cp) { EXPECT_TRUE(kor_set_ansi_codepage(cp)); }
  ~AnsiPage() { kor_set_ansi_codepage(0); }
};

TEST(CodePage, CLocaleCountsAsUtf8) {
  // Set explicitly because the answers below depend on the locale while no page is chosen.
  setlocale(LC_CTYPE, "C");
  EXPECT_EQ(GetACP(), (UINT)CP_UTF8);
  CPINFO info;
  ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
  EXPECT_EQ(info.MaxCharSize, 4u);
  AnsiPage p(1252);
  EXPECT_EQ(GetACP(), 1252u);
  ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
  EXPECT_EQ(info.MaxCharSize, 1u);
  EXPECT_FALSE(kor_set_ansi_codepage(12345));
  EXPECT_FALSE(GetCPInfo(12345, &info));
}

TEST(CodePage, Windows1252BothWays) {
  AnsiPage p(1252);
  const char ansi[] = "A\xE9\x80\x9F";  // A é € Ÿ
  SQLWCHAR w[8];
  // Without an output buffer the call gives the size needed: four characters and the terminator, 5
  // units.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0), 5);
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, -1, w, 8), 5);
  EXPECT_EQ(wstr(w), (wstr{0x41, 0xE9, 0x20AC, 0x178}));
  char back[8];
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, w, -1, back, 8, nullptr, nullptr), 5);
  EXPECT_STREQ(back, ansi);
  // A character the page lacks becomes the default character.
  SQLWCHAR cyr[] = {0x41, 0x0416, 0x42, 0};
  BOOL used = 0;
  ASSERT_EQ(WideCharToMultiByte(1252, 0, cyr, -1, back, 8, nullptr, &used), 4);
  EXPECT_STREQ(back, "A?B");
  EXPECT_TRUE(used);
  ASSERT_EQ(WideCharToMultiByte(1252, 0, cyr, -1, back, 8, "#", &used), 4);
  EXPECT_STREQ(back, "A#B");
  // Too small an output: 0.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, cyr, -1, back, 2, nullptr, nullptr), 0);
}

TEST(CodePage, Utf8ConversionsKeepCharactersWhole) {
  // The letter takes 1 byte in UTF-8, the euro sign 3 and the surrogate pair 4, so 4 units make 8
  // bytes.
  SQLWCHAR src[] = {0x61, 0x20AC, 0xD83D, 0xDE00, 0};
  char out[16];
  int used = 0;
  // Output capacity, then bytes written and units consumed. With 7 bytes the letter and the euro
  // sign take 4, and the 3 left cannot hold the pair's 4, so the conversion stops at 4 bytes and 2
  // units.
  struct {
    int cap, bytes, units;
  } cases[] = {{1, 1, 1}, {3, 1, 1}, {4, 4, 2}, {7, 4, 2}, {8, 8, 4}};
  for (const auto &c : cases) {
    EXPECT_EQ(kor_wide_to_mb(CP_UTF8, src, 4, out, c.cap, &used), c.bytes) << c.cap;
    EXPECT_EQ(used, c.units) << c.cap;
  }
  EXPECT_EQ(kor_wide_to_mb(CP_UTF8, src, 4, nullptr, 0, nullptr), 8);
  const char utf8[] = "a\xE2\x82\xAC\xF0\x9F\x98\x80";
  SQLWCHAR w[8];
  EXPECT_EQ(kor_mb_to_wide(CP_UTF8, utf8, 8, w, 3, &used), 2);  // the pair needs 2 more
  // In this direction the consumed count is in bytes: 1 for the letter and 3 for the euro sign.
  EXPECT_EQ(used, 4);
  EXPECT_EQ(kor_mb_to_wide(CP_UTF8, utf8, 8, w, 4, &used), 4);
  EXPECT_EQ(w[2], 0xD83D);
  // Invalid bytes become U+FFFD.
  EXPECT_EQ(kor_mb_to_wide(CP_UTF8,
                           "\xFF"
                           "a",
                           2, w, 4, &used),
            2);
  EXPECT_EQ(w[0], 0xFFFD);
}

TEST(CodePage, MultiByteCodePageThroughIconv) {
  // Shift-JIS: 2-byte characters are never cut.
  SQLWCHAR src[] = {0x65E5, 0x672C, 0x41, 0};  // 日本A
  char out[8];
  int used = 0;
  // The first character fills 2 of the 3 bytes and the next needs 2 more, so the last byte stays
  // unused.
  EXPECT_EQ(kor_wide_to_mb(932, src, 3, out, 3, &used), 2);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(kor_wide_to_mb(932, src, 3, out, 8, &used), 5);
  SQLWCHAR back[4];
  EXPECT_EQ(kor_mb_to_wide(932, out, 5, back, 4, &used), 3);
  EXPECT_EQ(back[0], 0x65E5);
  EXPECT_EQ(back[2], 0x41);
}

TEST(WinBase, ProcessFacts) {
  const char *line = GetCommandLineA();
  ASSERT_NE(line, nullptr);
  EXPECT_NE(strstr(line, "unit_util"), nullptr) << line;
  char tmp[256];
  DWORD n = GetTempPathA(sizeof tmp, tmp);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, sizeof tmp);
  EXPECT_EQ(tmp[n - 1], '/');
  EXPECT_GT(GetTempPathA(1, tmp), 1u);  // too small: the size it needs
  EXPECT_NE(GetCurrentThreadId(), 0u);
  DWORD t0 = GetTickCount(), t1 = GetTickCount();
  // Unsigned subtraction keeps the difference right even if the tick counter wraps between the
  // readings.
  EXPECT_LE(t1 - t0, 1000u);
  EXPECT_TRUE(FreeConsole());
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // recursive
  // The holder's own try succeeds and adds a third level, hence the three leaves below.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}

}  // namespace
