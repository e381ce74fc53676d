// Socket start-up and clean-up around the library's life in a process.
#pragma once

// Starts Windows Sockets 2.2: 1, or 0 (logged) when it cannot start.
int drv_init_sockets();
// Ends the start-up of drv_init_sockets. Returns 1.
int drv_term_sockets();
