// Opening a connection: the operation table, the agent environment and
// connection, and the capabilities the agent reports.
#pragma once

#include <string>

struct Conn;

// Opens an allocated connection ('A' or 'W' connect); the outcome is the
// connection's state (2 on success), error code and messages. Runs under
// ConnectLock.
void ConnOpen(Conn *conn, char mode);
// Asks the agent for the SQL-type conversion table into the connection's
// type-table reference (word 0 when there is none).
void ConnGetTypeTable(Conn *conn);
// The host text handed to the agent: "host:port" when the port text is a
// number from 1 to 65535 and both fit in 254 characters, else the host.
std::string ConnHostText(const char *host, const char *port);
