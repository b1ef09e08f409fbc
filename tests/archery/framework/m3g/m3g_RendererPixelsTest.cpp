#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <algorithm>

#include "BlockPicture.h"
#include "CtxWriter.h"
#include "FrameworkTest.h"
#include "GLPixelsTest.h"
#include "common/com_ByteArray.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Background.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_Light.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_TriangleStripArray.h"
#include "m3g/m3g_VertexArray.h"
#include "m3g/m3g_VertexBuffer.h"
#include "m3g/m3g_World.h"
#include "m3g/mid_Graphics.h"
#include "m3g/mid_Image.h"
#include "midp/mid_ByteArrayInputStream.h"

// The renderer on a real OpenGL ES 1 context, checked by reading pixels
// back.
namespace {

class RendererPixelsTest : public GLPixelsTest {};

TEST_F(RendererPixelsTest, DepthOnlyClearLeavesTheColourPixelsAlone) {
  renderer->bindTarget(&target);
  m3g_Graphics3D::clearQuad(true, true, 0x10000, 0, 0, 0x10000);
  expectNear(pixel(640, 360), Rgb{255, 0, 0}, 0, "after the red clear");
  com_Ref<m3g_Background> background(new m3g_Background());
  background->flags &= static_cast<uint8_t>(~m3g_Background::ColorClear);
  background->color[1] = 0x10000;
  background->color[3] = 0x10000;
  renderer->clear(background.get());
  for (const int x : {0, 640, 1279}) expectNear(pixel(x, 360), Rgb{255, 0, 0}, 0, "after the depth-only clear");
  // And with the colour clear on the same background paints green.
  background->flags |= m3g_Background::ColorClear;
  renderer->clear(background.get());
  expectNear(pixel(640, 360), Rgb{0, 255, 0}, 0, "after the green clear");
  renderer->release();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

com_Ref<m3g_VertexArray> arrayOf(int32_t components, int32_t bytesPer, const std::vector<int32_t>& values) {
  const int32_t vertices = static_cast<int32_t>(values.size()) / components;
  com_Ref<m3g_VertexArray> array(new m3g_VertexArray(vertices, components, bytesPer));
  if (bytesPer == 1) {
    std::vector<int8_t> data(values.begin(), values.end());
    array->set(0, vertices, data.data());
  } else {
    std::vector<int16_t> data(values.begin(), values.end());
    array->set(0, vertices, data.data());
  }
  return array;
}

// A 2 x 2 texture of one 16-bit texel value.
com_Ref<m3g_Texture2D> textureOf(int32_t format, uint16_t texel) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(static_cast<uint8_t>(texel & 0xFF));
    bytes.push_back(static_cast<uint8_t>(texel >> 8));
  }
  com_Ref<com_ByteArray> array(com_ByteArray::create(bytes.data(), 8));
  com_Ref<m3g_Image2D> image(new m3g_Image2D());
  image->setRawData(format, 2, 2, array.get(), 8);
  return com_Ref<m3g_Texture2D>(new m3g_Texture2D(image.get()));
}

// The rectangle (x0, y0) to (x1, y1) in hundredths at depth z, facing +z,
// with texture coordinates over the whole texture.
com_Ref<m3g_Mesh> quadAt(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t z, m3g_Appearance* look) {
  com_Ref<m3g_VertexBuffer> vb(new m3g_VertexBuffer());
  vb->setPositions(arrayOf(3, 2, {x0, y0, z, x1, y0, z, x0, y1, z, x1, y1, z}).get(), 0.01f, nullptr);
  vb->setNormals(arrayOf(3, 1, {0, 0, 127, 0, 0, 127, 0, 0, 127, 0, 0, 127}).get());
  vb->setTexCoords(0, arrayOf(2, 1, {0, 0, 1, 0, 0, 1, 1, 1}).get(), 1.0f, nullptr);
  const int32_t indices[4] = {0, 1, 2, 3};
  const int32_t length = 4;
  com_Ref<m3g_TriangleStripArray> strip(new m3g_TriangleStripArray(indices, 4, &length, 1));
  m3g_IndexBuffer* const buffers[1] = {strip.get()};
  m3g_Appearance* const looks[1] = {look};
  return com_Ref<m3g_Mesh>(new m3g_Mesh(vb.get(), buffers, 1, looks, 1));
}

TEST_F(RendererPixelsTest, WorldBuiltInCodeShowsItsColours) {
  com_Ref<m3g_World> world(new m3g_World());
  com_Ref<m3g_Camera> camera(new m3g_Camera());
  camera->setPerspective(60.0f, static_cast<float>(Width) / Height, 0.1f, 100.0f);
  world->addChild(camera.get());
  world->setActiveCamera(camera.get());
  com_Ref<m3g_Background> background(new m3g_Background());
  background->color[2] = 0x10000;
  background->color[3] = 0x10000;
  world->setBackground(background.get());
  com_Ref<m3g_Light> light(new m3g_Light());
  world->addChild(light.get());

  // Opaque, lit, textured pure red (RGB565), from x -2 to 1 at z -5.
  com_Ref<m3g_Appearance> lit(new m3g_Appearance());
  com_Ref<m3g_Material> material(new m3g_Material());
  material->setColor(m3g_Material::DIFFUSE, static_cast<int32_t>(0xFFFFFFFF));
  com_store(&lit->material, material.get());
  com_store(&lit->textures[0], textureOf(105, 0xF800).get());
  auto red = quadAt(-200, -100, 100, 100, -500, lit.get());
  world->addChild(red.get());

  // Blended, unlit, green at alpha 8/15 (RGBA4444), from x 0 to 2 at z -4.
  com_Ref<m3g_Appearance> glass(new m3g_Appearance());
  com_Ref<m3g_CompositingMode> blend(new m3g_CompositingMode());
  blend->setBlending(m3g_CompositingMode::ALPHA);
  com_store(&glass->compositingMode, blend.get());
  com_store(&glass->textures[0], textureOf(106, 0x0F08).get());
  auto green = quadAt(0, -50, 200, 50, -400, glass.get());
  world->addChild(green.get());

  renderer->bindTarget(&target);
  renderer->render(world.get());
  renderer->release();
  ASSERT_EQ(com_Exception::getPending(), nullptr);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Red spans screen x 391 to 764 and y 235 to 485; green x 640 to 951,
  // y 282 to 438. Green over a colour c: c x 7/15 + (0, 255, 0) x 8/15.
  const int a = 255 * 8 / 15;
  expectNear(pixel(500, 360), Rgb{255, 0, 0}, 12, "red alone");
  expectNear(pixel(700, 360), Rgb{255 - a, a, 0}, 12, "green over red");
  expectNear(pixel(900, 360), Rgb{0, a, 255 - a}, 12, "green over the background");
  expectNear(pixel(100, 100), Rgb{0, 0, 255}, 0, "background");
  expectNear(pixel(500, 600), Rgb{0, 0, 255}, 0, "background below");
  // The light matters: with it switched off the lit quad is nearly black.
  light->setRenderingEnable(false);
  renderer->bindTarget(&target);
  renderer->render(world.get());
  renderer->release();
  EXPECT_LT(pixel(500, 360).r, 40);
}

// A 1280 x 720 picture made here, written as a two-part container by the
// container writer, read back as an image and drawn at (0, 0) through the
// screen graphics: every pixel of the screen shows the picture's pixel as
// RGB 5-6-5 keeps it.
TEST_F(RendererPixelsTest, AContainerDrawnAtTheOriginShowsItsPictureInRgb565) {
  const std::vector<uint8_t> rgba = test_support::blockPicture(Width, Height);
  const std::vector<uint8_t> container = ctx::encode(Width, Height, rgba.data(), ctx::Format::Rgb565);
  ASSERT_EQ(container.size(), 16u + 2 * 16 + (1024u * 1024 + 256u * 1024) * 2);
  com_Ref<com_ByteArray> bytes(com_ByteArray::create(container.data(), static_cast<int32_t>(container.size())));
  com_Ref<mid_ByteArrayInputStream> stream(new mid_ByteArrayInputStream(bytes.get()));
  com_Ref<mid_Image> image;
  mid_Image::createImage(stream.get(), image.slot());
  ASSERT_TRUE(image);
  ASSERT_EQ(image->tiles->length(), 2);

  com_Ref<mid_Graphics> graphics(new mid_Graphics(&target));
  graphics->begin3D(2);
  m3g_Graphics3D::clearQuad(true, true, 0, 0, 0, 0x10000);
  graphics->drawImage(image.get(), 0, 0, mid_Graphics::TOP | mid_Graphics::LEFT, 2);
  renderer->flush();
  std::vector<uint8_t> screen(static_cast<std::size_t>(Width) * Height * 4);
  glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, screen.data());
  renderer->release();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Exact: the one-to-one blit samples texel centres, so neither the 16.16
  // positions nor a tile placed a pixel off can go unseen at a block edge.
  std::vector<uint8_t> expected(rgba.size());
  for (std::size_t i = 0; i < rgba.size(); i += 4) ctx::quantize(&rgba[i], ctx::Format::Rgb565, &expected[i]);
  const test_support::PictureDifference d = test_support::comparePictures(
      Width, Height, 0, [&](int x, int y) { return &expected[(static_cast<std::size_t>(y) * Width + x) * 4]; },
      // GL rows run from the bottom.
      [&](int x, int y) { return &screen[(static_cast<std::size_t>(Height - 1 - y) * Width + x) * 4]; });
  for (const std::string& line : d.firstWrong) ADD_FAILURE() << line;
  EXPECT_EQ(d.wrong, 0);
  std::printf("largest difference from the RGB 5-6-5 picture: %d\n", d.worst);
}

}  // namespace
