// The operations every soft body shares, on a goal-net cloth: clusters,
// materials, node weights, saved state, scaling and the typed upcasts.
#include "qvphys_SoftBody.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qvphys_Cloth.h"
#include "qvphys_Rope.h"
#include "qvphys_SoftTestSupport.h"
#include "qvphys_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qvphys::Cloth;
using qvphys::Exception;
using qvphystest::expectPhysFailure;

// 8 x 5 nodes, 40 in all, with a total mass of 0.1. The node grid is set by these counts and not
// by the mesh's 9 x 6 vertices.
intrusive_ptr<Cloth> netCloth() { return intrusive_ptr<Cloth>(new Cloth(qvphystest::makeNetMesh(), 8, 5, 0.1f)); }

// Bullet stores the inverse mass, so m_im == 0 means a node of infinite mass, which nothing moves.
bool holdsPinnedNode(const btSoftBody::Cluster& cluster) {
  for (int n = 0; n < cluster.m_nodes.size(); ++n) {
    if (cluster.m_nodes[n]->m_im == 0.0f) return true;
  }
  return false;
}

TEST(SoftBodyClusters, NetClusteringKeepsRigidAndSoftFlagsAndFreesPinnedClusters) {
  intrusive_ptr<Cloth> cloth = netCloth();
  // Pinned before clusterize(), since the clusters are told apart by the pinned nodes they hold at
  // that time.
  cloth->clip(Cloth::Sides::fromBits(15));
  cloth->clusterize(0, true, true, false, true);
  btSoftBody* body = cloth->model();
  // Bullet's collision bits: 2 is cluster against rigid body, 32 cluster against the clusters of
  // other soft bodies. A later test passes the third switch in place of the second and gets 64,
  // contact between the body's own clusters.
  EXPECT_EQ(body->m_cfg.collisions, 2 | 32);
  // One cluster per face: 7 x 4 cells of two triangles.
  ASSERT_EQ(body->m_clusters.size(), 56);
  int pinned = 0;
  for (int c = 0; c < body->m_clusters.size(); ++c) {
    const btSoftBody::Cluster& cluster = *body->m_clusters[c];
    EXPECT_EQ(cluster.m_collide, !holdsPinnedNode(cluster)) << "cluster " << c;
    pinned += holdsPinnedNode(cluster) ? 1 : 0;
  }
  // Both kinds of cluster must occur, or the loop above would have tested only one side of the
  // rule.
  EXPECT_GT(pinned, 0);
  EXPECT_LT(pinned, 56);
}

TEST(SoftBodyClusters, NoContactKindLeavesNoCollisionAtAll) {
  intrusive_ptr<Cloth> cloth = netCloth();
  cloth->clusterize(0, false, false, false, false);
  // Exactly 0: the flags are replaced by the call, not added to what was set before.
  EXPECT_EQ(cloth->model()->m_cfg.collisions, 0);
}

TEST(SoftBodyClusters, OnePinnedNodeFreesExactlyTheClustersHoldingIt) {
  intrusive_ptr<Cloth> cloth = netCloth();
  cloth->setNodeWeight(cloth->index(Cloth::Center), 0.0f);
  cloth->clusterize(0, true, false, true, true);
  btSoftBody* body = cloth->model();
  EXPECT_EQ(body->m_cfg.collisions, 2 | 64);
  // Clusters point into m_nodes, so an address identifies a node. That holds as long as no node is
  // appended, which could move the array.
  const btSoftBody::Node* centre = &body->m_nodes[cloth->index(Cloth::Center)];
  int freed = 0;
  for (int c = 0; c < body->m_clusters.size(); ++c) {
    const btSoftBody::Cluster& cluster = *body->m_clusters[c];
    bool holds = false;
    for (int n = 0; n < cluster.m_nodes.size(); ++n) holds = holds || cluster.m_nodes[n] == centre;
    EXPECT_EQ(cluster.m_collide, !holds);
    freed += holds ? 1 : 0;
  }
  EXPECT_GT(freed, 0);
}

TEST(SoftBodyMaterials, EachRecordAppendsAMaterialAndIndexesAreChecked) {
  intrusive_ptr<Cloth> cloth = netCloth();
  btSoftBody* body = cloth->model();
  const int before = body->m_materials.size();
  qvphys::Material stiff{0.25f, 0.5f, 1.0f, 1};
  cloth->applyMaterial(stiff);
  // The same record a second time still gives a new entry. Links and faces then use the newest
  // one, at index before + 1.
  cloth->applyMaterial(stiff);
  EXPECT_EQ(body->m_materials.size(), before + 2);
  EXPECT_EQ(body->m_links[0].m_material, body->m_materials[before + 1]);
  EXPECT_EQ(body->m_faces[0].m_material, body->m_materials[before + 1]);
  // The second value of the record, 0.5, arrives as Bullet's angular stiffness m_kAST.
  EXPECT_FLOAT_EQ(body->m_links[0].m_material->m_kAST, 0.5f);
  // Applying by index reuses an existing material and appends none. The valid indexes are now 0 to
  // before + 1, so before + 2 is the first one refused.
  cloth->applyMaterial(0);
  EXPECT_EQ(body->m_links[0].m_material, body->m_materials[0]);
  for (int32_t bad : {-1, before + 2}) {
    expectPhysFailure([&] { cloth->applyMaterial(bad); }, Exception::INVALID_ARGUMENT,
                      "material with the given index doesn't exist");
  }
  const int links = body->m_links.size();
  cloth->generateBendingConstraints(2, stiff);
  EXPECT_GT(body->m_links.size(), links);
  // The bending constraints brought the third new material; neither the call by index nor the
  // refused ones added any.
  EXPECT_EQ(body->m_materials.size(), before + 3);
}

TEST(SoftBodyNodes, WeightIndexIsCheckedAndMassZeroPins) {
  intrusive_ptr<Cloth> cloth = netCloth();
  EXPECT_EQ(cloth->getNodeCount(), 40);
  for (int32_t bad : {-1, 40}) {
    expectPhysFailure([&] { cloth->setNodeWeight(bad, 0.0f); }, Exception::INVALID_ARGUMENT, "node index out of range");
  }
  cloth->setNodeWeight(3, 0.0f);
  EXPECT_EQ(cloth->model()->m_nodes[3].m_im, 0.0f);
  // The 40 nodes share 0.1 equally, 0.0025 each. A pinned node counts as no mass, so 39 shares or
  // 0.0975 remain.
  EXPECT_NEAR(cloth->getTotalMass(), 0.1f * 39.0f / 40.0f, 1e-6f);
}

TEST(SoftBodyNodes, RestoreBringsBackTheSavedNodesOnly) {
  intrusive_ptr<Cloth> cloth = netCloth();
  btSoftBody* body = cloth->model();
  cloth->restoreState();  // nothing saved: nothing happens
  // A copy, because the node is moved below and appendNode() may reallocate m_nodes.
  const btVector3 start = body->m_nodes[5].m_x;
  cloth->saveState();
  EXPECT_EQ(cloth->savedNodes().size(), 40);
  body->m_nodes[5].m_x += btVector3(1, 2, 3);
  // Node 40 comes after the save, so the saved state has no entry for it; restoring must leave it
  // where it is and not run past the 40 saved ones.
  body->appendNode(btVector3(9, 9, 9), 1.0f);
  cloth->restoreState();
  EXPECT_EQ(body->m_nodes[5].m_x, start);
  EXPECT_EQ(body->m_nodes[40].m_x, btVector3(9, 9, 9));
}

TEST(SoftBodyScale, ReplacesTheFactorAndScalesAboutTheOrigin) {
  intrusive_ptr<Cloth> cloth = netCloth();
  const btVector3 corner = cloth->model()->m_nodes[0].m_x;
  cloth->scale(2.0f, true);
  cloth->scale(2.0f, true);
  // The positions are multiplied on each call, 2 * 2 = 4, while scaleFactor() reports the last
  // factor alone, 2.
  EXPECT_EQ(cloth->model()->m_nodes[0].m_x, corner * 4.0f);
  EXPECT_FLOAT_EQ(cloth->scaleFactor(), 2.0f);
}

// A soft body of the cloth kind that never gets a model, to reach the null checks of the base
// class.
struct ModelLess : qvphys::SoftBody {
  ModelLess() : qvphys::SoftBody(NodePtr(qvphystest::makeNetMesh()), CLOTH) {}
};

TEST(SoftBodyModel, OperationsWithoutAModelNameThemselves) {
  intrusive_ptr<ModelLess> body(new ModelLess());
  EXPECT_EQ(body->model(), nullptr);
  // Each operation is paired with its own name, since the error text has to begin with it; a new
  // operation that needs the model belongs in this table too.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"setTotalMass", [&] { body->setTotalMass(1, false); }},
      {"getTotalMass", [&] { body->getTotalMass(); }},
      {"generateBendingConstraints", [&] { body->generateBendingConstraints(2, qvphys::Material()); }},
      {"applyMaterial", [&] { body->applyMaterial(0); }},
      {"clusterize", [&] { body->clusterize(0, true, true, false, true); }},
      {"randomizeConstraints", [&] { body->randomizeConstraints(); }},
      {"setPose", [&] { body->setPose(true, false); }},
      {"setNodeWeight", [&] { body->setNodeWeight(0, 0); }},
      {"getNodeCount", [&] { body->getNodeCount(); }},
      {"saveState", [&] { body->saveState(); }},
      {"restoreState", [&] { body->restoreState(); }},
      {"scale", [&] { body->scale(2, true); }},
  };
  for (const auto& call : calls) {
    expectPhysFailure(call.second, Exception::NULL_MODEL, std::string(call.first) + "(): null model pointer");
  }
  // The upcast asks for the type, which is read through the model, so the error names type() and
  // the kind given to the constructor does not help.
  expectPhysFailure([&] { qvphys::SoftBody::upcast(body.get()); }, Exception::NULL_MODEL, "type(): null model pointer");
}

TEST(SoftBodyModel, UpcastsFollowTheKind) {
  intrusive_ptr<Cloth> cloth = netCloth();
  EXPECT_EQ(qvphys::SoftBody::upcast(cloth.get()), cloth.get());
  EXPECT_EQ(Cloth::upcast(cloth), cloth);
  // A wrong kind and a null pointer both give null; only a body without a model makes an upcast
  // throw.
  EXPECT_EQ(qvphys::Rope::upcast(cloth.get()), nullptr);
  EXPECT_EQ(qvphys::SoftBody::upcast(nullptr), nullptr);
  EXPECT_EQ(Cloth::upcast(nullptr), nullptr);
}

}  // namespace
