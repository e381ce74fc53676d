// The libraries' string resources (ids and texts as the Windows builds had
// them). The two builds differ only in the file name and the set-up name.
#include "platform/winsys.h"

const char *KorStringResource(unsigned id) {
  switch (id) {
    case 1: return "Brantlow ODBC";
    case 2: return "Brantlow ODBC Agent Loaded.";
    case 3: return "Brantlow ODBC Agent Unloaded.";
    case 4: return "Session debugging is enabled.\nCheck %s for details.";
    case 5: return "Unable to initialize the ODBC layer.";
    case 6: return "Unable to determine the Brantlow installation directory.";
    case 200: return "Unable to initialize the working parameters.";
    case 201: return "Unable to initialize the network layer.";
    case 202: return "The Brantlow ODBC driver requires Win32.";
#ifdef UNICODE
    case 203: return "kordrvw.dll";
    case 204: return "Brantlow Solo for MySQL 5.x (Unicode)";
#else
    case 203: return "kordrv.dll";
    case 204: return "Brantlow Solo for MySQL 5.x";
#endif
    case 205: return "1.8";
    case 208: return "WIN32";
    default: return nullptr;
  }
}
