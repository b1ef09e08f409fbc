// How the physics layer reads and writes engine geometry and node
// transforms: mesh positions (with the vertex buffer's scale and bias and
// the node's own scale applied), triangle indices, boxes, and node
// transforms as Bullet transforms.
#pragma once

#include <vector>

#include <LinearMath/btTransform.h>
#include <boost/intrusive_ptr.hpp>

#include "qv_Mesh.h"
#include "qv_SceneNode.h"

namespace qvphys {

// Positions of the vertices the index buffer uses (all vertices for a
// negative number), in ascending vertex order.
bool getVertices(const boost::intrusive_ptr<qv::MeshImpl>& mesh, std::vector<float>& out, int indexBuffer);
bool getIndices(const boost::intrusive_ptr<qv::MeshImpl>& mesh, int indexBuffer, std::vector<int>& out);
// False when fewer than three floats are given; the positions are written
// as given (no node scale is removed).
bool setVertices(const boost::intrusive_ptr<qv::MeshImpl>& mesh, const std::vector<float>& vertices);

// Boxes are min x, y, z then max x, y, z, grown from the all-zero box, so
// they always contain the local origin.
bool getBoundingBox(float* box, const std::vector<float>& vertices);
bool getBoundingBox(float* box, const boost::intrusive_ptr<qv::MeshImpl>& mesh, int indexBuffer);
bool getCenterOffset(btVector3& out, const float* box);
bool getCenterOffset(btVector3& out, const boost::intrusive_ptr<qv::MeshImpl>& mesh);
// The radius is the largest extent truncated to a whole number, halved; the
// centre touches the box's minimum faces.
bool getBoundingSphere(btVector3& centre, float& radius, const float* box);
bool getBoundingSphere(btVector3& centre, float& radius, const boost::intrusive_ptr<qv::MeshImpl>& mesh,
                       int indexBuffer);

// The node's own composite transform; a node scale stays in the basis.
void getTransform(const boost::intrusive_ptr<qv::SceneNodeImpl>& node, btTransform& out);
// Translation, then orientation from the unit quaternion; the scale is not
// touched. Allocates nothing (motion states call it every step).
void setTransform(qv::SceneNodeImpl* node, const btVector3& origin, const btQuaternion& rotation);

}  // namespace qvphys
