SELECT k, /* a */ v -- b
 FROM t@ # c
 ORDER Bk --