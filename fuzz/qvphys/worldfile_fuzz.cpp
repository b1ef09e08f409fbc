// World::load on arbitrary bytes from memory: the file checks in front of
// Bullet's parser must refuse whatever would make the importer read outside
// the bytes, and a file that loads must bind its bodies and step.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qv_Mesh.h"
#include "qv_Scene.h"
#include "qvphys_Exception.h"
#include "qvphys_World.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qvphys::Manager manager(0);
  boost::intrusive_ptr<qv::SceneImpl> scene(new qv::SceneImpl());
  // Nodes named like the seeds' bodies, so that binding runs too.
  for (const char* name : {"ball", "keeper", "goal"}) {
    boost::intrusive_ptr<qv::MeshImpl> node(new qv::MeshImpl(1, 0));
    node->setUserIDFromName(name);
    scene->addChild(node);
  }
  // A copy the size of the input, so that a read past its end is seen.
  std::vector<char> bytes(data, data + size);
  boost::intrusive_ptr<qvphys::World> world(new qvphys::World(manager));
  qvphys::DataSource source(bytes.data(), int(bytes.size()));
  try {
    if (world->load(scene, source)) world->stepSimulation(1.0f / 60, 1, 1.0f / 60);
  } catch (const qvphys::Exception&) {
  }
  return 0;
}
