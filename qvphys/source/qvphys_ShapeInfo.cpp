/*
 * Turns a Bullet collision shape into plain text for reading or comparing. The shape type picks
 * the cast and the fields that are written, and numbers go through two small %g formatters. A
 * compound writes its child count and then calls describeShape again for its children, so one call
 * covers a whole shape tree. Types without a case of their own fall through to a line built from
 * the shape's name.
 */
#include "qvphys_ShapeInfo.h"

#include <cstdio>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConeShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btStaticPlaneShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMeshShape.h>

namespace qvphys {

namespace {

std::string vec(const btVector3& v) {
  char text[96];
  // %g gives about a dozen characters at most per number, so three of them with two spaces fit the
  // buffer with room to spare.
  std::snprintf(text, sizeof text, "%g %g %g", double(v.getX()), double(v.getY()), double(v.getZ()));
  return text;
}

std::string num(float f) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", double(f));
  return text;
}

}  // namespace

std::string describeShape(const btCollisionShape* shape) {
  if (shape == nullptr) return "none\n";
  switch (shape->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE:
      return "box half " + vec(static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin()) + "\n";
    case SPHERE_SHAPE_PROXYTYPE:
      return "sphere radius " + num(static_cast<const btSphereShape*>(shape)->getRadius()) + "\n";
    case CAPSULE_SHAPE_PROXYTYPE: {
      const btCapsuleShape* c = static_cast<const btCapsuleShape*>(shape);
      // Bullet's capsule height is the distance between the centres of the two caps. With half
      // height 1 and radius 0.5 this prints height 2, while the capsule is 3 long from tip to tip.
      return "capsule axis " + std::to_string(c->getUpAxis()) + " radius " + num(c->getRadius()) + " height " +
             num(2.0f * c->getHalfHeight()) + "\n";
    }
    case CYLINDER_SHAPE_PROXYTYPE: {
      const btCylinderShape* c = static_cast<const btCylinderShape*>(shape);
      return "cylinder axis " + std::to_string(c->getUpAxis()) + " half " + vec(c->getHalfExtentsWithMargin()) + "\n";
    }
    case CONE_SHAPE_PROXYTYPE: {
      const btConeShape* c = static_cast<const btConeShape*>(shape);
      return "cone axis " + std::to_string(c->getConeUpIndex()) + " radius " + num(c->getRadius()) + " height " +
             num(c->getHeight()) + "\n";
    }
    case CONVEX_HULL_SHAPE_PROXYTYPE: {
      const btConvexHullShape* h = static_cast<const btConvexHullShape*>(shape);
      std::string text = "hull points " + std::to_string(h->getNumPoints()) + "\n";
      // These points are without the shape's local scaling.
      for (int i = 0; i < h->getNumPoints(); ++i) text += "  " + vec(h->getUnscaledPoints()[i]) + "\n";
      return text;
    }
    case STATIC_PLANE_PROXYTYPE: {
      const btStaticPlaneShape* p = static_cast<const btStaticPlaneShape*>(shape);
      return "plane normal " + vec(p->getPlaneNormal()) + " constant " + num(p->getPlaneConstant()) + "\n";
    }
    case COMPOUND_SHAPE_PROXYTYPE: {
      const btCompoundShape* c = static_cast<const btCompoundShape*>(shape);
      std::string text = "compound children " + std::to_string(c->getNumChildShapes()) + "\n";
      for (int i = 0; i < c->getNumChildShapes(); ++i) {
        text += "child origin " + vec(c->getChildTransform(i).getOrigin()) + "\n";
        // The recursion prints a nested compound completely before the next child's origin line.
        text += describeShape(c->getChildShape(i));
      }
      return text;
    }
    default: break;
  }
  // A static plane counts as concave too, but its own case has already returned. What arrives here
  // is a mesh-like shape, identified by its bare name.
  if (shape->isConcave() || shape->getShapeType() == CONVEX_TRIANGLEMESH_SHAPE_PROXYTYPE) {
    return std::string(shape->getName()) + "\n";
  }
  return std::string("shape ") + shape->getName() + "\n";
}

}  // namespace qvphys
