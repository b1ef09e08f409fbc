// A text account of a collision shape's parameters (kind, sizes, compound
// child origins, hull points), for the physprobe tool and for tests.
#pragma once

#include <string>

#include <BulletCollision/CollisionShapes/btCollisionShape.h>

namespace qvphys {

std::string describeShape(const btCollisionShape* shape);

}  // namespace qvphys
