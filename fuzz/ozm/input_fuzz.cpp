// The engine's pull tokenizer reads scene and configuration text: a run of
// operations chosen by the input's first bytes over the text that follows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "ozm_Input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  uint8_t operationCount = in.byte() % 32;
  std::string operations = in.text(operationCount);
  std::string text = in.rest();
  // Exactly the text's bytes: the reader must not look past its length.
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  {
    ozm_CharBufferInput reader(copy, int32_t(text.size()));
    char buffer[64];
    for (size_t i = 0; i < operations.size(); ++i) {
      uint8_t op = uint8_t(operations[i]);
      // The mask bits come from the operation byte itself.
      uint32_t mask = (uint32_t(op) * 0x9E3779B1u) & 0xFFFFFu;
      switch (op % 16) {
        case 0: {
          char c;
          reader.read(c);
          break;
        }
        case 1: {
          char c;
          reader.peek(c);
          break;
        }
        case 2: reader.read_str(buffer, int(sizeof buffer), " ,;"); break;
        case 3: reader.read_c_str(buffer, int(sizeof buffer), "\n"); break;
        case 4: reader.peek_str(buffer, int(sizeof buffer), " "); break;
        case 5: reader.peek_c_str(buffer, int(sizeof buffer), ")"); break;
        case 6: reader.getToken(buffer, int(sizeof buffer), mask, mask >> 4, (op & 16) != 0); break;
        case 7: reader.skipToken("ver"); break;
        case 8: reader.skipCharacters(" \t\r\n"); break;
        case 9: reader.skipNotCharacters(";"); break;
        case 10: reader.skipSpaces(); break;
        case 11: {
          int32_t v;
          reader.read(v);
          break;
        }
        case 12: {
          uint32_t v;
          reader.read(v);
          break;
        }
        case 13: {
          float v;
          reader.read(v);
          break;
        }
        // The length excludes the terminator, as the number readers pass it.
        case 14: reader.copyNumber(buffer, int(sizeof buffer) - 1, ozm_Input::NumberType(op % 3)); break;
        case 15: reader.readMore(); break;
      }
    }
  }
  std::free(copy);
  return 0;
}
