/*
 * Connects physics objects to what is drawn. A View answers questions about size and centre from
 * its vertices, and QVView supplies those vertices, the indices, the id and the transform from a
 * scene mesh. QVViewWorld adds, removes and finds such meshes in a scene, wrapping the ones it
 * finds in new QVView objects. A QVView may hold no mesh, so its methods check for one before
 * using it.
 */
#include "qvphys_View.h"

#include <cmath>

#include "qv_ClassId.h"
#include "qv_IndexBuffer.h"
#include "qvphys_Exception.h"
#include "qvphys_MeshAccess.h"

namespace qvphys {

bool isSceneNode(const qv::QVBaseImpl* object) {
  // A node type's code includes all the scene node bits, so the whole mask is compared; sharing a
  // few of the bits is not enough.
  return object != nullptr && (object->getO3DType() & qv::O3D_SceneNode) == qv::O3D_SceneNode;
}

// Null for a null view and for views that are not backed by a mesh. The pointer is borrowed, so
// the view or the scene must keep the mesh alive.
qv::MeshImpl* meshOfView(const View* view) {
  const QVView* qvView = dynamic_cast<const QVView*>(view);
  return qvView != nullptr ? qvView->mesh().get() : nullptr;
}

bool View::getBoundingBox(float box[6]) const {
  // Cleared first, so the box holds zeros when there is not even one whole vertex to measure.
  for (int i = 0; i < 6; ++i) box[i] = 0.0f;
  std::vector<float> vertices;
  if (!getVertices(vertices) || vertices.size() < 3) return false;
  // The qualified name is needed here and below, since the member of the same name hides the free
  // function.
  return qvphys::getBoundingBox(box, vertices);
}

void View::getBoundingSphere(btVector3& centre, float& radius, const float* box) const {
  qvphys::getBoundingSphere(centre, radius, box);
}

// Derived from the bounding box, not from the vertices directly. centre and radius are left as
// they were if there is no box.
bool View::getBoundingSphere(btVector3& centre, float& radius) const {
  float box[6];
  if (!getBoundingBox(box)) return false;
  getBoundingSphere(centre, radius, box);
  return true;
}

bool View::getCenterOffset(btVector3& offset, const float* box) const {
  // Declared outside the branch because box may point at it until the function returns.
  float own[6];
  if (box == nullptr) {
    if (!getBoundingBox(own)) return false;
    box = own;
  }
  return qvphys::getCenterOffset(offset, box);
}

bool QVView::getVertices(std::vector<float>& out) const {
  QVPHYS_REQUIRE(m_mesh, Exception::NULL_VIEW, "getVertices(): null mesh pointer");
  return qvphys::getVertices(m_mesh, out, -1);
}

bool QVView::setVertices(const std::vector<float>& vertices) {
  // Integer division: two floats make no whole vertex and give false, three make one. The test
  // comes before the mesh check, so a list that is too short returns false even on a view without
  // a mesh.
  if (vertices.size() / 3 < 1) return false;
  QVPHYS_REQUIRE(m_mesh, Exception::NULL_VIEW, "setVertices(): null mesh pointer");
  // Each mesh gets its own position array: one array shared by every view
  // would make every mesh written through a view show the last write.
  return qvphys::setVertices(m_mesh, vertices);
}

bool QVView::getIndices(unsigned int buffer, std::vector<int>& out) const {
  QVPHYS_REQUIRE(m_mesh, Exception::NULL_VIEW, "getIndices(): null mesh pointer");
  return qvphys::getIndices(m_mesh, int(buffer), out);
}

bool QVView::setIndices(unsigned int buffer, const std::vector<int>& indices) {
  QVPHYS_REQUIRE(m_mesh, Exception::NULL_VIEW, "setIndices(): null mesh pointer");
  boost::intrusive_ptr<qv::IndexBufferImpl> current = m_mesh->getIndexBuffer(buffer);
  // The new buffer takes the current one's type; without one there is no
  // type to keep, and a list that is not whole triangles cannot be stored.
  if (!current || current->getPrimitiveType() != qv::IndexBufferImpl::TRIANGLES || indices.size() % 3 != 0) {
    return false;
  }
  m3g_MemBuffer<int32_t> list(const_cast<int32_t*>(indices.data()), int32_t(indices.size()), false);
  // The constructor takes the number of triangles, not of indices: 12 indices are passed as 4.
  m_mesh->setIndexBuffer(buffer, boost::intrusive_ptr<qv::IndexBufferImpl>(new qv::IndexBufferImpl(
                                     qv::IndexBufferImpl::TRIANGLES, int32_t(indices.size() / 3), list)));
  return true;
}

int QVView::numIndexBuffers() const {
  QVPHYS_REQUIRE(m_mesh, Exception::NULL_VIEW, "numIndexBuffers(): null mesh pointer");
  // There is one index buffer per submesh.
  return m_mesh->getSubmeshCount();
}

int QVView::getID() const {
  QVPHYS_REQUIRE(m_mesh, Exception::NULL_VIEW, "getID(): null mesh pointer");
  return m_mesh->getUserID();
}

void QVView::setID(int id) {
  QVPHYS_REQUIRE(m_mesh, Exception::NULL_VIEW, "setID(): null mesh pointer");
  m_mesh->setUserID(id);
}

void QVView::setCenterOfMassTransform(const btTransform& transform) {
  QVPHYS_REQUIRE(m_mesh, Exception::NULL_VIEW, "setCenterOfMassTransform(): null mesh pointer");
  // Normalised because a basis that has drifted from a pure rotation gives a quaternion that is
  // not of unit length. The mesh receives just the origin and this rotation.
  btQuaternion q = transform.getRotation().normalized();
  setTransform(m_mesh.get(), transform.getOrigin(), q);
}

void QVView::getCenterOfMassTransform(btTransform& transform) {
  QVPHYS_REQUIRE(m_mesh, Exception::NULL_VIEW, "getCenterOfMassTransform(): null mesh pointer");
  getTransform(m_mesh, transform);
}

// Turns the name into an id and uses the lookup by id. QVViewWorld has its own form, which asks
// the scene for the name itself.
boost::intrusive_ptr<View> ViewWorld::findView(const std::string& name) const {
  return findView(qv::makeIdByString(name.c_str()));
}

void QVViewWorld::addView(const boost::intrusive_ptr<View>& view) {
  QVPHYS_REQUIRE(view, Exception::INVALID_ARGUMENT, "addView(): null pointer passed");
  QVPHYS_REQUIRE(m_scene, Exception::NULL_VIEW, "addView(): null scene pointer");
  // A dummy has nothing to show and is skipped without an error, but it still needs a scene to get
  // past the checks above.
  if (dynamic_cast<DummyView*>(view.get()) != nullptr) return;
  qv::MeshImpl* mesh = meshOfView(view.get());
  // A view without a mesh is ignored in the same way as a dummy.
  if (mesh != nullptr) m_scene->addChild(boost::intrusive_ptr<qv::SceneNodeImpl>(mesh));
}

void QVViewWorld::remView(const boost::intrusive_ptr<View>& view) {
  QVPHYS_REQUIRE(view, Exception::INVALID_ARGUMENT, "remView(): null pointer passed");
  QVPHYS_REQUIRE(m_scene, Exception::NULL_VIEW, "remView(): null scene pointer");
  // Mirrors addView: what was not put into the scene is not taken out of it.
  if (dynamic_cast<DummyView*>(view.get()) != nullptr) return;
  qv::MeshImpl* mesh = meshOfView(view.get());
  if (mesh != nullptr) m_scene->removeChild(mesh);
}

bool QVViewWorld::viewExists(const boost::intrusive_ptr<View>& view) {
  QVPHYS_REQUIRE(view, Exception::INVALID_ARGUMENT, "viewExists(): null view pointer passed in");
  QVPHYS_REQUIRE(m_scene, Exception::NULL_VIEW, "viewExists(): null scene pointer");
  int id = view->getID();
  // An id of -1 is taken as no id at all, so such a view is reported as absent even if its mesh is
  // in the scene.
  if (id == -1) return false;
  // The match is by id, so another object with the same id also counts as existing.
  return m_scene->find(id) != nullptr;
}

// Does not return null when nothing is found: the caller gets a QVView without a mesh, and its
// accessors then fail with NULL_VIEW. Check the mesh, not the pointer.
boost::intrusive_ptr<View> QVViewWorld::findView(int id) const {
  QVPHYS_REQUIRE(m_scene, Exception::NULL_VIEW, "findView(): null scene pointer");
  boost::intrusive_ptr<qv::QVBaseImpl> found = m_scene->find(id);
  // Only a mesh can back a view; anything else gives an invalid view.
  qv::MeshImpl* mesh = dynamic_cast<qv::MeshImpl*>(found.get());
  return boost::intrusive_ptr<View>(new QVView(boost::intrusive_ptr<qv::MeshImpl>(mesh)));
}

boost::intrusive_ptr<View> QVViewWorld::findView(const std::string& name) const {
  QVPHYS_REQUIRE(m_scene, Exception::NULL_VIEW, "findView(): null scene pointer");
  boost::intrusive_ptr<qv::QVBaseImpl> found = m_scene->findByName(name.c_str());
  qv::MeshImpl* mesh = dynamic_cast<qv::MeshImpl*>(found.get());
  // Unlike the lookup by id, a missing name or an object that is no mesh gives a null pointer
  // here.
  if (mesh == nullptr) return nullptr;
  return boost::intrusive_ptr<View>(new QVView(boost::intrusive_ptr<qv::MeshImpl>(mesh)));
}

}  // namespace qvphys
