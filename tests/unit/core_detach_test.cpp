// Library detach with a connection still in a call: the environments before
// it are released, it and the tables and locks it may still use stay.
#include <gtest/gtest.h>

#include "core/callodbc.h"

namespace {

TEST(HandlesDone, StopsAtTheFirstEnvironmentWithABusyConnection) {
  ASSERT_EQ(HandlesInit(), 0);
  EXPECT_EQ(HandlesInit(), 0) << "a second call does nothing";
  SQLHANDLE old_env = nullptr, new_env = nullptr, busy = nullptr, idle = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &old_env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, old_env, &busy), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &new_env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, new_env, &idle), SQL_SUCCESS);
  uint32_t h = 0;
  ASSERT_TRUE(HandleFromApi(busy, &h));
  Conn *c = static_cast<Conn *>(htab_lookup(&ConnTable, h));
  ASSERT_NE(c, nullptr);
  c->BusyMarker = c;  // a call is still running on it

  EXPECT_EQ(HandlesDone(), 0);
  EXPECT_EQ(DriverInitialised, 0);
  // The newer, idle environment went; the busy one and its tables remain.
  ASSERT_TRUE(HandleFromApi(new_env, &h));
  EXPECT_EQ(htab_lookup(&EnvrTable, h), nullptr);
  ASSERT_TRUE(HandleFromApi(old_env, &h));
  Envr *e = static_cast<Envr *>(htab_lookup(&EnvrTable, h));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->magic, ENVR_MAGIC);
  EXPECT_EQ(e->conns, c);
  EXPECT_EQ(EnvrList, e);
  // Calls after detach fail without touching anything.
  SQLHANDLE env2 = nullptr;
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env2), SQL_ERROR);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, old_env), SQL_ERROR);
}

}  // namespace
