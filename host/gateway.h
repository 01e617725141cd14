// The gateway for every path under /api/: the token rule, the sign of life
// and the route table, where the routes of every part of the host meet.
#pragma once

#include <httplib.h>

namespace kivo {

// Installs the static file handler at / and the gateway under /api/.
void installHandlers(httplib::Server& server);

}  // namespace kivo
