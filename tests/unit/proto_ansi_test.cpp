// The ANSI build's type map: character columns stay narrow whatever the
// connection's Unicode flag says.
#include <gtest/gtest.h>

#include "drv_mys/myint.h"
#include "platform/wintypes.h"

// Each row runs with the unicode argument at 1 and with both values of binary, and neither may
// widen the type. The MYF_BINARY row shows that this flag does not change the blob's SQL type
// here.
TEST(ProtoAnsiBuild, CharacterColumnsStayNarrow) {
  struct Case {
    int type;
    uint32_t flags;
    int32_t sql;
  } cases[] = {{MYSQL_TYPE_VAR_STRING, 0, SQL_VARCHAR},
               {MYSQL_TYPE_STRING, 0, SQL_CHAR},
               {MYSQL_TYPE_VARCHAR, 0, SQL_VARCHAR},
               {MYSQL_TYPE_BLOB, 0, SQL_LONGVARCHAR},
               {MYSQL_TYPE_BLOB, MYF_BINARY, SQL_LONGVARCHAR}};
  for (const Case &c : cases) {
    for (int binary = 0; binary < 2; ++binary) {
      uint32_t ds = 0;
      int32_t sql = 0;
      io_map_fieldtype(c.type, 10, 0, c.flags, &ds, &sql, nullptr, nullptr, nullptr, nullptr,
                       /*unicode*/ 1, 5005005, 33, binary);
      EXPECT_EQ(sql, c.sql) << c.type;
      // The buffer type is a separate output, so a right SQL type alone would not rule out wide
      // data.
      EXPECT_NE(ds, static_cast<uint32_t>(DS_LONGWCHAR)) << c.type;
    }
  }
}
