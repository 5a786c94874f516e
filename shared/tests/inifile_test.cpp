#include "IniFile.h"

#include <gtest/gtest.h>
