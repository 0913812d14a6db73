// The tests' main: the thread is a COM apartment, as the program's is.
#include "oleacc.hpp"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ComInit com;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
