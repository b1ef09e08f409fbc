// Configuration lines read by the runtime host are scanned against fixed
// formats: any input line against each of them, into buffers of the sizes
// the reader uses.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/kernel/format_scan.h"

using namespace k7r;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  const char* input = line.c_str();

  char name[33];
  int major = 0, minor = 0;
  if (scanString(input, "%32s == %d.%d", name, &major, &minor) > 3) std::abort();

  char key[130], value[130];
  int consumed = -1;
  scanString(input, " %129[^= ] = \"%129[^\"]%n", key, value, &consumed);
  if (consumed > int(line.size())) std::abort();

  char section[128], entry[128], op[3], operand[130];
  scanString(input, " [%127[^]]] %127[^ \t=] %2[=<>!] %129[^ \t}]", section, entry, op, operand);

  float single = 0;
  double twice = 0;
  long double wide = 0;
  unsigned short small = 0;
  long long big = 0;
  scanString(input, "%f %lf %Lf %hu %lld", &single, &twice, &wide, &small, &big);

  wchar_t text[130];
  char bytes[8];
  int ints[3] = {};
  scanString(input, "%129ls %8c %i %x %o", text, bytes, &ints[0], &ints[1], &ints[2]);

  // The allocating forms hand back heap text the caller frees.
  char* allocated = nullptr;
  char* set = nullptr;
  if (scanString(input, "%as %a[^\n]", &allocated, &set) < 0) std::abort();
  std::free(allocated);
  std::free(set);
  return 0;
}
