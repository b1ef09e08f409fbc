// The render list of a node tree and the batch order.
#include "renderer/qv_SceneCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "qv_Camera.h"
#include "qv_ClassId.h"
#include "qv_Light.h"
#include "qv_Set.h"
#include "qv_TestSupport.h"
#include "renderer/qv_RendererShared.h"

namespace {

using boost::intrusive_ptr;

// A mesh node made from geometry objects directly.
class TestMesh : public qv::SceneNodeImpl, public qv::MeshBatchSource {
 public:
  int32_t getO3DType() const override { return qv::O3D_Mesh; }
  // A null entry still counts, so submesh indices keep matching positions in the vector: {a0,
  // null, a2} has three submeshes.
  int32_t getSubmeshCount() const override { return int32_t(appearances.size()); }
  qv::ExteriorImpl* getSubmeshAppearance(int32_t i) const override { return appearances[size_t(i)].get(); }
  // Neither buffer exists here: the tests that use this node compare appearances, and nothing is
  // drawn from it.
  qv::IndexBufferImpl* getSubmeshIndexBuffer(int32_t) const override { return nullptr; }
  qv::VertexBufferImpl* getDrawnVertexBuffer() const override { return nullptr; }
  // Holds a reference to each appearance, so the raw pointers handed out stay valid while the mesh
  // lives.
  std::vector<intrusive_ptr<qv::ExteriorImpl>> appearances;
};

// A null in the list stands for a submesh without an appearance.
intrusive_ptr<TestMesh> meshWith(std::vector<intrusive_ptr<qv::ExteriorImpl>> appearances) {
  auto mesh = qv::makeObject<TestMesh>();
  mesh->appearances = std::move(appearances);
  return mesh;
}

// Flattens the batches to raw appearance pointers, so a test can compare both membership and order
// in one step. The pointers are borrowed and must not outlive their owners.
std::vector<qv::ExteriorImpl*> batchAppearances(const qv::SceneCache& cache) {
  std::vector<qv::ExteriorImpl*> result;
  for (const qv::Batch& b : cache.batches()) result.push_back(b.appearance.get());
  return result;
}

// Submesh 1 has no appearance and must give no batch, while 0 and 2 keep their order, so three
// submeshes leave two batches.
TEST(SceneCacheCollect, SubmeshWithoutAppearanceIsSkippedAndOrderKept) {
  auto a0 = qv::makeObject<qv::ExteriorImpl>();
  auto a2 = qv::makeObject<qv::ExteriorImpl>();
  auto mesh = meshWith({a0, nullptr, a2});
  qv::SceneCache cache(mesh.get());
  cache.update(mesh.get());
  EXPECT_EQ(batchAppearances(cache), (std::vector<qv::ExteriorImpl*>{a0.get(), a2.get()}));
}

// Looks at the list as collected, before any sort: the mesh added first ends up last.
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

// The children themselves stay enabled, so it is the flag on their parent that must hide them. The
// visible light is added after the hidden group, which shows that the walk goes on past it.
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
  // Must stop the test when the count is wrong, because the next line reads element 0.
  ASSERT_EQ(cache.lights().size(), 1u);
  EXPECT_EQ(cache.lights()[0].get(), visibleLight.get());
}

TEST(SceneCacheClear, KeepsCachedMatricesButEmptiesTheOrder) {
  auto mesh = meshWith({qv::makeObject<qv::ExteriorImpl>()});
  qv::SceneCache cache(mesh.get());
  cache.update(mesh.get());
  // The order holds pointers to elements of batches(), so clear() has to empty both; an order left
  // filled would point at batches that are gone.
  cache.ordered().push_back(&cache.batches().front());
  // Makes the view differ from the identity, so its flag shows afterwards whether clear() reset
  // the matrix.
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
  // A larger key means farther away: among blended batches of one layer, 100 is drawn before 1.
  float depth;
};

class BatchOrder : public testing::Test {
 protected:
  // Sets just what these tests vary: layer, blending and depth key. The fixture owns the batch;
  // the returned pointer is good until `batches` is cleared or the test ends.
  qv::Batch* make(const SortItem& item) {
    auto app = qv::makeObject<qv::ExteriorImpl>();
    app->setLayer(item.layer);
    auto mode = qv::makeObject<qv::CompositingModeImpl>();
    mode->setBlending(item.blended ? qv::CompositingModeImpl::ALPHA : qv::CompositingModeImpl::REPLACE);
    app->setCompositingMode(mode);
    // Each batch has its own allocation, so pointers returned earlier stay valid when the vector
    // grows.
    batches.emplace_back(new qv::Batch);
    batches.back()->appearance = app;
    batches.back()->depthKey = item.depth;
    return batches.back().get();
  }
  std::vector<std::unique_ptr<qv::Batch>> batches;
};

// The sorted result is layer -1, then layer 0 with its opaque batch followed by depths 50, 20 and
// 5, then layer 1 with opaque before blended. Seven items have 5040 permutations; the loop stops
// after 600 runs to bound the time.
TEST_F(BatchOrder, LayersAscendOpaqueFirstBlendedFarToNearInAnyInsertionOrder) {
  const std::vector<SortItem> items = {{1, false, 0}, {0, true, 5},  {0, false, 0}, {0, true, 50},
                                       {1, true, 1},  {0, true, 20}, {-1, true, 3}};
  std::vector<int> permutation(items.size());
  std::iota(permutation.begin(), permutation.end(), 0);
  int runs = 0;
  do {
    // Frees the batches of the previous run. The pointer list is rebuilt right after, so no old
    // pointer reaches the sort.
    batches.clear();
    std::vector<qv::Batch*> order;
    for (int i : permutation) order.push_back(make(items[size_t(i)]));
    // The second argument is the index of the last element, not the count: 6 for seven items.
    qv::batchQuickSort(order.data(), int32_t(order.size()) - 1);
    // Asks that no batch belongs before its predecessor, rather than that each predecessor belongs
    // strictly before it, so that equal batches would pass too.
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
  // The reverse question must be false, or the sort would have no consistent order to work
  // towards.
  EXPECT_FALSE(qv::batchGoesBefore(farBlend, opaque));
  EXPECT_TRUE(qv::batchGoesBefore(farBlend, nearBlend));
  // The layer outranks blending: an opaque batch of layer 1 still comes after a blended one of
  // layer 0.
  EXPECT_TRUE(qv::batchGoesBefore(nearBlend, upper));
  // Two batches with the same keys: neither goes before the other, so the comparison is strict.
  EXPECT_FALSE(qv::batchGoesBefore(opaque, make({0, false, 0})));
}

TEST_F(BatchOrder, SortsSingleAndTwoElementRanges) {
  qv::Batch* blended = make({0, true, 1});
  qv::Batch* opaque = make({0, false, 0});
  std::vector<qv::Batch*> order = {blended, opaque};
  // Last index 1 means two elements, here given in the wrong order.
  qv::batchQuickSort(order.data(), 1);
  EXPECT_EQ(order, (std::vector<qv::Batch*>{opaque, blended}));
  // Last index 0 means a single element, which must be left where it is.
  qv::batchQuickSort(order.data(), 0);
  EXPECT_EQ(order[0], opaque);
}

// ---- the model-view-projection product ----------------------------------------------------

qv::MatrixBase fromColumns(const std::vector<float>& columns) { return qv::MatrixBase(columns.data()); }

// Takes the projection from a real camera, so the tests meet the matrices that the engine itself
// builds. It is written into a local matrix and returned by value, so the camera may go at the
// end.
qv::MatrixBase cameraProjection(bool perspective) {
  auto camera = qv::makeObject<qv::CameraImpl>();
  if (perspective) {
    camera->setPerspective(60.0f, 1280.0f / 720.0f, 1.0f, 100.0f);
  } else {
    camera->setParallel(4.0f, 1.5f, -1.0f, 10.0f);
  }
  qv::MatrixBase projection;
  camera->getProjection(&projection);
  return projection;
}

// The elements are listed column by column, so the offsets stand in the last column, at elements
// 12 to 14.
qv::MatrixBase translation(float x, float y, float z) {
  return fromColumns({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
}

// The two ways a batch's matrix is made: by the uniform step and by the
// draw of a batch whose calls are kept.
enum class Step { Uniforms, KeptCalls };

// The batch's matrix as `step` makes it, with the flag the frame walk
// would give the projection.
std::vector<float> drawnMatrix(const qv::MatrixBase& projection, const qv::MatrixBase& model,
                               Step step = Step::Uniforms) {
  const qv::MatrixBase view;  // the identity: the case the short form serves
  qv::TransformBlock t;
  // The block keeps pointers to the view and the projection, so both must outlive its use below.
  t.view = &view;
  t.projection = &projection;
  t.projectionKeepsColumns = qv::projectionKeepsColumns(projection);
  t.model.set(model);
  if (step == Step::Uniforms) {
    qv::takeModelViewProjection(t);
  } else {
    qv::takeKeptModelViewProjection(t);
  }
  // Whichever step ran must have marked the product as made, since its elements are read next.
  EXPECT_NE(t.validBits & qv::TransformBlock::MVP_VALID, 0);
  return std::vector<float>(t.mvpElements, t.mvpElements + 16);
}

// The full product, which every matrix sent was made with before.
std::vector<float> fullProduct(const qv::MatrixBase& projection, const qv::MatrixBase& model) {
  // The view is left out because drawnMatrix uses the identity for it.
  qv::MatrixBase product;
  product.setProduct(projection, model);
  const float* e = qv::elementsOf(product);
  return std::vector<float>(e, e + 16);
}

::testing::AssertionResult sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  // Compares bits, not values: == would take -0 for +0 and would call a NaN different from itself.
  // Both vectors must hold 16 floats.
  if (std::memcmp(a.data(), b.data(), 16 * sizeof(float)) == 0) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  for (int i = 0; i < 16; ++i) failure << a[size_t(i)] << (i == 15 ? " against " : " ");
  for (int i = 0; i < 16; ++i) failure << b[size_t(i)] << " ";
  return failure;
}

TEST(ModelViewProjection, ShortFormGivesTheFullProductsBitsForEveryProjectionAndModel) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<qv::MatrixBase> projections = {
      cameraProjection(true),
      cameraProjection(false),
      fromColumns({1.5f, 2, -3, 0.25f, 0, 1, 0, 0, 7, 0, -1, -1, 0.5f, -2, 3, 0}),
      // A -0 the short form would turn into +0, and elements that are not
      // finite: these must take the full product.
      fromColumns({1, -0.0f, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, -2, 0}),
      fromColumns({-0.0f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, -2, 0}),
      fromColumns({1, 0, 0, 0, 0, 1, inf, 0, 0, 0, 1, -1, 0, 0, -2, 0}),
      fromColumns({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, nan, -2, 0}),
      qv::MatrixBase(),
  };
  std::vector<qv::MatrixBase> models = {
      translation(0.3f, -1.5f, -8.0f),
      translation(-0.0f, 0.0f, -0.0f),
      translation(1e30f, -1e-30f, 3.0f),
      translation(inf, 0.0f, 1.0f),
      translation(nan, 2.0f, 1.0f),
      // Not only translating: a scale, a rotation, a -0 off the diagonal.
      fromColumns({2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}),
      fromColumns({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}),
      fromColumns({1, -0.0f, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}),
      qv::MatrixBase(),
  };
  // The fixed seed repeats the same 200 translations in each run, so a failing model index can be
  // found again. With the nine models above that makes 209, and 2 steps by 8 projections by 209
  // models gives 3344 comparisons.
  std::mt19937 random(77);
  std::uniform_real_distribution<float> place(-50.0f, 50.0f);
  for (int i = 0; i < 200; ++i) models.push_back(translation(place(random), place(random), place(random)));
  for (Step step : {Step::Uniforms, Step::KeptCalls}) {
    for (size_t p = 0; p < projections.size(); ++p) {
      for (size_t m = 0; m < models.size(); ++m) {
        // Compares the result alone, whichever form produced it; the test below checks where the
        // short form is allowed.
        EXPECT_TRUE(sameBits(drawnMatrix(projections[p], models[m], step), fullProduct(projections[p], models[m])))
            << "step " << int(step) << ", projection " << p << ", model " << m;
      }
    }
  }
}

TEST(ModelViewProjection, ShortFormIsTakenOnlyWhereItKeepsTheBits) {
  // The camera's projections and a general one take it with a translation.
  EXPECT_TRUE(qv::projectionKeepsColumns(cameraProjection(true)));
  EXPECT_TRUE(qv::projectionKeepsColumns(cameraProjection(false)));
  EXPECT_TRUE(qv::onlyTranslates(translation(0.3f, -1.5f, -8.0f)));
  // A default matrix, the identity, does not count as a translation.
  EXPECT_FALSE(qv::onlyTranslates(qv::MatrixBase()));
  // The -0 equals 0 in a plain comparison, so refusing it means that the check must look at the
  // sign as well.
  EXPECT_FALSE(qv::onlyTranslates(fromColumns({1, -0.0f, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1})));
  // A -0 in the projection is why the check exists: the short form would
  // give +0 where the full product gives -0.
  const qv::MatrixBase negativeZero = fromColumns({-0.0f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, -2, 0});
  EXPECT_FALSE(qv::projectionKeepsColumns(negativeZero));
  qv::MatrixBase shortForm;
  // Calls the short form directly, past the check, to show that the bits really differ for a
  // matrix the check refuses.
  qv::translatedProduct(negativeZero, translation(1, 2, 3), shortForm);
  EXPECT_FALSE(sameBits(std::vector<float>(shortForm.elements(), shortForm.elements() + 16),
                        fullProduct(negativeZero, translation(1, 2, 3))));
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(qv::projectionKeepsColumns(fromColumns({1, 0, 0, 0, 0, 1, inf, 0, 0, 0, 1, -1, 0, 0, -2, 0})));
  // The identity is refused as a projection too, just as it is as a translation above.
  EXPECT_FALSE(qv::projectionKeepsColumns(qv::MatrixBase()));
}

}  // namespace
