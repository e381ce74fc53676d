/* Grammar of the SQL analyser: SELECT, INSERT, searched and positioned
 * UPDATE and DELETE, with ODBC escapes. Every rule that makes a node gives
 * it a node type and, for an interior node, the template from which its
 * text is regenerated (A1..A6 stand for the texts of children 1..6).
 *
 * The order of the rules matters: conflicts are resolved by the generator's
 * defaults (shift before reduce, the earlier rule first). A deterministic
 * parser cannot declare reduce/reduce conflicts with %expect-rr, so the
 * build checks both numbers against the line below and fails on any drift:
 *   expected conflicts: 4 shift/reduce, 19 reduce/reduce
 * (the shift/reduce ones give a trailing ORDER BY to the innermost query and
 * keep a sort list going at ','; the reduce/reduce ones make a subquery
 * after a comparison operator the comparison's own operand). */

%define api.prefix {scsql_}
%define parse.error simple

%code requires {
#include "scrs/sql_scan.h"
#include "scrs/sql_tree.h"
/* Plain pointers only: the parser may move its value stack with memcpy. */
#define SCSQL_STYPE_IS_TRIVIAL 1
}

%code {
#include <cctype>
#include <cstring>

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

#define A1 "\xff\x01\x01"
#define A2 "\xff\x01\x02"
#define A3 "\xff\x01\x03"
#define A4 "\xff\x01\x04"
#define A5 "\xff\x01\x05"
#define A6 "\xff\x01\x06"

namespace {

void free_tree(SCR_NODE *n) { SCR_TreeFree(&n, SCR_NodeFreeTexts); }

bool is_count(const char *s) {
  const char *w = "COUNT";
  for (; *s && *w; s++, w++) {
    if (toupper(static_cast<unsigned char>(*s)) != *w) return false;
  }
  return !*s && !*w;
}

/* A leaf with a fixed text. */
SCR_NODE *leaf(int type, const char *text) { return SCR_LeafNew(type, text); }

/* A leaf with the text of a value token (none when interning failed). */
SCR_NODE *tleaf(int type, const SCR_NAMEENTRY *e) {
  return (e && e->text) ? SCR_LeafNew(type, e->text) : nullptr;
}

/* An interior node; when it cannot be made, the children are freed here,
 * since the parser does not reclaim the symbols of the failing rule. */
SCR_NODE *node(int type, const char *tmpl, int n, SCR_NODE *c1, SCR_NODE *c2 = nullptr,
               SCR_NODE *c3 = nullptr, SCR_NODE *c4 = nullptr, SCR_NODE *c5 = nullptr,
               SCR_NODE *c6 = nullptr) {
  SCR_NODE *kids[6] = {c1, c2, c3, c4, c5, c6};
  SCR_NODE *r = SCR_NodeNew(type, tmpl, n, c1, c2, c3, c4, c5, c6);
  if (!r) {
    for (int i = 0; i < n; i++) free_tree(kids[i]);
  }
  return r;
}

}  // namespace

/* Every value that should be a node and is not is an allocation failure:
 * the parse stops with "memory exhausted" rather than build a tree that
 * would regenerate a different statement. */
#define MK(lhs, expr) do { (lhs) = (expr); if (!(lhs)) YYNOMEM; } while (0)

int scsql_lex(void);
}

%union {
  SCR_NAMEENTRY *entry;
  SCR_NODE *node;
}

%token <entry> NAME 258 STRING 259 INTNUM 260 DECNUM 261 FLOATNUM 262
%token <entry> COMPARISON 263 SETFUNC 264 ESCAPE_CLAUSE 265
%token <entry> DATE_LIT 266 TIME_LIT 267 TS_LIT 268 HEXNUM 269 OLDJOIN_OP 270
%token CONCAT 271
%token OR 272 AND 273 NOT 274
%token ALL 276 ANY 277 AS 278 ASC 279 BETWEEN 280 BY 281 CURRENT 282
%token DELETE 283 DESC 284 DISTINCT 285 EXISTS 286 FN 287 FROM 288 FULL 289
%token GROUP 290 HAVING 291 IN 292 INNER 293 IS 294 INSERT 295 INTO 296
%token JOIN 297 LEFT 298 LIKE 299 NULLX 300 OF 301 OJ 302 ON 303 OUTER 304
%token ORDER 305 OTHER_WORD 306 PARAM 307 PERCENT 308 RIGHT 309 SELECT 310
%token SET 311 UNION 312 UPDATE 313 USER 314 VALUES 315 WHERE 316 WITH 317
%token TIES 318 TOP 319 CASE 320 ELSE 321 END 322 THEN 323 WHEN 324
%token VENDOR_OPEN 325 VENDOR_CLOSE 326 ESC_OPEN 327 ESC_CLOSE 328
%token LEAD_BRACE 329
/* Returned by the scanner for text it cannot reproduce; no rule takes it. */
%token LEX_ERROR 330
/* A word of a SELECT's head that changes how the server runs it, not what
 * it selects (SQL_NO_CACHE, STRAIGHT_JOIN, ...). */
%token <entry> SELECT_OPTION 331

%left OR
%left AND
%precedence NOT

%type <node> statement other_statement escape_statement
%type <node> delete_positioned delete_searched insert_statement insert_source
%type <node> select_statement query_spec set_quantifier select_options top_percent top_ties
%type <node> select_head update_positioned assignment_list assignment
%type <node> update_searched opt_where select_list table_expression table_list
%type <node> table_ref table_name_ref joined_or_derived joined_table join_kind
%type <node> inner_kind outer_side opt_outer where_clause opt_group_by
%type <node> column_list opt_having opt_order_by opt_union opt_column_list
%type <node> union_clause order_by_clause sort_list sort_item opt_direction
%type <node> search_condition predicate old_join_predicate comparison_predicate
%type <node> between_predicate like_predicate opt_escape escape_clause
%type <node> null_predicate in_predicate value_list quantified_predicate
%type <node> quantifier exists_predicate subquery expression term factor
%type <node> primary opt_as select_item value_item like_pattern
%type <node> set_function_call literal table_name column_ref table_ident
%type <node> column_ident column_alias cursor_name parameter correlation_name
%type <node> integer comparison_op old_join_op set_function_name
%type <node> datetime_escape date_escape time_escape timestamp_escape
%type <node> date_literal time_literal timestamp_literal oj_escape
%type <node> function_escape function_call function_name function_args
%type <node> esc_open esc_close vendor_open vendor_close simple_case
%type <node> simple_when_list simple_when searched_case searched_when_list
%type <node> searched_when

/* Values of a parse that fails are freed as the parser discards them. */
%destructor { free_tree($$); } <node>

%%

sql:
    statement         { scsql_set_root($1); scsql_begin_initial(); }
  | other_statement   { scsql_set_root($1); }
  | escape_statement  { scsql_set_root($1); }
  ;

statement:
    select_statement
  | delete_positioned
  | delete_searched
  | insert_statement
  | update_positioned
  | update_searched
  ;

other_statement:
    OTHER_WORD        { MK($$, leaf(0, "")); }
  ;

escape_statement:
    LEAD_BRACE        { MK($$, leaf(61, "")); }
  ;

delete_positioned:
    DELETE FROM table_name WHERE CURRENT OF cursor_name
                      { MK($$, node(18, "DELETE FROM " A1 " WHERE CURRENT OF " A2, 2, $3, $7)); }
  ;

delete_searched:
    DELETE FROM table_name opt_where
                      { MK($$, node(19, "DELETE FROM " A1 " " A2, 2, $3, $4)); }
  ;

insert_statement:
    INSERT INTO table_name opt_column_list insert_source
                      { MK($$, node(28, "INSERT INTO " A1 " " A2 " " A3, 3, $3, $4, $5)); }
  ;

  /* The VALUES keyword and its parentheses are regenerated, so the text of
   * an INSERT stays the statement it was. */
insert_source:
    VALUES '(' value_list ')'  { MK($$, node(100, "VALUES ( " A1 " )", 1, $3)); }
  | query_spec                 { MK($$, node(100, A1, 1, $1)); }
  ;

select_statement:
    query_spec opt_order_by    { MK($$, node(74, A1 " " A2, 2, $1, $2)); }
  ;

query_spec:
    SELECT select_head select_list table_expression
                      { MK($$, node(72, "SELECT " A1 " " A2 " " A3, 3, $2, $3, $4)); }
  ;

set_quantifier:
    %empty       { MK($$, leaf(42, "")); }
  | ALL               { MK($$, leaf(42, "ALL")); }
  | DISTINCT          { MK($$, leaf(42, "DISTINCT")); }
  ;

top_percent:
    %empty       { MK($$, leaf(53, "")); }
  | PERCENT           { MK($$, leaf(53, "PERCENT")); }
  ;

top_ties:
    %empty       { MK($$, leaf(53, "")); }
  | WITH TIES         { MK($$, leaf(53, "WITH TIES")); }
  ;

  /* The options a head names behind its quantifier, in the order written,
   * each with a blank before it (a head without any reads as before). */
select_options:
    %empty            { MK($$, leaf(42, "")); }
  | select_options SELECT_OPTION
                      { MK($$, node(42, A1 " " A2, 2, $1, tleaf(42, $2))); }
  ;

select_head:
    set_quantifier select_options
                      { MK($$, node(53, A1 A2, 2, $1, $2)); }
  | set_quantifier TOP integer top_percent top_ties
                      { MK($$, node(53, A1 " TOP " A2 " " A3 " " A4, 4, $1, $3, $4, $5)); }
  | set_quantifier TOP integer ',' integer top_percent top_ties
                      { MK($$, node(53, A1 " TOP " A2 "," A3 " " A4 " " A5, 5, $1, $3, $5, $6, $7)); }
  | set_quantifier TOP '(' expression ')' top_percent top_ties
                      { MK($$, node(53, A1 " TOP (" A2 ") " A3 " " A4, 4, $1, $4, $6, $7)); }
  | set_quantifier TOP '(' expression ',' expression ')' top_percent top_ties
                      { MK($$, node(53, A1 " TOP (" A2 ", " A3 ") " A4 " " A5, 5, $1, $4, $6, $8, $9)); }
  ;

update_positioned:
    UPDATE table_name SET assignment_list WHERE CURRENT OF cursor_name
                      { MK($$, node(96, "UPDATE " A1 " SET " A2 " WHERE CURRENT OF " A3, 3, $2, $4, $8)); }
  ;

assignment_list:
    assignment                       { MK($$, node(5, A1, 1, $1)); }
  | assignment_list ',' assignment   { MK($$, node(5, A1 ", " A2, 2, $1, $3)); }
  ;

  /* An assignment is written back with "=": any other operator would turn
   * a statement the server rejects into one it runs, so it is refused. */
assignment:
    column_ident COMPARISON expression
                      { if (!$2 || strcmp($2->text, "=") != 0) {
                          free_tree($1); free_tree($3); scsql_error("syntax error"); YYABORT; }
                        MK($$, node(4, A1 " = " A2, 2, $1, $3)); }
  | column_ident COMPARISON NULLX
                      { if (!$2 || strcmp($2->text, "=") != 0) {
                          free_tree($1); scsql_error("syntax error"); YYABORT; }
                        MK($$, node(4, A1 " = NULL", 1, $1)); }
  ;

update_searched:
    UPDATE table_name FROM table_list SET assignment_list opt_where
                      { MK($$, node(97, "UPDATE " A1 " FROM " A2 " SET " A3 " " A4, 4, $2, $4, $6, $7)); }
  | UPDATE table_name SET assignment_list FROM table_list opt_where
                      { MK($$, node(97, "UPDATE " A1 " SET " A2 " FROM " A3 " " A4, 4, $2, $4, $6, $7)); }
  | UPDATE table_name SET assignment_list opt_where
                      { MK($$, node(97, "UPDATE " A1 " SET " A2 " " A3, 3, $2, $4, $5)); }
  ;

opt_where:
    %empty       { MK($$, leaf(54, "")); }
  | where_clause      { MK($$, node(54, A1, 1, $1)); }
  ;

select_list:
    select_item                  { MK($$, node(73, A1, 1, $1)); }
  | select_list ',' select_item  { MK($$, node(73, A1 ", " A2, 2, $1, $3)); }
  | '*'                          { MK($$, leaf(73, "*")); }
  ;

table_expression:
    opt_where opt_group_by opt_having opt_union opt_order_by
                      { MK($$, node(86, A1 " " A2 " " A3 " " A4 " " A5, 5, $1, $2, $3, $4, $5)); }
  | FROM table_list opt_where opt_group_by opt_having opt_union opt_order_by
                      { MK($$, node(86, "FROM " A1 " " A2 " " A3 " " A4 " " A5 " " A6, 6, $2, $3, $4, $5, $6, $7)); }
  ;

table_list:
    table_ref                  { MK($$, node(90, A1, 1, $1)); }
  | table_list ',' table_ref   { MK($$, node(90, A1 ", " A2, 2, $1, $3)); }
  ;

table_ref:
    table_name_ref     { MK($$, node(89, A1, 1, $1)); }
  | oj_escape          { MK($$, node(89, A1, 1, $1)); }
  | joined_or_derived  { MK($$, node(89, A1, 1, $1)); }
  ;

table_name_ref:
    table_name                           { MK($$, node(46, A1, 1, $1)); }
  | table_name opt_as correlation_name   { MK($$, node(46, A1 " " A2 " " A3, 3, $1, $2, $3)); }
  ;

joined_or_derived:
    joined_table       { MK($$, node(29, A1, 1, $1)); }
  | '(' query_spec ')' opt_as correlation_name opt_order_by
                       { MK($$, node(29, "( " A1 " ) " A2 " " A3 " " A4, 4, $2, $4, $5, $6)); }
  | '(' joined_or_derived ')'
                       { MK($$, node(29, "( " A1 " )", 1, $2)); }
  ;

joined_table:
    table_ref join_kind JOIN table_ref ON search_condition
                       { MK($$, node(62, A1 " " A2 " JOIN " A3 " ON " A4, 4, $1, $2, $4, $6)); }
  ;

join_kind:
    inner_kind            { MK($$, node(30, A1, 1, $1)); }
  | outer_side opt_outer  { MK($$, node(30, A1 " " A2, 2, $1, $2)); }
  ;

inner_kind:
    INNER              { MK($$, leaf(27, "INNER")); }
  ;

outer_side:
    LEFT               { MK($$, leaf(56, "LEFT")); }
  | RIGHT              { MK($$, leaf(56, "RIGHT")); }
  | FULL               { MK($$, leaf(56, "FULL")); }
  ;

opt_outer:
    %empty        { MK($$, leaf(51, "")); }
  | OUTER              { MK($$, leaf(51, "OUTER")); }
  ;

where_clause:
    WHERE search_condition  { MK($$, node(101, "WHERE " A1, 1, $2)); }
  ;

opt_group_by:
    %empty             { MK($$, leaf(47, "")); }
  | GROUP BY column_list    { MK($$, node(47, "GROUP BY " A1, 1, $3)); }
  ;

column_list:
    column_ref                   { MK($$, node(12, A1, 1, $1)); }
  | column_list ',' column_ref   { MK($$, node(12, A1 ", " A2, 2, $1, $3)); }
  ;

opt_having:
    %empty                  { MK($$, leaf(48, "")); }
  | HAVING search_condition      { MK($$, node(48, "HAVING " A1, 1, $2)); }
  ;

opt_order_by:
    %empty        { MK($$, leaf(50, "")); }
  | order_by_clause    { MK($$, node(50, A1, 1, $1)); }
  ;

opt_union:
    %empty        { MK($$, leaf(52, "")); }
  | union_clause       { MK($$, node(52, A1, 1, $1)); }
  ;

opt_column_list:
    %empty              { MK($$, leaf(45, "")); }
  | '(' column_list ')'      { MK($$, node(45, "( " A1 " )", 1, $2)); }
  ;

union_clause:
    UNION query_spec         { MK($$, node(94, "UNION " A1, 1, $2)); }
  | UNION ALL query_spec     { MK($$, node(94, "UNION ALL " A1, 1, $3)); }
  ;

order_by_clause:
    ORDER BY sort_list       { MK($$, node(55, "ORDER BY " A1, 1, $3)); }
  ;

sort_list:
    sort_item                { MK($$, node(81, A1, 1, $1)); }
  | sort_list ',' sort_item  { MK($$, node(81, A1 ", " A2, 2, $1, $3)); }
  ;

sort_item:
    integer opt_direction     { MK($$, node(80, A1 " " A2, 2, $1, $2)); }
  | column_ref opt_direction  { MK($$, node(80, A1 " " A2, 2, $1, $2)); }
  ;

opt_direction:
    %empty        { MK($$, leaf(44, "")); }
  | ASC                { MK($$, leaf(44, "ASC")); }
  | DESC               { MK($$, leaf(44, "DESC")); }
  ;

search_condition:
    %empty                           { MK($$, leaf(68, "")); }
  | search_condition OR search_condition  { MK($$, node(68, A1 " OR " A2, 2, $1, $3)); }
  | search_condition AND search_condition { MK($$, node(68, A1 " AND " A2, 2, $1, $3)); }
  | NOT search_condition                  { MK($$, node(68, "NOT " A1, 1, $2)); }
  | '(' search_condition ')'              { MK($$, node(68, "( " A1 " )", 1, $2)); }
  | predicate                             { MK($$, node(68, A1, 1, $1)); }
  ;

predicate:
    comparison_predicate   { MK($$, node(59, A1, 1, $1)); }
  | between_predicate      { MK($$, node(59, A1, 1, $1)); }
  | like_predicate         { MK($$, node(59, A1, 1, $1)); }
  | null_predicate         { MK($$, node(59, A1, 1, $1)); }
  | in_predicate           { MK($$, node(59, A1, 1, $1)); }
  | quantified_predicate   { MK($$, node(59, A1, 1, $1)); }
  | exists_predicate       { MK($$, node(59, A1, 1, $1)); }
  | old_join_predicate     { MK($$, node(59, A1, 1, $1)); }
  ;

old_join_predicate:
    column_ref old_join_op column_ref  { MK($$, node(84, A1 " " A2 " " A3, 3, $1, $2, $3)); }
  ;

comparison_predicate:
    expression comparison_op expression { MK($$, node(14, A1 " " A2 " " A3, 3, $1, $2, $3)); }
  | expression comparison_op subquery   { MK($$, node(14, A1 " " A2 " " A3, 3, $1, $2, $3)); }
  ;

between_predicate:
    expression NOT BETWEEN expression AND expression
                      { MK($$, node(6, A1 " NOT BETWEEN " A2 " AND " A3, 3, $1, $4, $6)); }
  | expression BETWEEN expression AND expression
                      { MK($$, node(6, A1 " BETWEEN " A2 " AND " A3, 3, $1, $3, $5)); }
  ;

like_predicate:
    expression NOT LIKE like_pattern opt_escape
                      { MK($$, node(31, A1 " NOT LIKE " A2 " " A3, 3, $1, $4, $5)); }
  | expression LIKE like_pattern opt_escape
                      { MK($$, node(31, A1 " LIKE " A2 " " A3, 3, $1, $3, $4)); }
  ;

opt_escape:
    %empty                              { MK($$, leaf(49, "")); }
  | escape_clause                            { MK($$, node(49, A1, 1, $1)); }
  | vendor_open escape_clause vendor_close   { MK($$, node(49, A1 " " A2 " " A3, 3, $1, $2, $3)); }
  | esc_open escape_clause esc_close         { MK($$, node(49, A1 " " A2 " " A3, 3, $1, $2, $3)); }
  ;

escape_clause:
    ESCAPE_CLAUSE      { MK($$, tleaf(21, $1)); }
  ;

null_predicate:
    column_ref IS NOT NULLX   { MK($$, node(33, A1 " IS NOT NULL", 1, $1)); }
  | column_ref IS NULLX       { MK($$, node(33, A1 " IS NULL", 1, $1)); }
  | value_item IS NOT NULLX   { MK($$, node(33, A1 " IS NOT NULL", 1, $1)); }
  | value_item IS NULLX       { MK($$, node(33, A1 " IS NULL", 1, $1)); }
  ;

in_predicate:
    expression NOT IN subquery            { MK($$, node(26, A1 " NOT IN " A2, 2, $1, $4)); }
  | expression IN subquery                { MK($$, node(26, A1 " IN " A2, 2, $1, $3)); }
  | expression NOT IN '(' value_list ')'  { MK($$, node(26, A1 " NOT IN ( " A2 " )", 2, $1, $5)); }
  | expression IN '(' value_list ')'      { MK($$, node(26, A1 " IN ( " A2 " )", 2, $1, $4)); }
  ;

value_list:
    value_item                 { MK($$, node(99, A1, 1, $1)); }
  | value_list ',' value_item  { MK($$, node(99, A1 ", " A2, 2, $1, $3)); }
  ;

quantified_predicate:
    expression comparison_op quantifier subquery
                      { MK($$, node(66, A1 " " A2 " " A3 " " A4, 4, $1, $2, $3, $4)); }
  ;

quantifier:
    ANY                { MK($$, leaf(2, "ANY")); }
  | ALL                { MK($$, leaf(2, "ALL")); }
  ;

exists_predicate:
    EXISTS subquery    { MK($$, node(22, "EXISTS " A1, 1, $2)); }
  ;

subquery:
    '(' SELECT set_quantifier select_list FROM table_list opt_where opt_group_by opt_having ')'
                      { MK($$, node(85, "( SELECT " A1 " " A2 " FROM " A3 " " A4 " " A5 " " A6 " )", 6,
                                    $3, $4, $6, $7, $8, $9)); }
  ;

expression:
    term                        { MK($$, node(23, A1, 1, $1)); }
  | expression CONCAT term      { MK($$, node(23, A1 " || " A2, 2, $1, $3)); }
  | expression '+' term         { MK($$, node(23, A1 " + " A2, 2, $1, $3)); }
  | expression '-' term         { MK($$, node(23, A1 " - " A2, 2, $1, $3)); }
  | simple_case                 { MK($$, node(23, A1, 1, $1)); }
  | searched_case               { MK($$, node(23, A1, 1, $1)); }
  ;

term:
    factor                { MK($$, node(91, A1, 1, $1)); }
  | term '*' factor       { MK($$, node(91, A1 " * " A2, 2, $1, $3)); }
  | term '/' factor       { MK($$, node(91, A1 " / " A2, 2, $1, $3)); }
  ;

factor:
    primary               { MK($$, node(24, A1, 1, $1)); }
  | '+' primary           { MK($$, node(24, "+" A1, 1, $2)); }
  | '-' primary           { MK($$, node(24, "-" A1, 1, $2)); }
  ;

primary:
    column_ref            { MK($$, node(60, A1, 1, $1)); }
  | parameter             { MK($$, node(60, A1, 1, $1)); }
  | literal               { MK($$, node(60, A1, 1, $1)); }
  | function_escape       { MK($$, node(60, A1, 1, $1)); }
  | function_call         { MK($$, node(60, A1, 1, $1)); }
  | set_function_call     { MK($$, node(60, A1, 1, $1)); }
  | USER                  { MK($$, leaf(60, "USER")); }
  | subquery              { MK($$, node(60, A1, 1, $1)); }
  | '(' expression ')'    { MK($$, node(60, "( " A1 " )", 1, $2)); }
  ;

opt_as:
    %empty           { MK($$, leaf(43, "")); }
  | AS                    { MK($$, leaf(43, "AS")); }
  ;

select_item:
    expression            { MK($$, node(75, A1, 1, $1)); }
  | expression opt_as column_alias
                          { MK($$, node(75, A1 " " A2 " " A3, 3, $1, $2, $3)); }
  | NAME '.' '*'
      { SCR_NODE *t; MK(t, node(88, A1, 1, tleaf(87, $1)));
        MK($$, node(75, A1 ".*", 1, t)); }
  | NAME '.' NAME '.' '*'
      { SCR_NODE *t; MK(t, node(88, A1 "." A2, 2, tleaf(57, $1), tleaf(87, $3)));
        MK($$, node(75, A1 ".*", 1, t)); }
  | NAME '.' NAME '.' NAME '.' '*'
      { SCR_NODE *t; MK(t, node(88, A1 "." A2 "." A3, 3, tleaf(63, $1), tleaf(57, $3), tleaf(87, $5)));
        MK($$, node(75, A1 ".*", 1, t)); }
  | NAME '.' '.' NAME '.' '*'
      { SCR_NODE *t; MK(t, node(88, A1 ".." A2, 2, tleaf(63, $1), tleaf(88, $4)));
        MK($$, node(75, A1 ".*", 1, t)); }
  | NAME ':' NAME '.' '*'
      { SCR_NODE *t; MK(t, node(88, A1 ":" A2, 2, tleaf(63, $1), tleaf(88, $3)));
        MK($$, node(75, A1 ".*", 1, t)); }
  | NAME ':' NAME '.' NAME '.' '*'
      { SCR_NODE *t; MK(t, node(88, A1 ":" A2 "." A3, 3, tleaf(63, $1), tleaf(57, $3), tleaf(87, $5)));
        MK($$, node(75, A1 ".*", 1, t)); }
  | NAME '@' NAME ':' NAME '.' NAME '.' '*'
      { SCR_NODE *l, *t; MK(l, node(63, A1 "@" A2, 2, tleaf(64, $1), tleaf(64, $3)));
        MK(t, node(88, A1 ":" A2 "." A3, 3, l, tleaf(57, $5), tleaf(87, $7)));
        MK($$, node(75, A1 ".*", 1, t)); }
  | NAME '@' NAME ':' NAME '.' '*'
      { SCR_NODE *l, *t; MK(l, node(63, A1 "@" A2, 2, tleaf(64, $1), tleaf(64, $3)));
        MK(t, node(88, A1 ":" A2, 2, l, tleaf(87, $5)));
        MK($$, node(75, A1 ".*", 1, t)); }
  ;

value_item:
    parameter             { MK($$, node(98, A1, 1, $1)); }
  | literal               { MK($$, node(98, A1, 1, $1)); }
  | USER                  { MK($$, leaf(98, "USER")); }
  ;

like_pattern:
    parameter             { MK($$, node(58, A1, 1, $1)); }
  | STRING                { MK($$, tleaf(58, $1)); }
  | USER                  { MK($$, leaf(58, "USER")); }
  ;

  /* Only COUNT takes "*": another name with it is refused rather than
   * regenerated as a different function. */
set_function_call:
    set_function_name '(' '*' ')'
      { bool count = is_count($1->text);
        free_tree($1);
        if (!count) { scsql_error("syntax error"); YYABORT; }
        MK($$, leaf(76, "COUNT(*)")); }
  | set_function_name '(' DISTINCT column_ref ')'
      { MK($$, node(76, A1 "( DISTINCT " A2 " )", 2, $1, $4)); }
  | set_function_name '(' expression ')'
      { MK($$, node(76, A1 "( " A2 " )", 2, $1, $3)); }
  ;

literal:
    STRING            { MK($$, tleaf(32, $1)); }
  | integer           { MK($$, node(32, A1, 1, $1)); }
  | DECNUM            { MK($$, tleaf(32, $1)); }
  | FLOATNUM          { MK($$, tleaf(32, $1)); }
  | datetime_escape   { MK($$, node(32, A1, 1, $1)); }
  | HEXNUM            { MK($$, tleaf(7, $1)); }
  ;

table_name:
    table_ident
      { MK($$, node(88, A1, 1, $1)); }
  | NAME '.' NAME
      { MK($$, node(88, A1 "." A2, 2, tleaf(63, $1), tleaf(87, $3))); }
  | NAME '.' '.' NAME
      { MK($$, node(88, A1 ".." A2, 2, tleaf(63, $1), tleaf(87, $4))); }
  | NAME '.' NAME '.' NAME
      { MK($$, node(88, A1 "." A2 "." A3, 3, tleaf(63, $1), tleaf(57, $3), tleaf(87, $5))); }
  | NAME '@' NAME
      { MK($$, node(88, A1 "@" A2, 2, tleaf(87, $1), tleaf(63, $3))); }
  | NAME '.' NAME '@' NAME
      { MK($$, node(88, A1 "." A2 "@" A3, 3, tleaf(57, $1), tleaf(87, $3), tleaf(63, $5))); }
  | NAME ':' NAME
      { MK($$, node(88, A1 ":" A2, 2, tleaf(63, $1), tleaf(87, $3))); }
  | NAME '@' NAME ':' NAME
      { SCR_NODE *l; MK(l, node(63, A1 "@" A2, 2, tleaf(64, $1), tleaf(64, $3)));
        MK($$, node(88, A1 ":" A2, 2, l, tleaf(87, $5))); }
  | NAME ':' NAME '.' NAME
      { MK($$, node(88, A1 ":" A2 "." A3, 3, tleaf(63, $1), tleaf(57, $3), tleaf(87, $5))); }
  | NAME '@' NAME ':' NAME '.' NAME
      { SCR_NODE *l; MK(l, node(63, A1 "@" A2, 2, tleaf(64, $1), tleaf(64, $3)));
        MK($$, node(88, A1 ":" A2 "." A3, 3, l, tleaf(57, $5), tleaf(87, $7))); }
  ;

column_ref:
    column_ident
      { MK($$, node(11, A1, 1, $1)); }
  | NAME '.' NAME
      { MK($$, node(11, A1 "." A2, 2, tleaf(87, $1), tleaf(10, $3))); }
  | NAME '.' NAME '.' NAME
      { MK($$, node(11, A1 "." A2 "." A3, 3, tleaf(57, $1), tleaf(87, $3), tleaf(10, $5))); }
  ;

table_ident:       NAME   { MK($$, tleaf(87, $1)); } ;
column_ident:      NAME   { MK($$, tleaf(10, $1)); } ;
column_alias:      NAME   { MK($$, tleaf(9, $1)); } ;
cursor_name:       NAME   { MK($$, tleaf(16, $1)); } ;
parameter:         PARAM  { MK($$, leaf(20, "?")); } ;
correlation_name:  NAME   { MK($$, tleaf(15, $1)); } ;
integer:           INTNUM { MK($$, tleaf(95, $1)); } ;
comparison_op:     COMPARISON { MK($$, tleaf(13, $1)); } ;
old_join_op:       OLDJOIN_OP { MK($$, tleaf(56, $1)); } ;
set_function_name: SETFUNC    { MK($$, tleaf(1, $1)); } ;

datetime_escape:
    date_escape        { MK($$, node(35, A1, 1, $1)); }
  | time_escape        { MK($$, node(35, A1, 1, $1)); }
  | timestamp_escape   { MK($$, node(35, A1, 1, $1)); }
  ;

date_escape:
    vendor_open date_literal vendor_close  { MK($$, node(34, A1 " " A2 " " A3, 3, $1, $2, $3)); }
  | esc_open date_literal esc_close        { MK($$, node(34, A1 " " A2 " " A3, 3, $1, $2, $3)); }
  ;

time_escape:
    vendor_open time_literal vendor_close  { MK($$, node(40, A1 " " A2 " " A3, 3, $1, $2, $3)); }
  | esc_open time_literal esc_close        { MK($$, node(40, A1 " " A2 " " A3, 3, $1, $2, $3)); }
  ;

timestamp_escape:
    vendor_open timestamp_literal vendor_close  { MK($$, node(41, A1 " " A2 " " A3, 3, $1, $2, $3)); }
  | esc_open timestamp_literal esc_close        { MK($$, node(41, A1 " " A2 " " A3, 3, $1, $2, $3)); }
  ;

date_literal:      DATE_LIT  { MK($$, tleaf(17, $1)); } ;
time_literal:      TIME_LIT  { MK($$, tleaf(92, $1)); } ;
timestamp_literal: TS_LIT    { MK($$, tleaf(93, $1)); } ;

oj_escape:
    esc_open OJ joined_table esc_close        { MK($$, node(38, A1 " oj " A2 " " A3, 3, $1, $3, $4)); }
  | vendor_open OJ joined_table vendor_close  { MK($$, node(38, A1 " oj " A2 " " A3, 3, $1, $3, $4)); }
  ;

function_escape:
    esc_open FN function_call esc_close        { MK($$, node(39, A1 " fn " A2 " " A3, 3, $1, $3, $4)); }
  | vendor_open FN function_call vendor_close  { MK($$, node(39, A1 " fn " A2 " " A3, 3, $1, $3, $4)); }
  ;

function_call:
    function_name '(' function_args ')'   { MK($$, node(67, A1 "( " A2 " )", 2, $1, $3)); }
  ;

function_name:     NAME  { MK($$, tleaf(25, $1)); } ;

function_args:
    %empty                        { MK($$, leaf(3, "")); }
  | expression                         { MK($$, node(3, A1, 1, $1)); }
  | expression ',' function_args       { MK($$, node(3, A1 ", " A2, 2, $1, $3)); }
  | expression FROM expression         { MK($$, node(3, A1 " FROM " A2, 2, $1, $3)); }
  | expression IN expression           { MK($$, node(3, A1 " IN " A2, 2, $1, $3)); }
  ;

esc_open:     ESC_OPEN     { MK($$, leaf(36, "{")); } ;
esc_close:    ESC_CLOSE    { MK($$, leaf(37, "}")); } ;
vendor_open:  VENDOR_OPEN  { MK($$, leaf(36, " --(* VENDOR(Microsoft), PRODUCT(ODBC) ")); } ;
vendor_close: VENDOR_CLOSE { MK($$, leaf(37, " *)--")); } ;

simple_case:
    CASE expression simple_when_list END   { MK($$, node(77, "CASE " A1 " " A2 " END", 2, $2, $3)); }
  ;

simple_when_list:
    simple_when                    { MK($$, node(78, A1, 1, $1)); }
  | simple_when_list simple_when   { MK($$, node(78, A1 " " A2, 2, $1, $2)); }
  ;

simple_when:
    WHEN expression THEN expression  { MK($$, node(79, "WHEN " A1 " THEN " A2, 2, $2, $4)); }
  | ELSE expression                  { MK($$, node(79, "ELSE " A1, 1, $2)); }
  ;

searched_case:
    CASE searched_when_list END      { MK($$, node(69, "CASE " A1 " END", 1, $2)); }
  ;

searched_when_list:
    searched_when                      { MK($$, node(70, A1, 1, $1)); }
  | searched_when_list searched_when   { MK($$, node(70, A1 " " A2, 2, $1, $2)); }
  ;

searched_when:
    WHEN search_condition THEN expression  { MK($$, node(71, "WHEN " A1 " THEN " A2, 2, $2, $4)); }
  | ELSE expression                        { MK($$, node(71, "ELSE " A1, 1, $2)); }
  ;

%%

void scsql_error(const char *message);
