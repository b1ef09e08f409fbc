// The render list of a node tree and the batch order.
#include "renderer/qv_SceneCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "qv_ClassId.h"
#include "qv_Light.h"
#include "qv_Set.h"
#include "qv_TestSupport.h"

namespace {

using boost::intrusive_ptr;

// A mesh node made from geometry objects directly.
class TestMesh : public qv::SceneNodeImpl, public qv::MeshBatchSource {
 public:
  int32_t getO3DType() const override { return qv::O3D_Mesh; }
  int32_t getSubmeshCount() const override { return int32_t(appearances.size()); }
  qv::ExteriorImpl* getSubmeshAppearance(int32_t i) const override { return appearances[size_t(i)].get(); }
  qv::IndexBufferImpl* getSubmeshIndexBuffer(int32_t) const override { return nullptr; }
  qv::VertexBufferImpl* getDrawnVertexBuffer() const override { return nullptr; }
  std::vector<intrusive_ptr<qv::ExteriorImpl>> appearances;
};

intrusive_ptr<TestMesh> meshWith(std::vector<intrusive_ptr<qv::ExteriorImpl>> appearances) {
  auto mesh = qv::makeObject<TestMesh>();
  mesh->appearances = std::move(appearances);
  return mesh;
}

std::vector<qv::ExteriorImpl*> batchAppearances(const qv::SceneCache& cache) {
  std::vector<qv::ExteriorImpl*> result;
  for (const qv::Batch& b : cache.batches()) result.push_back(b.appearance.get());
  return result;
}

TEST(SceneCacheCollect, SubmeshWithoutAppearanceIsSkippedAndOrderKept) {
  auto a0 = qv::makeObject<qv::ExteriorImpl>();
  auto a2 = qv::makeObject<qv::ExteriorImpl>();
  auto mesh = meshWith({a0, nullptr, a2});
  qv::SceneCache cache(mesh.get());
  cache.update(mesh.get());
  EXPECT_EQ(batchAppearances(cache), (std::vector<qv::ExteriorImpl*>{a0.get(), a2.get()}));
}

TEST(SceneCacheCollect, LaterMeshesComeFirstInTheList) {
  auto group = qv::makeObject<qv::SetImpl>();
  auto a = qv::makeObject<qv::ExteriorImpl>();
  auto b = qv::makeObject<qv::ExteriorImpl>();
  group->addChild(meshWith({a}));
  group->addChild(meshWith({b}));
  qv::SceneCache cache(group.get());
  cache.update(group.get());
  EXPECT_EQ(batchAppearances(cache), (std::vector<qv::ExteriorImpl*>{b.get(), a.get()}));
}

TEST(SceneCacheCollect, DisabledGroupHidesMeshesAndLights) {
  auto root = qv::makeObject<qv::SetImpl>();
  auto hidden = qv::makeObject<qv::SetImpl>();
  hidden->addChild(meshWith({qv::makeObject<qv::ExteriorImpl>()}));
  hidden->addChild(qv::makeObject<qv::LightImpl>());
  hidden->setRenderingEnable(false);
  auto visibleLight = qv::makeObject<qv::LightImpl>();
  root->addChild(hidden);
  root->addChild(visibleLight);
  qv::SceneCache cache(root.get());
  cache.update(root.get());
  EXPECT_TRUE(cache.batches().empty());
  ASSERT_EQ(cache.lights().size(), 1u);
  EXPECT_EQ(cache.lights()[0].get(), visibleLight.get());
}

TEST(SceneCacheClear, KeepsCachedMatricesButEmptiesTheOrder) {
  auto mesh = meshWith({qv::makeObject<qv::ExteriorImpl>()});
  qv::SceneCache cache(mesh.get());
  cache.update(mesh.get());
  cache.ordered().push_back(&cache.batches().front());
  cache.cachedView().postTranslate(1.0f, 2.0f, 3.0f);
  cache.clear();
  EXPECT_TRUE(cache.ordered().empty());
  EXPECT_TRUE(cache.batches().empty());
  EXPECT_FALSE(cache.cachedView().isIdentityFlag());
}

// ---- ordering ----------------------------------------------------------------------------

struct SortItem {
  int32_t layer;
  bool blended;
  float depth;
};

class BatchOrder : public testing::Test {
 protected:
  qv::Batch* make(const SortItem& item) {
    auto app = qv::makeObject<qv::ExteriorImpl>();
    app->setLayer(item.layer);
    auto mode = qv::makeObject<qv::CompositingModeImpl>();
    mode->setBlending(item.blended ? qv::CompositingModeImpl::ALPHA : qv::CompositingModeImpl::REPLACE);
    app->setCompositingMode(mode);
    batches.emplace_back(new qv::Batch);
    batches.back()->appearance = app;
    batches.back()->depthKey = item.depth;
    return batches.back().get();
  }
  std::vector<std::unique_ptr<qv::Batch>> batches;
};

TEST_F(BatchOrder, LayersAscendOpaqueFirstBlendedFarToNearInAnyInsertionOrder) {
  const std::vector<SortItem> items = {{1, false, 0}, {0, true, 5},  {0, false, 0}, {0, true, 50},
                                       {1, true, 1},  {0, true, 20}, {-1, true, 3}};
  std::vector<int> permutation(items.size());
  std::iota(permutation.begin(), permutation.end(), 0);
  int runs = 0;
  do {
    batches.clear();
    std::vector<qv::Batch*> order;
    for (int i : permutation) order.push_back(make(items[size_t(i)]));
    qv::batchQuickSort(order.data(), int32_t(order.size()) - 1);
    for (size_t k = 1; k < order.size(); ++k) {
      ASSERT_FALSE(qv::batchGoesBefore(order[k], order[k - 1])) << "run " << runs << " position " << k;
    }
    ++runs;
  } while (std::next_permutation(permutation.begin(), permutation.end()) && runs < 600);
}

TEST_F(BatchOrder, OrderingKeys) {
  qv::Batch* opaque = make({0, false, 0});
  qv::Batch* farBlend = make({0, true, 100});
  qv::Batch* nearBlend = make({0, true, 1});
  qv::Batch* upper = make({1, false, 0});
  EXPECT_TRUE(qv::batchGoesBefore(opaque, farBlend));
  EXPECT_FALSE(qv::batchGoesBefore(farBlend, opaque));
  EXPECT_TRUE(qv::batchGoesBefore(farBlend, nearBlend));
  EXPECT_TRUE(qv::batchGoesBefore(nearBlend, upper));
  EXPECT_FALSE(qv::batchGoesBefore(opaque, make({0, false, 0})));
}

TEST_F(BatchOrder, SortsSingleAndTwoElementRanges) {
  qv::Batch* blended = make({0, true, 1});
  qv::Batch* opaque = make({0, false, 0});
  std::vector<qv::Batch*> order = {blended, opaque};
  qv::batchQuickSort(order.data(), 1);
  EXPECT_EQ(order, (std::vector<qv::Batch*>{opaque, blended}));
  qv::batchQuickSort(order.data(), 0);
  EXPECT_EQ(order[0], opaque);
}

}  // namespace
