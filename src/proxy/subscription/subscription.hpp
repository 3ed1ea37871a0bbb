#pragma once

// What the commands use of subscriptions: reading pasted text or a body into servers
// (content.hpp) and downloading a subscription into a new record with its servers
// (download.hpp, with the naming of naming.hpp).

#include "proxy/subscription/content.hpp"   // IWYU pragma: export
#include "proxy/subscription/download.hpp"  // IWYU pragma: export
#include "proxy/subscription/naming.hpp"    // IWYU pragma: export
