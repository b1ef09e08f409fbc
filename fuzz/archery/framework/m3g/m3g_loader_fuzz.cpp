// Scene files come from the data folder and from external references inside
// other scene files: read arbitrary bytes as an .m3g file, then walk what
// was built the way the game first touches a scene (find by id, animate).
#include <cstddef>
#include <cstdint>

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "m3g/m3g_Loader.h"
#include "m3g/m3g_Object3D.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  com_Exception::clear();
  com_Ref<com_ByteArray> array(com_ByteArray::create(data, static_cast<int32_t>(size)));
  if (!array) return 0;
  com_Ref<com_RefArray> roots;
  m3g_Loader::loadFromByteArray(array.get(), 0, roots.slot());
  if (roots) {
    for (int32_t i = 0; i < roots->length(); ++i) {
      com_Ref<m3g_Object3D> object;
      com_guardedCast(object.slot(), roots->get(i));
      if (!object) continue;
      com_Ref<m3g_Object3D> found;
      object->find(12345, found.slot());
      uint8_t handled = 1;
      object->animate(500, &handled);
    }
  }
  com_Exception::clear();
  return 0;
}
