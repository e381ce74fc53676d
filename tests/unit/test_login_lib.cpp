// A stand-in for the login-dialog library: completes the connect string
// without asking, confirming or cancelling as KOR_TEST_LOGIN_ANSWER says.
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" __attribute__((visibility("default"))) int BrwLOGIN(void *, const char *driver,
                                                               const char *connstr, char **out,
                                                               int) {
  std::string s = std::string(connstr) + ";UID=dialog;PWD={p;w};DRIVERNAME=" + driver;
  *out = strdup(s.c_str());
  const char *answer = std::getenv("KOR_TEST_LOGIN_ANSWER");
  return answer && std::strcmp(answer, "1") == 0 ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) void BrwLOGIN_Free(char *text) {
  std::free(text);
}
