/*
 * Turns a line-based text into a serialised Bullet world. parsePhysWorld checks the lines and
 * fills a description; writePhysWorld builds real Bullet shapes and rigid bodies from it, adds
 * them to a world that is never stepped, and copies out what Bullet's serializer produces. The
 * builders rely on the parser's checks of shape names, masses and sizes, so a description made in
 * another way has to keep the same rules.
 */
#include "qv_PhysWorldWriter.h"

#include <memory>
#include <sstream>

#include <LinearMath/btSerializer.h>
#include <btBulletDynamicsCommon.h>

namespace qvtool {

namespace {

// The shapes that may be a body on their own or a part of a compound, and the ones makeConvex can
// build.
bool isConvex(const std::string& shape) {
  return shape == "box" || shape == "sphere" || shape == "cylinder" || shape == "capsule" || shape == "cone";
}

}  // namespace

// Adds to out as it reads and does not clear it first. After a failure out keeps what the earlier
// lines gave, so it is of use only when the result is true.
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
    // Stays false for an unknown keyword, which therefore ends in the same error as a malformed
    // line.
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
      // The rotation is optional, but once its first number is there the other three must follow.
      // Without it the body keeps its default rotation.
      if (ok && words >> q[0]) {
        ok = bool(words >> q[1] >> q[2] >> q[3]);
        for (int i = 0; i < 4; ++i) b.rotation[i] = q[i];
      }
      ok = ok && (isConvex(b.shape) || b.shape == "grid" || b.shape == "plane" || b.shape == "compound");
      // For a grid the first size is the number of cells along a side. The limit of 1000 keeps it
      // to 2,000,000 triangles, and a triangle mesh shape can only be static, hence mass 0.
      if (ok && b.shape == "grid") ok = b.size[0] >= 1 && b.size[0] <= 1000 && b.mass == 0;
      // A plane is static and needs a normal.
      if (ok && b.shape == "plane") ok = b.mass == 0 && (b.size[0] != 0 || b.size[1] != 0 || b.size[2] != 0);
      if (ok) out.bodies.push_back(b);
    } else if (keyword == "part") {
      PhysPart p;
      // A part belongs to the body line before it, so it is refused unless the latest body is a
      // compound.
      ok = !out.bodies.empty() && out.bodies.back().shape == "compound";
      ok = ok && bool(words >> p.shape >> p.size[0] >> p.size[1] >> p.size[2] >> p.position[0] >> p.position[1] >>
                      p.position[2]);
      float q[4];
      if (ok && words >> q[0]) {
        ok = bool(words >> q[1] >> q[2] >> q[3]);
        for (int i = 0; i < 4; ++i) p.rotation[i] = q[i];
      }
      ok = ok && isConvex(p.shape);
      if (ok) out.bodies.back().parts.push_back(p);
    }
    std::string extra;
    // A word left over fails the line: "gravity 0 0 -10 5" is an error.
    if (ok && (words >> extra)) ok = false;
    if (!ok) {
      error = "line " + std::to_string(number) + ": cannot read '" + line + "'";
      return false;
    }
  }
  // Can be checked only after the last line, because parts follow their body.
  for (const PhysBody& b : out.bodies) {
    if (b.shape == "compound" && b.parts.empty()) {
      error = "compound body " + b.name + " has no part";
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
  // Members are destroyed in reverse order, so the bodies go before the motion states and shapes
  // they point to.
  std::vector<std::unique_ptr<btRigidBody>> bodies;
};

// Sizes are full extents while Bullet takes half extents and radii. Its capsule height leaves out
// the two caps: a width of 2 and a height of 5 give radius 1 and height 3. The last return is the
// cone, the one name left after isConvex.
btCollisionShape* makeConvex(const std::string& shape, const float* size) {
  if (shape == "box") return new btBoxShape(btVector3(size[0] / 2, size[1] / 2, size[2] / 2));
  if (shape == "sphere") return new btSphereShape(size[0] / 2);
  if (shape == "cylinder") return new btCylinderShape(btVector3(size[0] / 2, size[1] / 2, size[2] / 2));
  if (shape == "capsule") return new btCapsuleShape(size[0] / 2, size[1] - size[0]);
  return new btConeShape(size[0] / 2, size[1]);
}

// The caller takes ownership of the returned shape. Children and meshes go into scratch here,
// because Bullet's compound and mesh shapes do not delete them.
btCollisionShape* makeShape(const PhysBody& b, Scratch& scratch) {
  // The normal may have any length except zero, which the parser refuses. With constant 0 the
  // plane passes through the body's position.
  if (b.shape == "plane") return new btStaticPlaneShape(btVector3(b.size[0], b.size[1], b.size[2]).normalized(), 0);
  if (b.shape == "compound") {
    btCompoundShape* compound = new btCompoundShape();
    for (const PhysPart& p : b.parts) {
      btCollisionShape* child = makeConvex(p.shape, p.size);
      scratch.shapes.emplace_back(child);
      compound->addChildShape(btTransform(btQuaternion(p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3]),
                                          btVector3(p.position[0], p.position[1], p.position[2])),
                              child);
    }
    return compound;
  }
  if (b.shape != "grid") return makeConvex(b.shape, b.size);
  const int cells = int(b.size[0]);
  const float cell = b.size[1];
  // Each triangle adds three vertices of its own, as the false in addTriangle skips the search for
  // duplicates. A grid of 105 cells a side already has 66,150 of them, more than 16-bit indices
  // can address.
  btTriangleMesh* mesh = new btTriangleMesh(true, false);
  scratch.meshes.emplace_back(mesh);
  for (int y = 0; y < cells; ++y) {
    for (int x = 0; x < cells; ++x) {
      // The grid lies in z = 0 with one corner at the body's origin and two triangles a cell: 10
      // cells of size 2 cover 20 by 20 with 200 triangles.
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
  // Declared outside the block below, so shapes and bodies outlive the world that refers to them.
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
      // Mass 0 makes a body static in Bullet, and its inertia stays zero. Planes and triangle
      // meshes have no inertia to compute.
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
    // Copied here because the buffer belongs to the serializer and goes away with it at the end of
    // the block.
    bytes.assign(data, data + serializer.getCurrentBufferSize());
    // Bodies leave the world while it still exists, so none keeps a link to its broadphase when
    // scratch deletes them.
    for (auto& body : scratch.bodies) world.removeRigidBody(body.get());
  }
  // Padding only lengthens the result with zero bytes: 900 bytes with padTo 1024 gain 124, while
  // 2000 bytes stay as they are.
  if (bytes.size() < description.padTo) bytes.resize(description.padTo, 0);
  return bytes;
}

}  // namespace qvtool
