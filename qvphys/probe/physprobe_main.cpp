// physprobe SCENE NODE FACTORY [AXIS]: loads a scene file, takes the mesh
// node of that name and prints the parameters of the collision shape the
// factory makes from it. FACTORY is box, sphere, capsule, cylinder, cone,
// hull, convex or concave; AXIS (0 x, 1 y, 2 z) is for capsule, cylinder
// and cone.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "ozm_Error.h"
#include "qv_Mesh.h"
#include "qv_Scene.h"
#include "qv_Storage.h"
#include "qvphys_CollShape.h"
#include "qvphys_Exception.h"
#include "qvphys_ShapeInfo.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: physprobe SCENE NODE box|sphere|capsule|cylinder|cone|hull|convex|concave [AXIS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) return usage();
  const std::string factory = argv[3];
  const int axis = argc == 5 ? std::atoi(argv[4]) : 1;
  try {
    boost::intrusive_ptr<qv::SceneImpl> scene = qv::StorageImpl::instance()->getScene(argv[1]);
    if (!scene) {
      std::fprintf(stderr, "physprobe: %s holds no scene\n", argv[1]);
      return 1;
    }
    qv::MeshImpl* mesh = dynamic_cast<qv::MeshImpl*>(scene->findByName(argv[2]).get());
    if (mesh == nullptr) {
      std::fprintf(stderr, "physprobe: no mesh named '%s'\n", argv[2]);
      return 1;
    }
    boost::intrusive_ptr<qv::MeshImpl> m(mesh);
    qvphys::CollShape::Ptr shape;
    if (factory == "box") {
      shape = qvphys::CollShape::createBoxShape(m);
    } else if (factory == "sphere") {
      shape = qvphys::CollShape::createSphereShape(m);
    } else if (factory == "capsule") {
      shape = qvphys::CollShape::createCapsuleShape(m, axis);
    } else if (factory == "cylinder") {
      shape = qvphys::CollShape::createCylinderShape(m, axis);
    } else if (factory == "cone") {
      shape = qvphys::CollShape::createConeShape(m, axis);
    } else if (factory == "hull") {
      shape = qvphys::CollShape::createConvexHullShape(m, false);
    } else if (factory == "convex") {
      shape = qvphys::CollShape::createConvexTrimeshShape(m);
    } else if (factory == "concave") {
      shape = qvphys::CollShape::createConcaveTrimeshShape(m, false, -1);
    } else {
      return usage();
    }
    std::fputs(qvphys::describeShape(shape ? shape->shape() : nullptr).c_str(), stdout);
    return 0;
  } catch (const qvphys::Exception& e) {
    std::fprintf(stderr, "physprobe: %s (code %d)\n", e.message().c_str(), int(e.code()));
  } catch (const ozm::Exception& e) {
    std::fprintf(stderr, "physprobe: engine failure %d: %s\n", int(e.type()), e.message() ? e.message() : "");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "physprobe: %s\n", e.what());
  }
  return 1;
}
