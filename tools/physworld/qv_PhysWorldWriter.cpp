#include "qv_PhysWorldWriter.h"

#include <memory>
#include <sstream>

#include <LinearMath/btSerializer.h>
#include <btBulletDynamicsCommon.h>

namespace qvtool {

bool parsePhysWorld(const std::string& text, PhysWorldDescription& out, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    bool ok = false;
    if (keyword == "gravity") {
      ok = bool(words >> out.gravity[0] >> out.gravity[1] >> out.gravity[2]);
    } else if (keyword == "pad") {
      long long bytes = -1;
      ok = bool(words >> bytes) && bytes >= 0;
      if (ok) out.padTo = size_t(bytes);
    } else if (keyword == "body") {
      PhysBody b;
      ok = bool(words >> b.name >> b.shape >> b.size[0] >> b.size[1] >> b.size[2] >> b.mass >> b.position[0] >>
                b.position[1] >> b.position[2]);
      float q[4];
      if (ok && words >> q[0]) {
        ok = bool(words >> q[1] >> q[2] >> q[3]);
        for (int i = 0; i < 4; ++i) b.rotation[i] = q[i];
      }
      ok = ok && (b.shape == "box" || b.shape == "sphere" || b.shape == "cylinder" || b.shape == "capsule" ||
                  b.shape == "cone" || b.shape == "grid");
      if (ok && b.shape == "grid") ok = b.size[0] >= 1 && b.size[0] <= 1000 && b.mass == 0;
      if (ok) out.bodies.push_back(b);
    }
    std::string extra;
    if (ok && (words >> extra)) ok = false;
    if (!ok) {
      error = "line " + std::to_string(number) + ": cannot read '" + line + "'";
      return false;
    }
  }
  return true;
}

namespace {

// What the Bullet objects of one file need to live until it is written.
struct Scratch {
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btTriangleMesh>> meshes;
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
};

btCollisionShape* makeShape(const PhysBody& b, Scratch& scratch) {
  if (b.shape == "box") return new btBoxShape(btVector3(b.size[0] / 2, b.size[1] / 2, b.size[2] / 2));
  if (b.shape == "sphere") return new btSphereShape(b.size[0] / 2);
  if (b.shape == "cylinder") return new btCylinderShape(btVector3(b.size[0] / 2, b.size[1] / 2, b.size[2] / 2));
  if (b.shape == "capsule") return new btCapsuleShape(b.size[0] / 2, b.size[1] - b.size[0]);
  if (b.shape == "cone") return new btConeShape(b.size[0] / 2, b.size[1]);
  const int cells = int(b.size[0]);
  const float cell = b.size[1];
  btTriangleMesh* mesh = new btTriangleMesh(true, false);
  scratch.meshes.emplace_back(mesh);
  for (int y = 0; y < cells; ++y) {
    for (int x = 0; x < cells; ++x) {
      btVector3 p00(x * cell, y * cell, 0), p10((x + 1) * cell, y * cell, 0);
      btVector3 p01(x * cell, (y + 1) * cell, 0), p11((x + 1) * cell, (y + 1) * cell, 0);
      mesh->addTriangle(p00, p10, p11, false);
      mesh->addTriangle(p00, p11, p01, false);
    }
  }
  return new btBvhTriangleMeshShape(mesh, true, true);
}

}  // namespace

std::vector<uint8_t> writePhysWorld(const PhysWorldDescription& description) {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher(&configuration);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  Scratch scratch;
  std::vector<uint8_t> bytes;
  {
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(description.gravity[0], description.gravity[1], description.gravity[2]));
    btDefaultSerializer serializer;
    // The reader rebuilds a mesh's tree from its triangles and takes none
    // from files.
    serializer.setSerializationFlags(BT_SERIALIZE_NO_BVH | BT_SERIALIZE_NO_TRIANGLEINFOMAP);
    for (const PhysBody& b : description.bodies) {
      btCollisionShape* shape = makeShape(b, scratch);
      scratch.shapes.emplace_back(shape);
      btVector3 inertia(0, 0, 0);
      if (b.mass > 0) shape->calculateLocalInertia(b.mass, inertia);
      btTransform start(btQuaternion(b.rotation[0], b.rotation[1], b.rotation[2], b.rotation[3]),
                        btVector3(b.position[0], b.position[1], b.position[2]));
      btDefaultMotionState* state = new btDefaultMotionState(start);
      scratch.states.emplace_back(state);
      btRigidBody* body = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(b.mass, state, shape, inertia));
      scratch.bodies.emplace_back(body);
      world.addRigidBody(body);
      // The serializer keeps the pointer to the name: the description
      // outlives the serialisation.
      serializer.registerNameForPointer(body, b.name.c_str());
    }
    world.serialize(&serializer);
    const uint8_t* data = serializer.getBufferPointer();
    bytes.assign(data, data + serializer.getCurrentBufferSize());
    for (auto& body : scratch.bodies) world.removeRigidBody(body.get());
  }
  if (bytes.size() < description.padTo) bytes.resize(description.padTo, 0);
  return bytes;
}

}  // namespace qvtool
