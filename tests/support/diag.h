// The first diagnostic record of a handle, as the tests read it through the
// driver manager.
#pragma once

#include <sql.h>

#include <ostream>
#include <string>

namespace kortest {

struct Diag {
  std::string state, text;
  SQLINTEGER native = 0;
};

// Record 1 of the handle; empty fields when there is none.
inline Diag first_diag(SQLSMALLINT type, SQLHANDLE h) {
  Diag d;
  SQLCHAR state[6] = "", msg[1024] = "";
  SQLSMALLINT len = 0;
  if (SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &d.native, msg, sizeof msg, &len))) {
    d.state = reinterpret_cast<char *>(state);
    d.text = reinterpret_cast<char *>(msg);
  }
  return d;
}

// The SQLSTATE of record 1, or "none" when the handle has no record.
inline std::string state_of(SQLSMALLINT type, SQLHANDLE h) {
  std::string state = first_diag(type, h).state;
  return state.empty() ? "none" : state;
}

// Whether any record of the handle has the SQLSTATE.
inline bool has_state(SQLSMALLINT type, SQLHANDLE h, const std::string &wanted) {
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, i, state, &native, nullptr, 0, &len))) return false;
    if (wanted == reinterpret_cast<char *>(state)) return true;
  }
}

// Every record of the handle, one a line: "STATE text", or with
// `native` "STATE (native) text".
inline std::string all_records(SQLSMALLINT type, SQLHANDLE h, bool native = false) {
  std::string out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = "", msg[1024] = "";
    SQLINTEGER code = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, i, state, &code, msg, sizeof msg, &len))) break;
    out += reinterpret_cast<char *>(state);
    if (native) out += " (" + std::to_string(code) + ")";
    out += std::string(" ") + reinterpret_cast<char *>(msg) + "\n";
  }
  return out;
}

// A record in failure messages: "HY010 [Brantlow]...".
inline std::ostream &operator<<(std::ostream &os, const Diag &d) {
  return os << d.state << " " << d.text;
}

}  // namespace kortest
