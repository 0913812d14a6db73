#include "fakeacc.h"
#include "memtree.h"
#include <gtest/gtest.h>
