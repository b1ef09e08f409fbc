// A particle system's saved state comes back from the game's record store:
// load arbitrary bytes into a system of 25 particles, then run it for a few
// frames (emission, movement, fading) and draw it with the renderer's
// particle batch through the GL table that does nothing.
#include <cstddef>
#include <cstdint>

#include "common/com_ByteArray.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Particles.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_Random.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  com_Exception::clear();
  kwtvGL::uninstallTable();
  com_Ref<com_ByteArray> bytes(com_ByteArray::create(data, static_cast<int32_t>(size)));
  com_Ref<mid_ByteArrayInputStream> input(new mid_ByteArrayInputStream(bytes.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(input.get()));
  com_Ref<mid_Random> random(new mid_Random(1));
  m3g_ParticlesParams params;
  params.continuousEmission = 1;
  params.emissionRate = 200;
  params.emissionTime = 250;
  params.rotatedQuads = size % 2 == 0 ? 1 : 0;
  params.gravity = 1.5f;
  params.drag = 0.5f;
  params.shrinkRate = 0.2f;
  com_Ref<m3g_Particles> particles(new m3g_Particles(25, nullptr, params, random.get()));
  particles->loadState(in.get());
  com_Exception::clear();

  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  camera->setPerspective(60.0f, 1.78f, 0.1f, 100.0f);
  renderer->setCamera(camera.get(), nullptr);
  m3g_Transform place;
  place.postTranslate(1.0f, 2.0f, -3.0f);
  particles->setEmitting(true);
  for (const int32_t dt : {16, 0, 300, 2147483647, -5}) {
    particles->update(dt);
    particles->render(renderer, &place, 1.5f);
    particles->render(renderer, nullptr, 3.0e9f);
  }
  m3g_Graphics3D::shutdown();
  com_Exception::clear();
  return 0;
}
