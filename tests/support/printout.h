// Results as printed text, compared with expected printouts kept in
// tests/expected: a change of behaviour shows as a diff of the file.
#pragma once

#include <sql.h>

#include <string>

namespace kortest {

// The result a call opened on the statement: a header line of column
// names and SQL types ("NAME:12 ..."), then one line per row, the values
// read as SQL_C_CHAR and joined by '|' (NULL for a null). The cursor is
// closed afterwards. When rc is no success, the line "error <SQLSTATE>".
std::string result_printout(SQLHSTMT stmt, SQLRETURN rc);

// Compares text with tests/expected/<name>.out. With KOR_UPDATE_EXPECTED
// set, the file is written anew instead and the test is skipped.
void expect_printout(const std::string &name, const std::string &text);

}  // namespace kortest
