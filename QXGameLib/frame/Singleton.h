// The library's singletons are reached through the core library's template.
#pragma once

#include "BaseCore/Singleton.h"
