// Geometry and scene sources of the physics layer: a View is one piece of
// geometry with an identity and a transform, a ViewWorld a set of views.
// QVView and QVViewWorld implement them over an engine mesh and scene.
#pragma once

#include <string>
#include <vector>

#include <LinearMath/btTransform.h>
#include <boost/intrusive_ptr.hpp>

#include "qv_MemoryObject.h"
#include "qv_Mesh.h"
#include "qv_Scene.h"

namespace qvphys {

class View : public qv::MemoryObject {
 public:
  ~View() override = default;
  virtual bool getVertices(std::vector<float>& out) const = 0;
  virtual bool setVertices(const std::vector<float>& vertices) = 0;
  virtual bool getIndices(unsigned int buffer, std::vector<int>& out) const = 0;
  virtual bool setIndices(unsigned int buffer, const std::vector<int>& indices) = 0;
  virtual int numIndexBuffers() const = 0;
  virtual bool isValid() const = 0;
  virtual int getID() const = 0;
  virtual void setID(int id) = 0;
  virtual void setCenterOfMassTransform(const btTransform& transform) = 0;
  virtual void getCenterOfMassTransform(btTransform& transform) = 0;

  // Box grown from the all-zero box; false (six zeros) without vertices.
  bool getBoundingBox(float box[6]) const;
  void getBoundingSphere(btVector3& centre, float& radius, const float* box) const;
  bool getBoundingSphere(btVector3& centre, float& radius) const;
  bool getCenterOffset(btVector3& offset, const float* box) const;
};

class QVView : public View {
 public:
  explicit QVView(const boost::intrusive_ptr<qv::MeshImpl>& mesh) : m_mesh(mesh), m_valid(mesh != nullptr) {}

  bool getVertices(std::vector<float>& out) const override;
  bool setVertices(const std::vector<float>& vertices) override;
  bool getIndices(unsigned int buffer, std::vector<int>& out) const override;
  bool setIndices(unsigned int buffer, const std::vector<int>& indices) override;
  int numIndexBuffers() const override;
  bool isValid() const override { return m_valid; }
  int getID() const override;
  void setID(int id) override;
  void setCenterOfMassTransform(const btTransform& transform) override;
  void getCenterOfMassTransform(btTransform& transform) override;

  const boost::intrusive_ptr<qv::MeshImpl>& mesh() const { return m_mesh; }

 private:
  boost::intrusive_ptr<qv::MeshImpl> m_mesh;
  bool m_valid;
};

// A view without geometry that the view world ignores and bodies accept
// without a node.
class DummyView : public View {
 public:
  bool getVertices(std::vector<float>&) const override { return false; }
  bool setVertices(const std::vector<float>&) override { return false; }
  bool getIndices(unsigned int, std::vector<int>&) const override { return false; }
  bool setIndices(unsigned int, const std::vector<int>&) override { return false; }
  int numIndexBuffers() const override { return 0; }
  bool isValid() const override { return false; }
  int getID() const override { return m_id; }
  void setID(int id) override { m_id = id; }
  void setCenterOfMassTransform(const btTransform&) override {}
  void getCenterOfMassTransform(btTransform& transform) override { transform.setIdentity(); }

 private:
  int m_id = -1;
};

class ViewWorld : public qv::MemoryObject {
 public:
  ~ViewWorld() override = default;
  virtual void addView(const boost::intrusive_ptr<View>& view) = 0;
  virtual void remView(const boost::intrusive_ptr<View>& view) = 0;
  virtual bool viewExists(const boost::intrusive_ptr<View>& view) = 0;
  virtual boost::intrusive_ptr<View> findView(int id) const = 0;
  virtual boost::intrusive_ptr<View> findView(const std::string& name) const;
  virtual bool isValid() const = 0;
};

class QVViewWorld : public ViewWorld {
 public:
  explicit QVViewWorld(const boost::intrusive_ptr<qv::SceneImpl>& scene) : m_scene(scene) {}

  void addView(const boost::intrusive_ptr<View>& view) override;
  void remView(const boost::intrusive_ptr<View>& view) override;
  bool viewExists(const boost::intrusive_ptr<View>& view) override;
  boost::intrusive_ptr<View> findView(int id) const override;
  boost::intrusive_ptr<View> findView(const std::string& name) const override;
  bool isValid() const override { return m_scene != nullptr; }

  const boost::intrusive_ptr<qv::SceneImpl>& scene() const { return m_scene; }

 private:
  boost::intrusive_ptr<qv::SceneImpl> m_scene;
};

// The mesh of a QVView, or null for any other view (or null).
qv::MeshImpl* meshOfView(const View* view);
// The class-id test of a scene node (all of 0x70000 set).
bool isSceneNode(const qv::QVBaseImpl* object);

}  // namespace qvphys
