// A rowset of a scrollable cursor bound column-wise, for the cursor tests:
// the first result column as an integer id, optionally the second as text,
// with the statement's row-status array and rows-fetched count pointed at
// it. The statement must outlive it (the driver writes into its arrays).
//
//   kortest::Rowset rs(stmt, 3, true);
//   ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS);
//   EXPECT_EQ(rs.Range(), "4..6");
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace kortest {

struct Rowset {
  static constexpr SQLLEN kTextSize = 24;  // bytes of a text cell, terminator included

  Rowset(SQLHSTMT s, SQLULEN size, bool text = false)
      : ids(size), lens(size), names(size * kTextSize), name_lens(size), status(size) {
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)size, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, ids.data(), 0, lens.data()), SQL_SUCCESS);
    if (text) {
      EXPECT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, names.data(), kTextSize, name_lens.data()),
                SQL_SUCCESS);
    }
  }

  // "first..last" of the ids fetched, "none" for no rows; every fetched
  // row's status must be SQL_ROW_SUCCESS, the rest SQL_ROW_NOROW, and the
  // ids consecutive.
  std::string Range() {
    if (fetched == 0) return "none";
    for (SQLULEN i = 0; i < status.size(); i++) {
      EXPECT_EQ(status[i], i < fetched ? SQL_ROW_SUCCESS : SQL_ROW_NOROW) << i;
      if (i + 1 < fetched) {
        EXPECT_EQ(ids[i + 1], ids[i] + 1) << "rows in order";
      }
    }
    return std::to_string(ids[0]) + ".." + std::to_string(ids[fetched - 1]);
  }
  // The text of row i, "NULL" for a null.
  std::string Name(size_t i) const {
    return name_lens[i] == SQL_NULL_DATA ? "NULL" : std::string(&names[i * kTextSize]);
  }
  // Every row's status as one digit ("023": success, updated, no row).
  std::string Statuses() const {
    std::string out;
    for (SQLUSMALLINT st : status) out += std::to_string(st);
    return out;
  }
  // The rows as text for a printout: "id" (or "id|text") per row, joined
  // by ' ', a deleted or absent row as its status name.
  std::string Rows(bool text = false) const {
    std::string out;
    for (SQLULEN i = 0; i < status.size(); i++) {
      if (i) out += " ";
      if (status[i] == SQL_ROW_NOROW) {
        out += "norow";
      } else if (status[i] == SQL_ROW_DELETED) {
        out += "deleted";
      } else if (status[i] == SQL_ROW_ERROR) {
        out += "error";
      } else {
        out += lens[i] == SQL_NULL_DATA ? "NULL" : std::to_string(ids[i]);
        if (text) out += "|" + Name(i);
      }
    }
    return out;
  }

  std::vector<SQLINTEGER> ids;
  std::vector<SQLLEN> lens;
  std::vector<char> names;
  std::vector<SQLLEN> name_lens;
  std::vector<SQLUSMALLINT> status;
  SQLULEN fetched = 0;
};

}  // namespace kortest
