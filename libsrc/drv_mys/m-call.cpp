// Procedure calls with output parameters (see m-call.h).
#include "drv_mys/m-call.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drv_mys/m-cat.h"
#include "drv_mys/m-conn.h"
#include "drv_mys/m-error.h"
#include "drv_mys/m-req.h"
#include "drv_mys/m-subst.h"
#include "drv_mys/myint.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/errcodes.h"
#include "util/paramkind.h"

#include <sql.h>
#include <sqlext.h>

// One piece of a statement: text, or the value of application parameter
// `param` (-1 for text).
struct CallPiece {
  std::string text;
  int param = -1;
};

struct MysCallPlan {
  std::vector<CallPiece> call;   // the CALL (or SELECT of a function)
  std::vector<int> inout;        // INOUT parameters, set before the call
  std::string out_query;         // SELECT of the output variables, or empty
  bool select_form = false;      // {?=call} of a function
  bool out_due = false;          // output values still to be read
  std::vector<int> dataset_col;  // application parameter -> parameter dataset column
};

void mys_call_free(MysCallPlan *plan) { delete plan; }

namespace {

std::string var_name(int k) { return "@BRW_PARAM" + std::to_string(k); }

// The name parts and the arguments of a translated call text.
struct ParsedCall {
  std::string name_text;  // the routine's name as written
  std::vector<std::string> parts;
  bool has_args = false;
  struct Arg {
    size_t start, end;  // in the translated text, blanks trimmed
  };
  std::vector<Arg> args;
};

bool parse_call(const char *t, bool backslash, ParsedCall *out) {
  const size_t n = std::strlen(t);
  size_t i = 0;
  while (i < n && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  const size_t name_start = i;
  for (;;) {
    std::string part;
    if (i < n && (t[i] == '`' || t[i] == '"')) {
      const char q = t[i++];
      for (; i < n; ++i) {
        if (t[i] == q) {
          if (i + 1 < n && t[i + 1] == q) {
            part += q;
            ++i;
            continue;
          }
          break;
        }
        part += t[i];
      }
      if (i >= n) return false;
      ++i;
    } else {
      while (i < n && t[i] != '.' && t[i] != '(' && t[i] != ' ' && t[i] != '\t' && t[i] != '\n')
        part += t[i++];
    }
    out->parts.push_back(part);
    if (i < n && t[i] == '.') {
      ++i;
      continue;
    }
    break;
  }
  out->name_text.assign(t + name_start, i - name_start);
  while (i < n && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  if (i >= n || t[i] != '(') return out->parts.size() <= 2 && !out->parts.back().empty();
  out->has_args = true;
  ++i;
  int depth = 0;
  size_t arg_start = i;
  for (; i < n; ++i) {
    const char c = t[i];
    if (c == '\'' || c == '"' || c == '`') {
      for (++i; i < n && t[i] != c; ++i)
        if (t[i] == '\\' && backslash && c != '`' && i + 1 < n) ++i;
      continue;
    }
    if (c == '(') ++depth;
    if ((c == ',' && depth == 0) || (c == ')' && depth == 0)) {
      size_t a = arg_start, b = i;
      while (a < b && (t[a] == ' ' || t[a] == '\t' || t[a] == '\n')) ++a;
      while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\t' || t[b - 1] == '\n')) --b;
      if (a < b || c == ',' || !out->args.empty()) out->args.push_back({a, b});
      arg_start = i + 1;
      if (c == ')') return out->parts.size() <= 2;
      continue;
    }
    if (c == ')') --depth;
  }
  return false;
}

bool is_marker_at(const MysRequest *r, size_t pos) {
  for (uint16_t m = 0; m < r->ps.marker_pos_count; ++m)
    if (r->ps.marker_pos[m] == pos) return true;
  return false;
}

// A parameter description of a routine's parameter.
ColDesc describe(const CatRoutineParam *p, ParamKind kind, bool wide) {
  ColDesc d{};
  coldesc_set_param_kind(&d, kind);
  d.native_type = COLDESC_NATIVE_GENERATED;
  d.sql_type = SQL_VARCHAR;
  d.display_size = 255;
  d.precision = 255;
  d.ds_type = DS_CHARZ;
  d.flags = SQL_NULLABLE;
  if (p) {
    // As a column of the parameter's type is described.
    const ColDesc t = cat_describe_type_text(p->type_text.c_str(), wide);
    d.sql_type = t.sql_type;
    d.precision = t.precision;
    d.scale = t.scale;
    d.display_size = t.display_size;
    d.octet_length = t.octet_length;
  }
  return d;
}

// The literal of application parameter k's value in row `row`.
int32_t value_literal(MysRequest *r, const MysCallPlan &plan, int k, int32_t row,
                      std::string &out) {
  const int c = k < int(plan.dataset_col.size()) ? plan.dataset_col[size_t(k)] : -1;
  if (c < 0 || !r->params || c >= r->params->columns || row >= r->params->rows)
    return E_PARAM_COUNT;
  const DsColumn &col = r->params->column[c];
  const unsigned char *cell = reinterpret_cast<const unsigned char *>(ds_cell(&col, row));
  const bool has_type = k < r->npinfo;
  return mys_param_literal(out, col.type, col.width, cell, col.indicators[row] != 0, has_type,
                           has_type ? r->pinfo[k].sql_type : 0, mys_conn_literal_opts(r->h.conn));
}

// Runs a statement of the agent's own on the request's connection.
int32_t run(MysRequest *r, const std::string &sql) {
  if (io_exec_sql(r->io, sql.c_str()) != 0) return kMysExchangeFailed;
  if (io_has_result(r->io) == IO_FAILED) return kMysExchangeFailed;
  return 0;
}

// Reads the single row of the current result into a dataset of its own.
int32_t read_row(MysRequest *r, Dataset **out) {
  *out = nullptr;
  int16_t n = 0;
  ColDesc *d = nullptr;
  if (io_get_coldescs(r->io, &n, &d) != 0) return E_GENERAL;
  if (n <= 0) return 0;
  Dataset *ds = static_cast<Dataset *>(std::calloc(1, sizeof(Dataset)));
  int32_t rc = ds ? ds_from_coldescs(d, uint16_t(n), 1, ds) : E_NO_MEMORY;
  coldesc_free(d, uint16_t(n));
  if (rc) {
    std::free(ds);
    io_cancel_result(r->io);
    return rc;
  }
  const int f = io_fetch_row(r->io, ds, 0);
  if (f == 1 || f == -1) {
    ds_release(ds);
    std::free(ds);
    return kMysExchangeFailed;
  }
  ds->rows = f == 0 ? 1 : 0;
  io_cancel_result(r->io);
  *out = ds;
  return 0;
}

void set_out_values(MysRequest *r, Dataset *ds) {
  if (r->out_values) {
    ds_release(r->out_values);
    std::free(r->out_values);
  }
  r->out_values = ds;
}

}  // namespace

int32_t mys_call_prepare(MysRequest *r) {
  MysConn *c = r->h.conn;
  const bool retcall = (r->ps.flags & MYS_PS_RETCALL) != 0;
  const char *t = r->ps.translated ? r->ps.translated : "";
  ParsedCall pc;
  if (!parse_call(t, !(r->ps.flags & MYS_PS_PLAIN_BACKSLASH), &pc))
    return 0;  // the server's answer decides
  if (c->busy & MYSCONN_BUSY_STREAM) {
    err_list_add(&r->h.errors, E_CONN_BUSY_RESULTS);
    return E_CONN_BUSY_RESULTS;
  }
  // The database as written names one database (the look-up reads it as a
  // pattern).
  const std::string db = pc.parts.size() == 2 ? cat_like_exact(pc.parts[0]) : std::string();
  std::vector<CatRoutine> routines;
  int32_t rc = cat_routine_params(r, db, pc.parts.back(), true, &routines);
  if (rc) return rc;
  // A procedure and a function may share a name: {call} names the
  // procedure, {?=call} the function.
  const CatRoutine *found = nullptr;
  for (const CatRoutine &routine : routines) {
    if (routine.is_function == retcall) {
      found = &routine;
      break;
    }
  }
  if (!found) {
    if (retcall && !routines.empty()) {
      // Only a procedure of that name: it has no value to return.
      err_list_add(&r->h.errors, E_PARAM_COUNT);
      return E_PARAM_COUNT;
    }
    return 0;  // "does not exist" comes from the server
  }
  const CatRoutine &routine = *found;
  const CatRoutineParam *ret = nullptr;
  std::vector<const CatRoutineParam *> params;
  for (const CatRoutineParam &p : routine.params) {
    if (p.direction == SQL_RETURN_VALUE)
      ret = &p;
    else
      params.push_back(&p);
  }
  // The application's parameters: the value of {?=call} first, then the
  // markers in text order.
  const bool wide = c->unicode_client != 0;
  std::vector<ColDesc> descs;
  if (retcall) descs.push_back(describe(ret, PARAM_KIND_OUT, wide));
  MysCallPlan *plan = new MysCallPlan;
  plan->select_form = retcall;
  CallPiece head;
  head.text = std::string(retcall ? "SELECT " : "CALL ") + pc.name_text + (pc.has_args ? "(" : "");
  plan->call.push_back(head);
  std::string outs;
  for (size_t j = 0; j < pc.args.size(); ++j) {
    const ParsedCall::Arg &a = pc.args[j];
    const CatRoutineParam *p = j < params.size() ? params[j] : nullptr;
    if (j) plan->call.push_back({", ", -1});
    const bool lone_marker =
        a.end == a.start + 1 && t[a.start] == char(MYS_MARKER) && is_marker_at(r, a.start);
    if (lone_marker && p && p->direction != SQL_PARAM_INPUT) {
      const int k = int(descs.size());
      const bool inout = p->direction == SQL_PARAM_INPUT_OUTPUT;
      descs.push_back(describe(p, inout ? PARAM_KIND_INOUT : PARAM_KIND_OUT, wide));
      if (inout) plan->inout.push_back(k);
      plan->call.push_back({var_name(k), -1});
      outs += (outs.empty() ? "SELECT " : ", ") + var_name(k);
      continue;
    }
    // An input argument: its markers are input parameters.
    size_t at = a.start;
    for (size_t i = a.start; i < a.end; ++i) {
      if (t[i] != char(MYS_MARKER) || !is_marker_at(r, i)) continue;
      plan->call.push_back({std::string(t + at, i - at), -1});
      const int k = int(descs.size());
      descs.push_back(describe(lone_marker ? p : nullptr, PARAM_KIND_IN, wide));
      plan->call.push_back({"", k});
      at = i + 1;
    }
    plan->call.push_back({std::string(t + at, a.end - at), -1});
  }
  if (pc.has_args) plan->call.push_back({")", -1});
  plan->out_query = outs;
  // Dataset columns: the parameters that are not output-only, in order.
  int col = 0;
  for (const ColDesc &d : descs)
    plan->dataset_col.push_back(coldesc_param_kind(&d) == PARAM_KIND_OUT ? -1 : col++);
  coldesc_free(r->pdescs, r->nparams);
  r->pdescs = coldesc_alloc(uint16_t(descs.size()));
  if (!r->pdescs) {
    delete plan;
    r->nparams = 0;
    return E_NO_MEMORY;
  }
  for (size_t i = 0; i < descs.size(); ++i) r->pdescs[i] = descs[i];
  r->nparams = uint16_t(descs.size());
  mys_call_free(r->call);
  r->call = plan;
  return 0;
}

bool mys_call_takes_values(const MysRequest *r) {
  if (!r->call) return false;
  for (int c : r->call->dataset_col)
    if (c >= 0) return true;
  return false;
}

namespace {

// Runs the call for parameter set `row`: its INOUT values first, then the
// CALL (or the function's SELECT). A result set the routine opened is the
// current result; the output values follow the last of its results.
int32_t call_set(MysRequest *r, int32_t row) {
  MysCallPlan &plan = *r->call;
  set_out_values(r, nullptr);
  plan.out_due = false;
  int32_t rc;
  if (!plan.inout.empty()) {
    std::string set = "SET ";
    for (size_t i = 0; i < plan.inout.size(); ++i) {
      set += (i ? ", " : "") + var_name(plan.inout[i]) + " = ";
      if ((rc = value_literal(r, plan, plan.inout[i], row, set)) != 0) return rc;
    }
    if ((rc = run(r, set)) != 0) return rc;
  }
  std::string sql;
  for (const CallPiece &p : plan.call) {
    if (p.param < 0) {
      sql += p.text;
    } else if ((rc = value_literal(r, plan, p.param, row, sql)) != 0) {
      return rc;
    }
  }
  std::free(r->subst_text);
  r->subst_text = strdup(sql.c_str());
  if (io_exec_sql(r->io, sql.c_str()) != 0) return kMysExchangeFailed;
  const int hr = io_has_result(r->io);
  if (hr == IO_FAILED) return kMysExchangeFailed;
  if (plan.select_form) {
    // The function's value is the SELECT's single column.
    Dataset *ds = nullptr;
    if (hr == 0 && (rc = read_row(r, &ds)) != 0) return rc;
    set_out_values(r, ds);
    return 0;
  }
  r->row_count += r->io->affected_rows;
  plan.out_due = !plan.out_query.empty();
  // The procedure's own result sets come first; the output values follow
  // the last of them.
  if (hr == 0) {
    int16_t n = 0;
    ColDesc *d = nullptr;
    if (io_get_coldescs(r->io, &n, &d) != 0) return E_GENERAL;
    coldesc_free(r->cols, r->ncols);
    r->cols = d;
    r->ncols = uint16_t(n < 0 ? 0 : n);
    r->descs_held = 1;
    return 0;
  }
  mys_call_results_done(r);
  return 0;
}

int32_t call_sets(const MysRequest *r) {
  return r->params && r->params->rows > 0 ? r->params->rows : 1;
}

}  // namespace

int32_t mys_call_execute(MysRequest *r) {
  const MysCallPlan &plan = *r->call;
  if (call_sets(r) > 1 && (!plan.out_query.empty() || plan.select_form)) {
    // Output values of a parameter array have nowhere to go: refused
    // before any set runs.
    err_list_add_text(&r->h.errors,
                      "Parameter arrays are not supported for calls with output "
                      "parameters",
                      E_NOT_CAPABLE);
    return E_NOT_CAPABLE;
  }
  return mys_run_rows(r, 0, call_sets(r), call_set);
}

int32_t mys_call_next_sets(MysRequest *r) {
  return mys_run_rows(r, r->exec_rows, call_sets(r), call_set);
}

bool mys_call_results_done(MysRequest *r) {
  if (!r->call || !r->call->out_due) return false;
  r->call->out_due = false;
  Dataset *ds = nullptr;
  if (run(r, r->call->out_query) != 0 || read_row(r, &ds) != 0) return false;
  set_out_values(r, ds);
  return true;
}
