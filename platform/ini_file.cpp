// placeholder
#include "platform/ini_file.hpp"
