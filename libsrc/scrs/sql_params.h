// The parameter describer of the SQL analyser: turns a statement with
// parameter markers into probe queries, SELECTs whose result columns stand,
// one by one and in order, for the markers' partners (the column or
// expression a marker is compared with, assigned to or inserted into), and
// which return no rows (" WHERE 1=0 "). The agent prepares the probes and
// copies the probe columns' descriptions to the parameters.
#pragma once

#include <cstdint>

#include "scrs/sql_analyse.h"

struct SCR_PARAMINFO {
  SCR_SQL sql;    // the parsed statement (no clause flags)
  char **probes;  // owned probe texts, in the order built
  int32_t probe_count;
  int32_t item_total;  // items of all probes: the markers they describe
  // INSERT ... VALUES without a column list: one character per VALUES item,
  // '?' for an item with a marker, 'X' for any other; owned, or none.
  char *value_map;
  const char *null_text;  // selected for a marker without a partner (not owned)
};

// Clears the record and keeps the text that stands for a marker without a
// partner (the agent gives "NULL").
void SCR_ParamInfoInit(SCR_PARAMINFO *info, const char *null_text);
// Frees the probes, the value map, the statement and the tree; the record is
// left empty (the null text stays the caller's).
void SCR_ParamInfoFree(SCR_PARAMINFO *info);
// Parses the statement and builds its probes by statement kind (SELECT,
// searched DELETE, INSERT, searched and positioned UPDATE; other kinds have
// none). E_SYNTAX when the statement does not parse (no probe then). A describer
// that cannot place a marker stops and keeps what it built; the result is
// still 0, and the caller sees an item total that differs from the number of
// markers.
int SCR_AnalyseParams(SCR_PARAMINFO *info, const char *text);

// The steps of the describer, for tests and for callers that walk trees of
// their own. Partner lists are DAs of SCR_NODE pointers (a none entry stands
// for a marker without a partner); table lists are DAs of owned texts.
int SCR_HasMarker(SCR_NODE *node);
int SCR_DescribePredicate(SCR_NODE *predicate, DA *partners);
int SCR_DescribeQueries(SCR_PARAMINFO *info, SCR_NODE *start);
int SCR_ProbeBuild(SCR_PARAMINFO *info, DA *partners, DA *tables);
void SCR_TextFree(void *element);
