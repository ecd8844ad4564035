// placeholder
#include "platform/ini_cache.hpp"
