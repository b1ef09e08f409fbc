// kolvirtdata SOURCES OUT: writes the soccer program's data set into OUT
// from the descriptions in SOURCES (tools/kolvirtdata), as build.txt there
// lists them.
#include <cstdio>

#include "kolvirt_DataBuild.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kolvirtdata SOURCES OUT\n");
    return 2;
  }
  std::string error;
  if (!kolvirt::buildDataSet(argv[1], argv[2], error)) {
    std::fprintf(stderr, "kolvirtdata: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
