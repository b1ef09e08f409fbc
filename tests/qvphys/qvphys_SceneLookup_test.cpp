#include "qvphys_SceneLookup.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "qv_Camera.h"
#include "qv_Exterior.h"
#include "qv_Scene.h"
#include "qv_Set.h"
#include "qv_ViewportCleaner.h"
#include "qvphys_TestSupport.h"
#include "qvphys_View.h"

namespace {

typedef boost::intrusive_ptr<qv::SceneImpl> ScenePtr;

// Random scenes whose objects share a few user ids, so that nodes and the
// objects they hold (vertex buffers and arrays, index buffers, appearances,
// morph targets, cameras, backgrounds) hide one another in every order.
class RandomScene {
 public:
  explicit RandomScene(uint32_t seed) : m_random(seed) {}

  ScenePtr make() {
    ScenePtr scene(new qv::SceneImpl());
    name(*scene, 8);
    fill(*scene, 0);
    if (pick(2) == 0) {
      boost::intrusive_ptr<qv::CameraImpl> camera(new qv::CameraImpl());
      name(*camera, 2);
      scene->setActiveCamera(camera);
      // Either a camera outside the tree or one of its nodes.
      if (pick(2) == 0) scene->addChild(camera);
    }
    if (pick(2) == 0) {
      boost::intrusive_ptr<qv::ViewportCleanerImpl> background(new qv::ViewportCleanerImpl());
      name(*background, 2);
      scene->setBackground(background);
    }
    return scene;
  }

  static constexpr int32_t kIds = 6;

 private:
  int pick(int n) { return int(m_random() % uint32_t(n)); }
  // An id 1..kIds, or (one time in `plainOdds`) the id 0 of an unnamed object.
  void name(qv::QVBaseImpl& object, int plainOdds) { object.setUserID(pick(plainOdds) == 0 ? 0 : 1 + pick(kIds)); }

  void fill(qv::SetImpl& group, int depth) {
    const int children = pick(5);
    for (int c = 0; c < children; ++c) {
      if (depth < 3 && pick(3) == 0) {
        boost::intrusive_ptr<qv::SetImpl> inner(new qv::SetImpl());
        name(*inner, 3);
        group.addChild(inner);
        fill(*inner, depth + 1);
      } else if (pick(6) == 0) {
        boost::intrusive_ptr<qv::CameraImpl> camera(new qv::CameraImpl());
        name(*camera, 3);
        group.addChild(camera);
      } else {
        group.addChild(mesh());
      }
    }
  }

  boost::intrusive_ptr<qv::MeshImpl> mesh() {
    const int submeshes = 1 + pick(3);
    boost::intrusive_ptr<qv::MeshImpl> m(new qv::MeshImpl(submeshes, 1));
    qvphystest::MeshPtr box = qvphystest::makeCentredBox(1, 1, 1);
    boost::intrusive_ptr<qv::VertexBufferImpl> vertices(new qv::VertexBufferImpl());
    vertices->setPositions(box->getVertexBuffer()->getPositions(nullptr), 1.0f, nullptr);
    name(*vertices, 4);
    name(*vertices->getPositions(nullptr), 4);
    m->setVertexBuffer(vertices);
    for (int s = 0; s < submeshes; ++s) {
      boost::intrusive_ptr<qv::IndexBufferImpl> indices(new qv::IndexBufferImpl(qv::IndexBufferImpl::TRIANGLES, 1, 0));
      name(*indices, 4);
      m->setIndexBuffer(uint32_t(s), indices);
      if (pick(2) == 0) {
        boost::intrusive_ptr<qv::ExteriorImpl> look(new qv::ExteriorImpl());
        name(*look, 4);
        m->setExterior(uint32_t(s), look);
      }
    }
    if (pick(2) == 0) {
      boost::intrusive_ptr<qv::VertexBufferImpl> target(new qv::VertexBufferImpl());
      name(*target, 4);
      m->setMorphTarget(0, target);
    }
    name(*m, 3);
    return m;
  }

  std::mt19937 m_random;
};

qv::QVBaseImpl* nodeOrNull(qv::QVBaseImpl* object) { return qvphys::isSceneNode(object) ? object : nullptr; }

// Against the scene's own search, the lookup's one trusted peer: for every
// id the same node, or none where the search finds nothing or no node.
TEST(SceneLookup, GivesTheNodeTheScenesSearchFindsInRandomScenes) {
  int nodesSeen = 0, hiddenSeen = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    ScenePtr scene = RandomScene(seed).make();
    const qvphys::SceneLookup lookup(*scene);
    for (int32_t id = 0; id <= RandomScene::kIds + 1; ++id) {
      const boost::intrusive_ptr<qv::QVBaseImpl> found = scene->find(id);
      ASSERT_EQ(lookup.node(id), nodeOrNull(found.get())) << "seed " << seed << " id " << id;
      if (nodeOrNull(found.get()) != nullptr) ++nodesSeen;
      if (found && nodeOrNull(found.get()) == nullptr) ++hiddenSeen;
    }
  }
  // The scenes exercise both outcomes many times over.
  EXPECT_GT(nodesSeen, 400);
  EXPECT_GT(hiddenSeen, 400);
}

TEST(SceneLookup, EmptySceneAndUnknownIdGiveNoNode) {
  ScenePtr scene(new qv::SceneImpl());
  const qvphys::SceneLookup empty(*scene);
  EXPECT_EQ(empty.node(qv::makeIdByString("anything")), nullptr);
  // The scene itself is a node; an unnamed scene is found by the id 0.
  EXPECT_EQ(empty.node(0), scene.get());
}

}  // namespace
