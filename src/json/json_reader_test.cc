#include "json/json_reader.h"

#include <gtest/gtest.h>
