// The SQL analyser on arbitrary text. Besides crashes and leaks it checks
// that every statement it analyses regenerates to a text that it reads
// again as the same tree, so the regenerated text (what the server runs)
// is the statement it was given; and it drives the answers and the marking
// operations over whatever tree it gets.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scrs/sql_analyse.h"
#include "util/mpl.h"

namespace {

bool same_tree(const SCR_NODE *a, const SCR_NODE *b) {
  std::vector<std::pair<const SCR_NODE *, const SCR_NODE *>> pending{{a, b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (!x || !y) {
      if (x != y) return false;
      continue;
    }
    if (x->type != y->type || x->nchild != y->nchild) return false;
    if (x->nchild == 0 && strcmp(x->text, y->text) != 0) return false;
    pending.push_back({x->next, y->next});
    pending.push_back({x->child, y->child});
  }
  return true;
}

void drive_answers(SCR_SQL *sql) {
  DA *tables = DA_Create(sizeof(SCR_TABLEREF));
  SCR_TablesGet(sql, tables, 1);
  DA_Free(&tables, SCR_TableRefFree);
  DA *cols = DA_Create(sizeof(SCR_COLDESC));
  SCR_SelectColsGet(sql, cols);
  DA_Free(&cols, nullptr);
  DA *order = DA_Create(sizeof(SCR_ORDERBYCOL));
  if (SCR_OrderByColsGet(sql, order) == 0) {
    for (uint32_t i = 0; i < order->count; i++) {
      auto *c = static_cast<SCR_ORDERBYCOL *>(DA_At(order, i));
      if (c->text[0] == '\0') strcpy(c->text, "k");
    }
    SCR_OrderByNumsResolve(sql, order);
  }
  DA_Free(&order, nullptr);
  SCR_OrderByReverse(sql);
  SCR_SelListMark(sql);
  SCR_WhereMark(sql);
  SCR_OrderByMark(sql);
  if (sql->tree) {
    const char *clauses[] = {"c1", "c2", "c3", "c4"};
    MplPool pool;
    mpl_init(&pool);
    SCR_MarkerExpand(&pool, sql->tree->text, clauses, 4);
    mpl_free(&pool);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Regeneration copies every interior node's text, so very long inputs
  // only slow the search down.
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  text = text.c_str();  // the analyser reads terminated texts

  SCR_SQL sql;
  SCR_Init(&sql);
  SCR_AnalyseSQL(&sql, text.c_str(), 0, 1);
  if (sql.tree && sql.type != 0 && sql.type != 61) {
    std::string once = sql.tree->text;
    SCR_NODE *again = nullptr;
    if (SCR_ParseTree(once.c_str(), &again, nullptr, nullptr) != 0) abort();
    if (!SCR_TreeRegen(again)) abort();
    if (once != again->text) abort();
    if (!same_tree(sql.tree, again)) abort();
    SCR_TreeFree(&again, SCR_NodeFreeTexts);
  }
  drive_answers(&sql);
  SCR_Free(&sql);
  return 0;
}
