// placeholder
#include "platform/file_copy.hpp"
