// An environment and a connection made through the driver's own entry
// points (no driver manager in between), and the connection's record: the
// start of the unit tests that work below the driver manager.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "core/objects.h"

namespace kortest {

// Use as ASSERT_NO_FATAL_FAILURE(OpenDriverConnection(...)). An
// odbc_version of 0 leaves the environment's version unset.
inline void OpenDriverConnection(SQLHENV *env, SQLHDBC *dbc, Conn **conn,
                                 intptr_t odbc_version = 0) {
  ASSERT_EQ(HandlesInit(), 0);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, env), SQL_SUCCESS);
  if (odbc_version != 0) {
    ASSERT_EQ(
        SQLSetEnvAttr(*env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(odbc_version), 0),
        SQL_SUCCESS);
  }
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, *env, dbc), SQL_SUCCESS);
  uint32_t h = 0;
  ASSERT_TRUE(HandleFromApi(*dbc, &h));
  *conn = static_cast<Conn *>(htab_lookup(&ConnTable, h));
  ASSERT_NE(*conn, nullptr);
}

}  // namespace kortest
