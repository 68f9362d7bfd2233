// The library logs through the core library's one log call (BaseCore/Log.h): QXLOG, QXTRACE and
// QXCONSOLE with a named level, a unit name, a wide format and at most nine arguments.
#pragma once

#include "BaseCore/Log.h"
