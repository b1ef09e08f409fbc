// kolvirtcheck DATA [MANIFEST]: checks the soccer program's data set in
// DATA (see kolvirt_DataCheck.h) against the manifest (by default the
// manifest.txt beside the descriptions); prints each problem and exits 1
// when there is any.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "kolvirt_DataCheck.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: kolvirtcheck DATA [MANIFEST]\n");
    return 2;
  }
  const char* manifestPath = argc == 3 ? argv[2] : KOLVIRT_MANIFEST;
  std::ifstream in(manifestPath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kolvirtcheck: cannot read %s\n", manifestPath);
    return 2;
  }
  std::stringstream manifest;
  manifest << in.rdbuf();
  const std::vector<std::string> problems = kolvirt::checkDataSet(argv[1], manifest.str());
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  std::printf("kolvirtcheck: %zu problem(s) in %s\n", problems.size(), argv[1]);
  return problems.empty() ? 0 : 1;
}
