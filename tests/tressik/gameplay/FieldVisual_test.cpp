// The drawn field: the generated field scene prepared for the game, and
// small scenes made in code for the cases the data set does not have.
#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>
#include <string>

#include "FieldTestWorld.h"
#include "FieldVisual.h"
#include "ozm_Error.h"
#include "qv_Bitmap.h"
#include "qv_ClassId.h"
#include "qv_CompositingMode.h"
#include "qv_Exterior.h"
#include "qv_IndexBuffer.h"
#include "qv_Texture2D.h"
#include "qv_VertexBuffer.h"
#include "qv_ViewportCleaner.h"

namespace {

using field_test::InDataSet;
using field_test::loadScene;

// Each submesh gets its own exterior, compositing mode and texture, so a state changed on one
// submesh cannot show up on another through sharing. The name is stored as a user ID, which is
// what a lookup compares with makeIdByString.
boost::intrusive_ptr<qv::MeshImpl> meshNamed(const char* name, int submeshes) {
  boost::intrusive_ptr<qv::MeshImpl> mesh(new qv::MeshImpl(uint32_t(submeshes), 0));
  mesh->setVertexBuffer(new qv::VertexBufferImpl());
  for (int i = 0; i < submeshes; ++i) {
    boost::intrusive_ptr<qv::ExteriorImpl> exterior(new qv::ExteriorImpl());
    exterior->setCompositingMode(new qv::CompositingModeImpl());
    exterior->setTexture(0, new qv::Texture2DImpl(new qv::BitmapImpl(99, 4, 4)));
    mesh->setExterior(uint32_t(i), exterior);
  }
  mesh->setUserIDFromName(name);
  return mesh;
}

// The three meshes the field must have, and what the test adds.
struct CodeField {
  // Only two of the three meshes are put in here. A test adds its own net before preload, or
  // leaves it out to provoke the refusal.
  CodeField() : scene(new qv::SceneImpl()) {
    scene->setBackground(new qv::ViewportCleanerImpl());
    grass = meshNamed("simple_grass", 1);
    marking = meshNamed("field_lines_marking_poly", 1);
    scene->addChild(grass);
    scene->addChild(marking);
  }
  // The loader ignores the requested name and hands out this object's scene. It captures this, so
  // the CodeField must stay in place and alive for as long as the visual may load.
  FieldVisual visual() {
    return FieldVisual([this](const char*) { return scene; });
  }
  boost::intrusive_ptr<qv::SceneImpl> scene;
  boost::intrusive_ptr<qv::MeshImpl> grass;
  boost::intrusive_ptr<qv::MeshImpl> marking;
};

// The submesh must have an exterior with a compositing mode, since neither pointer is checked
// here. A test that starts without a mode asserts its presence first.
bool writesDepth(const qv::MeshImpl& mesh, int submesh) {
  return mesh.getExterior(uint32_t(submesh))->getCompositingMode()->isDepthWriteEnabled();
}

TEST(FieldVisual, TheGeneratedFieldsBackgroundBecomesItsNearestOpaqueBytes) {
  InDataSet here;
  // The loaded field with the background of the edge case: the animation
  // property writes the colour unrounded.
  FieldVisual visual([](const char* name) {
    boost::intrusive_ptr<qv::SceneImpl> scene = loadScene(name);
    const float rgb[3] = {0.5f, 1.2f, -0.1f};
    const float alpha = 0.3f;
    // Colour and alpha are separate animated properties, so they take two calls, with three floats
    // and one.
    scene->getBackground()->updateProperty(qv::IAnimationTrack::COLOR, rgb, 3);
    scene->getBackground()->updateProperty(qv::IAnimationTrack::ALPHA, &alpha, 1);
    return scene;
  });
  visual.preload();
  const float* colour = visual.scene->getBackground()->getColor();
  // 0.5 * 255 = 127.5 goes to the nearest byte, 128. In the same way 1.2 is clamped to 1 and -0.1
  // to 0, while the alpha of 0.3 is replaced by 1 rather than rounded.
  EXPECT_FLOAT_EQ(colour[0], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(colour[1], 1.0f);
  EXPECT_FLOAT_EQ(colour[2], 0.0f);
  EXPECT_FLOAT_EQ(colour[3], 1.0f);
}

TEST(FieldVisual, TheGeneratedNetWritesNoDepthAndFourFlashSystemsHangUnderTheRoot) {
  InDataSet here;
  FieldVisual visual(loadScene);
  visual.preload();
  boost::intrusive_ptr<qv::MeshImpl> net = findMesh(*visual.scene, "gates_net");
  ASSERT_TRUE(net);
  // The count is asserted, not just expected, because the next lines index submeshes 0 and 1.
  ASSERT_EQ(net->getSubmeshCount(), 2);
  EXPECT_FALSE(writesDepth(*net, 0));
  EXPECT_FALSE(writesDepth(*net, 1));
  ASSERT_EQ(visual.particles.systems.size(), 4u);
  for (const auto& system : visual.particles.systems) {
    ASSERT_TRUE(system->getMesh());
    // The parent is compared with the scene itself, so a system hung under some inner node would
    // fail.
    EXPECT_EQ(system->getMesh()->getParent(), visual.scene.get());
  }
  EXPECT_EQ(visual.fieldTextureBias, 0.0f);
  EXPECT_EQ(visual.markingTextureBias, 0.0f);
}

struct TimeCase {
  int32_t ms;
  float seconds;
};

TEST(FieldVisual, FlashesRunOnSecondsAsFloatsHundredSecondsOn) {
  // Milliseconds become seconds with 100 added: 61250 / 1000 + 100 = 161.25. The 1 ms case shows
  // that the division keeps its fraction.
  const TimeCase cases[] = {{0, 100.0f}, {1, 100.001f}, {999, 100.999f}, {1500, 101.5f}, {61250, 161.25f}};
  for (const TimeCase& c : cases) EXPECT_FLOAT_EQ(FieldVisual::FieldParticles::particleTime(c.ms), c.seconds) << c.ms;
  InDataSet here;
  FieldVisual visual(loadScene);
  visual.preload();
  // One update gives every system the same time, 1500 / 1000 + 100 = 101.5.
  visual.particles.update(1500);
  for (const auto& system : visual.particles.systems) EXPECT_FLOAT_EQ(system->time, 101.5f);
}

TEST(FieldVisual, OfTwoNetsOnlyTheLastFoundLosesItsDepthWrites) {
  CodeField field;
  boost::intrusive_ptr<qv::MeshImpl> first = meshNamed("gates_net", 2);
  boost::intrusive_ptr<qv::MeshImpl> second = meshNamed("gates_net", 2);
  field.scene->addChild(first);
  field.scene->addChild(second);
  FieldVisual visual = field.visual();
  visual.preload();
  // The test asks findAll for the order of the nodes instead of assuming that the net added second
  // is also found last.
  qv::QVBaseArray nodes;
  field.scene->findAll(qv::O3D_SceneNode, nodes);
  const qv::MeshImpl* last = nullptr;
  // Each match overwrites the one before, so the final match remains. The cast to a mesh holds
  // because only meshes carry this name in the scene built here.
  for (int32_t i = 0; i < nodes.length(); ++i)
    if (nodes[i]->getUserID() == qv::makeIdByString("gates_net")) last = static_cast<qv::MeshImpl*>(nodes[i].get());
  ASSERT_NE(last, nullptr);
  const qv::MeshImpl* other = last == first.get() ? second.get() : first.get();
  EXPECT_FALSE(writesDepth(*last, 0));
  EXPECT_FALSE(writesDepth(*last, 1));
  EXPECT_TRUE(writesDepth(*other, 0));
  EXPECT_TRUE(writesDepth(*other, 1));
  // The scene made in code has no flashes, and preload accepts that with an empty list.
  EXPECT_TRUE(visual.particles.systems.empty());
}

TEST(FieldVisual, ANetAppearanceWithoutCompositingModeGetsOneThatWritesNoDepth) {
  CodeField field;
  boost::intrusive_ptr<qv::MeshImpl> net = meshNamed("gates_net", 1);
  // Taking the mode away forces preload to create one; changing the flag on an existing mode would
  // not be enough.
  net->getExterior(0)->setCompositingMode(nullptr);
  field.scene->addChild(net);
  FieldVisual visual = field.visual();
  visual.preload();
  ASSERT_TRUE(net->getExterior(0)->getCompositingMode());
  EXPECT_FALSE(writesDepth(*net, 0));
  // Depth testing stays on, so nearer geometry still hides the net although the net leaves no
  // depth itself.
  EXPECT_TRUE(net->getExterior(0)->getCompositingMode()->isDepthTestEnabled());
}

TEST(FieldVisual, ABiasOfMinusOneReachesGrassAndMarkingTextures) {
  CodeField field;
  field.scene->addChild(meshNamed("gates_net", 1));
  FieldVisual visual = field.visual();
  visual.preload();
  qv::Texture2DImpl& grass = *field.grass->getExterior(0)->getTexture(0);
  qv::Texture2DImpl& marking = *field.marking->getExterior(0)->getTexture(0);
  EXPECT_EQ(grass.getLodBias(), 0.0f);
  // Clearing both flags first means that a true afterwards can come only from the bias setters,
  // not from the textures' creation or preload.
  grass.setChanged(false);
  marking.setChanged(false);
  visual.setFieldTextureMipMapLodBias(-1.0f);
  visual.setMarkingTextureMipMapLodBias(-1.0f);
  EXPECT_EQ(grass.getLodBias(), -1.0f);
  EXPECT_EQ(marking.getLodBias(), -1.0f);
  EXPECT_TRUE(grass.isChanged());
  EXPECT_TRUE(marking.isChanged());
  EXPECT_EQ(visual.fieldTextureBias, -1.0f);
  EXPECT_EQ(visual.markingTextureBias, -1.0f);
}

TEST(FieldVisual, OnlyTheGrassTakesTheShadowScopeAndLaterNodesKeepAllBits) {
  CodeField field;
  boost::intrusive_ptr<qv::MeshImpl> net = meshNamed("gates_net", 1);
  field.scene->addChild(net);
  FieldVisual visual = field.visual();
  visual.preload();
  visual.prepareForShadow();
  // 4096 is a single bit that the value 1 does not contain, so a scope mask can pick the grass
  // without the marking or the net.
  EXPECT_EQ(field.grass->getScope(), 4096);
  EXPECT_EQ(field.marking->getScope(), 1);
  EXPECT_EQ(net->getScope(), 1);
  boost::intrusive_ptr<qv::SetImpl> later(new qv::SetImpl());
  // This node joins after prepareForShadow, which has changed only the nodes present at the time.
  // Its scope of -1 has every bit set and so overlaps both 4096 and 1.
  field.scene->addChild(later);
  EXPECT_EQ(later->getScope(), -1);
}

TEST(FieldVisual, AFieldWithoutOneOfItsMeshesIsRefusedNamingIt) {
  CodeField field;
  FieldVisual visual = field.visual();
  try {
    visual.preload();
    // FAIL returns from the test, so the check of the scene below runs only after the expected
    // exception.
    FAIL() << "no failure";
  } catch (const ozm::Exception& e) {
    EXPECT_EQ(e.type(), KW_OZM_EXCEPTION_IO);
    EXPECT_STREQ(e.message(), "field: the field scene has no mesh 'gates_net'");
  }
  // A refused preload leaves no half-prepared scene behind in the visual.
  EXPECT_FALSE(visual.scene);
}

}  // namespace
