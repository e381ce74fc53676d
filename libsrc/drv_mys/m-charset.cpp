// Character-set names (see m-charset.h).
//
// The MySQL names are those that MySQL 5.x servers (and MariaDB) accept as a
// client character set: the names only pre-4.1 servers knew (usa7, euc_kr,
// win1251, latvian, dos, ...) are written as their current equivalents, and
// ucs2, which a server refuses as a client character set, is not offered.
#include "drv_mys/m-charset.h"

#include <strings.h>

const MysCharsetName mys_charset_names[] = {
    {"ascii", "US-ASCII"},     {"big5", "BIG5"},         {"gbk", "GBK"},
    {"sjis", "SJIS"},          {"gb2312", "EUC-CN"},     {"ujis", "EUC-JP"},
    {"euckr", "EUC-KR"},       {"latin1", "ISO-8859-1"}, {"latin2", "ISO-8859-2"},
    {"greek", "ISO-8859-7"},   {"hebrew", "ISO-8859-8"}, {"latin5", "ISO-8859-9"},
    {"latin7", "ISO-8859-13"}, {"cp850", "CP850"},       {"cp852", "CP852"},
    {"latin2", "LATIN2"},      {"cp866", "CP866"},       {"koi8r", "KOI8-R"},
    {"tis620", "TIS620"},      {"cp1250", "CP1250"},     {"cp1251", "CP1251"},
    {"cp1257", "CP1257"},      {"macroman", "MacRoman"}, {"macce", "MacCentralEurope"},
    {"utf8", "UTF-8"},
};
const int mys_charset_count = int(sizeof mys_charset_names / sizeof mys_charset_names[0]);

const char *mys_iconv_to_charset(const char *name) {
  if (!name) return nullptr;
  for (int i = 0; i < mys_charset_count; ++i)
    if (strcasecmp(name, mys_charset_names[i].converter) == 0) return mys_charset_names[i].mysql;
  return nullptr;
}
