// The picture's shader objects, quad meshes and scene layers as engine
// objects (no GL: what the renderer later draws with is built here).
#include "pool_Shaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "pool_Layers.h"
#include "pool_Match.h"
#include "pool_Picture.h"
#include "qv_Camera.h"
#include "qv_CompositingMode.h"
#include "qv_FragmentShader.h"
#include "qv_PolygonSettings.h"
#include "qv_VertexShader.h"
#include "qv_ViewportCleaner.h"

namespace pool {
namespace {

using U = qv::ShaderUniformsImpl;

// A uniform cut down to its name and type, so a shader's whole table can be compared with a
// literal list in one EXPECT_EQ; the values are left out.
struct Declared {
  std::string name;
  int32_t type;
};

// The appearance's uniforms in table order.
std::vector<Declared> uniformsOf(const ShaderBase& shader) {
  std::vector<Declared> out;
  const qv::ShaderUniformsImpl& table = shader.uniforms();
  for (int32_t i = 0; i < table.getUniformCount(); ++i) {
    const qv::UniformData& data = table.getUniformData(i);
    // The name is copied by pointer and length, so the copy does not rely on a terminating zero in
    // the engine's string.
    out.push_back({std::string(data.name.data(), size_t(data.name.length())), data.m_type});
  }
  return out;
}

// Comparing two vectors of Declared finds this operator through the element type's namespace, so
// it has to stay in the same namespace as the struct.
bool operator==(const Declared& a, const Declared& b) { return a.name == b.name && a.type == b.type; }

// The states the five shaders have in common. ASSERT_TRUE needs a function returning void, and
// when it fails it leaves only this helper: the calling loop goes on with the next shader.
void expectDrawStates(const ShaderBase& shader) {
  boost::intrusive_ptr<qv::ExteriorImpl> exterior = shader.getExterior();
  ASSERT_TRUE(exterior->getShaderProgram());
  const qv::CompositingModeImpl& compositing = *exterior->getCompositingMode();
  EXPECT_EQ(compositing.getBlendCode(), 1) << "ALPHA blending";
  EXPECT_FALSE(compositing.isDepthTestEnabled());
  EXPECT_FALSE(compositing.isDepthWriteEnabled());
  EXPECT_EQ(exterior->getPolygonMode()->getCulling(), qv::PolygonSettingsImpl::CULL_NONE);
  EXPECT_FALSE(exterior->isDepthSortEnabled());
  EXPECT_EQ(exterior->getShaderUniformsCount(), 1);
  // The exterior has one uniform block, and its total equals the shader's own table, so no uniform
  // comes from anywhere else.
  EXPECT_EQ(exterior->getUniformCount(), shader.uniforms().getUniformCount());
}

// Vector equality goes element by element, so two swapped uniforms fail just as a missing one
// does. The order matters to callers that use fixed indices: the projection test below reads entry
// 0 as g_matProj.
TEST(Shaders, DeclareTheirUniformsInTableOrderWithTheirTypes) {
  BallShader ball;
  BallShadowShader shadow;
  CueShadowShader cueShadow;
  PolyShader poly;
  PolyMaskedShader masked;
  EXPECT_EQ(uniformsOf(ball), (std::vector<Declared>{{"g_matProj", U::UVT_MAT4},
                                                     {"base_tex", U::UVT_SAMPLER_CUBE},
                                                     {"highlight_texture", U::UVT_SAMPLER_2D},
                                                     {"opacity", U::UVT_FLOAT},
                                                     {"highlight_tint", U::UVT_VEC3},
                                                     {"rotation", U::UVT_MAT3},
                                                     {"light_pos", U::UVT_VEC3},
                                                     {"light_dir", U::UVT_VEC3}}));
  EXPECT_EQ(uniformsOf(shadow), (std::vector<Declared>{{"g_matProj", U::UVT_MAT4},
                                                       {"light_pos", U::UVT_VEC3},
                                                       {"light_dir", U::UVT_VEC3},
                                                       {"opacity", U::UVT_FLOAT}}));
  EXPECT_EQ(uniformsOf(cueShadow), (std::vector<Declared>{{"g_matProj", U::UVT_MAT4}, {"g_vColor", U::UVT_VEC4}}));
  EXPECT_EQ(
      uniformsOf(poly),
      (std::vector<Declared>{{"g_matProj", U::UVT_MAT4}, {"g_vColor", U::UVT_VEC4}, {"texture", U::UVT_SAMPLER_2D}}));
  EXPECT_EQ(uniformsOf(masked), (std::vector<Declared>{{"g_matProj", U::UVT_MAT4},
                                                       {"g_vColor", U::UVT_VEC4},
                                                       {"texture", U::UVT_SAMPLER_2D},
                                                       {"mask_texture", U::UVT_SAMPLER_2D},
                                                       {"power", U::UVT_FLOAT}}));
  // The list type is written out because the five addresses have different pointer types, from
  // which no common element type can be deduced.
  for (const ShaderBase* shader : std::initializer_list<const ShaderBase*>{&ball, &shadow, &cueShadow, &poly, &masked})
    expectDrawStates(*shader);
}

TEST(Shaders, ApplyHandsTheStoredProjectionToTheProgramIdentityUntilOneIsGiven) {
  PolyShader shader;
  // The reference is taken once and read again after each apply, so the test also relies on the
  // table keeping this entry in place.
  const qv::UniformData& projection = shader.uniforms().getUniformData(0);
  shader.apply();
  // In a flat 4x4 matrix the diagonal sits at 0, 5, 10 and 15, the indices divisible by 5; those
  // must be 1 and the rest 0.
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(projection.m_floats[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
  // The translation is applied before the scale, so the last column is (2*5, 3*7, 0, 1) = (10, 21,
  // 0, 1). The matrix is not symmetric, which lets the loop below tell columns from rows.
  const glm::mat4 m = glm::translate(glm::scale(glm::mat4(1.0f), glm::vec3(2, 3, 1)), glm::vec3(5, 7, 0));
  shader.setProjection(m);
  // Element 12 is the x of the translation column: 10 in the new matrix, but still 0 from the
  // identity until apply runs.
  EXPECT_EQ(projection.m_floats[12], 0.0f) << "only apply writes the uniform";
  shader.apply();
  // Column c, row r is stored at 4 * c + r. Written row by row instead, the 10 would land at index
  // 3 and the comparison would fail.
  for (int32_t c = 0; c < 4; ++c)
    for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(projection.m_floats[4 * c + r], m[c][r]);
}

TEST(Shaders, BallRotationGoesToTheUniformColumnByColumn) {
  BallShader shader;
  // A quarter turn about z, given as the columns (0,1,0), (-1,0,0), (0,0,1). Its transpose has the
  // 1 and the -1 exchanged, so a copy made row by row would already differ at index 1.
  const float columns[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  shader.setRotation(columns);
  const qv::UniformData& rotation = shader.uniforms().getUniformData(shader.rotation);
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(rotation.m_floats[i], columns[i]) << i;
}

TEST(Shaders, BallsOfOneKindShareTheProgramGivenAndKeepTheirOwnValues) {
  // Built once and handed to both balls; the pointer comparisons below check that each exterior
  // holds this very program and not an equal one.
  auto program = makeProgram(BallShader::vertex_shader_code, BallShader::fragment_shader_code);
  BallShader first(program);
  BallShader second(program);
  EXPECT_EQ(first.getExterior()->getShaderProgram(), program);
  EXPECT_EQ(second.getExterior()->getShaderProgram(), program);
  // Both values are set before either is read: if the balls shared their uniforms as they share
  // the program, the first would now read 0.75.
  first.setOpacity(0.25f);
  second.setOpacity(0.75f);
  EXPECT_EQ(first.uniforms().getUniformData(first.opacity).m_floats[0], 0.25f);
  EXPECT_EQ(second.uniforms().getUniformData(second.opacity).m_floats[0], 0.75f);
  // Without a program argument the constructor makes a separate one, so sharing happens only when
  // the caller passes the program in.
  BallShader own;
  EXPECT_NE(own.getExterior()->getShaderProgram(), program);
}

TEST(Shaders, FlatShadersShareOneVertexStage) {
  for (const char* fragment :
       {CueShadowShader::g_strFragmentShader, PolyShader::g_strFragmentShader, PolyMaskedShader::g_strFragmentShader}) {
    // Only the source text is searched and nothing is compiled here. The macro is the one GLSL ES
    // defines where fragment shaders support highp.
    EXPECT_NE(std::strstr(fragment, "GL_FRAGMENT_PRECISION_HIGH"), nullptr);
    EXPECT_NE(std::strstr(fragment, "out_texcoord"), nullptr);
  }
  // These attribute names must match the ones PolyMaskedGeometry gives its arrays; the rectangle
  // quad test looks up the same two names.
  EXPECT_NE(std::strstr(g_strVertexShader, "attribute vec2 g_vPosition"), nullptr);
  EXPECT_NE(std::strstr(g_strVertexShader, "attribute vec2 in_texcoord"), nullptr);
}

TEST(QuadMeshes, UnitQuadIsTwoTrianglesOverMinusOneToOne) {
  auto mesh = qv::makeObject<qv::MeshImpl>(1u, 0u);
  PolyShader shader;
  makeQuad(*mesh, shader.getExterior());
  EXPECT_EQ(mesh->getExterior(0), shader.getExterior());
  const qv::VertexArrayImpl& positions = *mesh->getVertexBuffer()->getPositions(nullptr);
  ASSERT_EQ(positions.getVertexCount(), 4);
  ASSERT_EQ(positions.getComponentCount(), 3);
  const float* p = reinterpret_cast<const float*>(positions.data());
  // Four vertices of three floats, in the order bottom left, bottom right, top left, top right,
  // all at z = 0.
  EXPECT_EQ(std::vector<float>(p, p + 12), (std::vector<float>{-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0}));
  const qv::IndexBufferImpl& indices = *mesh->getIndexBuffer(0);
  EXPECT_EQ(indices.getPrimitiveType(), int32_t(qv::IndexBufferImpl::TRIANGLES));
  const auto& stored = indices.getStorage();
  // Triangles 0,1,2 and 3,2,1 share the diagonal from vertex 1 to vertex 2. Both run
  // counter-clockwise, so the whole quad faces one way.
  EXPECT_EQ(std::vector<uint16_t>(stored.data(), stored.data() + 6), (std::vector<uint16_t>{0, 1, 2, 3, 2, 1}));
  const float* colour = mesh->getVertexBuffer()->getDefaultColor();
  // Opaque white is the default colour, so a shader that multiplies by the vertex colour leaves
  // its result unchanged.
  EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{1, 1, 1, 1}));
}

TEST(QuadMeshes, TexturedMeshSamplesItsTextureWithTheGivenOrDefaultStage) {
  auto bitmap = qv::makeObject<qv::BitmapImpl>(int32_t(qv::IImageBase::RGBA), 4, 4);
  auto texture = qv::makeObject<qv::Texture2DImpl>(boost::intrusive_ptr<qv::ImageBaseImpl>(bitmap));
  // The cast gives both entries the type const char*; a bare nullptr beside a pointer would leave
  // the list's type undeducible. Null asks for the default fragment stage.
  for (const char* fragment : {static_cast<const char*>(nullptr), g_blurFragmentShader}) {
    boost::intrusive_ptr<qv::MeshImpl> mesh = createTexturedMesh(texture, fragment);
    boost::intrusive_ptr<qv::ExteriorImpl> exterior = mesh->getExterior(0);
    const qv::ShaderProgramImpl& program = *exterior->getShaderProgram();
    const ozm_BasicString<char>& source = program.getFragmentShader()->getSource();
    const std::string text(source.data(), size_t(source.length()));
    EXPECT_EQ(text, fragment != nullptr ? fragment : g_texturedMeshFragmentShader);
    const ozm_BasicString<char>& vertex = program.getVertexShader()->getSource();
    EXPECT_NE(std::string(vertex.data(), size_t(vertex.length())).find("qv_position"), std::string::npos)
        << "the engine's pragma feeds the mesh positions";
    // Asserted, not expected, because the next line dereferences uniform 0.
    ASSERT_EQ(exterior->getUniformCount(), 1);
    const qv::UniformData& sampler = *exterior->getUniform(0);
    EXPECT_EQ(std::string(sampler.name.data(), size_t(sampler.name.length())), "base_tex");
    EXPECT_EQ(sampler.m_type, U::UVT_SAMPLER_2D);
    // Pointer equality: the sampler refers to the texture passed in, not to a copy of it.
    EXPECT_EQ(sampler.m_textures[0], texture);
  }
}

TEST(QuadMeshes, TheRectangleQuadCarriesItsArraysAsNamedAttributes) {
  PolyMaskedGeometry geometry;
  EXPECT_FALSE(geometry.initialised());
  // The constructor leaves the buffers unbuilt; init creates them, so it has to run before
  // anything reads the vertex or index buffer.
  geometry.init();
  ASSERT_TRUE(geometry.initialised());
  // The same array is reachable in two ways: as the buffer's positions and as the named attribute
  // checked in the loop.
  EXPECT_EQ(geometry.vertexBuffer->getPositions(nullptr), geometry.positions);
  for (const auto& [name, array] :
       {std::pair{"g_vPosition", geometry.positions}, {"in_texcoord", geometry.texCoords}}) {
    const int32_t index = geometry.vertexBuffer->findAttribInfo(ozm_BasicString<char>(name, -1));
    // A negative index means the name was not found, so the test stops before using it to fetch
    // the attribute.
    ASSERT_GE(index, 0) << name;
    const qv::AttribInfo& info = geometry.vertexBuffer->getAttribInfo(index);
    EXPECT_TRUE(info.present);
    EXPECT_EQ(info.array, array);
    // Two components per vertex, x and y only, unlike the unit quad above, whose positions have
    // three.
    EXPECT_EQ(array->getComponentCount(), 2);
    EXPECT_EQ(array->getVertexCount(), 4);
  }
  const auto& stored = geometry.indexBuffer->getStorage();
  EXPECT_EQ(std::vector<uint16_t>(stored.data(), stored.data() + 6), (std::vector<uint16_t>{0, 1, 2, 3, 2, 1}));
}

TEST(SceneLayers, FirstClearsToMagentaAndLaterOnesClearNothing) {
  std::vector<std::unique_ptr<Layer>> stack;
  QVSceneLayer& first = Picture::addQVSceneLayer(stack);
  // The stack holds its layers through unique_ptr, so growing the vector moves pointers and not
  // layers; the reference to the first stays valid after this call.
  QVSceneLayer& second = Picture::addQVSceneLayer(stack);
  ASSERT_EQ(stack.size(), 2u);
  EXPECT_TRUE(first.enabled);
  for (QVSceneLayer* layer : {&first, &second}) {
    boost::intrusive_ptr<qv::CameraImpl> camera = layer->scene->getActiveCamera();
    ASSERT_TRUE(camera);
    EXPECT_TRUE(camera->isChildOf(layer->scene.get()));
  }
  const float* colour = first.scene->getBackground()->getColor();
  EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{1, 0, 1, 1}));
  EXPECT_TRUE(first.scene->getBackground()->isColorClearEnabled());
  EXPECT_TRUE(first.scene->getBackground()->isDepthClearEnabled());
  // The second layer clears neither colour nor depth, so it is drawn over what the first one left.
  EXPECT_FALSE(second.scene->getBackground()->isColorClearEnabled());
  EXPECT_FALSE(second.scene->getBackground()->isDepthClearEnabled());

  // A scene straight from createScene has a transparent dark grey background, 63 / 255 or about
  // 0.247, so the first layer's magenta is set when the layer is added.
  auto fresh = Picture::createScene();
  const float* grey = fresh->getBackground()->getColor();
  EXPECT_EQ(std::vector<float>(grey, grey + 4), (std::vector<float>{63 / 255.0f, 63 / 255.0f, 63 / 255.0f, 0}));
}

TEST(SceneLayers, CameraLooksAtTheTablePlaneFromTheDisplayHeight) {
  std::vector<std::unique_ptr<Layer>> stack;
  QVSceneLayer& layer = Picture::addQVSceneLayer(stack);
  layer.setDisplaySize(1280, 720);
  float fovy = 0, aspect = 0, nearPlane = 0, farPlane = 0;
  boost::intrusive_ptr<qv::CameraImpl> camera = layer.scene->getActiveCamera();
  camera->getPerspective(fovy, aspect, nearPlane, farPlane);
  EXPECT_FLOAT_EQ(fovy, 90.0f);
  EXPECT_FLOAT_EQ(aspect, 1280.0f / 720.0f);
  // The planes follow from the display height of 720: near is half of it, 360, and far is twice
  // it, 1440.
  EXPECT_FLOAT_EQ(nearPlane, 360.0f);
  EXPECT_FLOAT_EQ(farPlane, 1440.0f);
  float x = 0, y = 0, z = 0;
  camera->getTranslation(&x, &y, &z);
  // The camera stands one display height from the plane z = 0. At 90 degrees the half height seen
  // there is 720 * tan(45°) = 720, and the half width is 720 * 1280 / 720 = 1280.
  EXPECT_EQ(z, 720.0f);
}

TEST(SceneLayers, TheTableViewIsTheEngineCameraOfTheTable) {
  auto camera = qv::makeObject<qv::CameraImpl>();
  // The same rule for a height of 1080: near 540, far 2160. The aspect is 16:9 rounded to a float,
  // hence the small tolerance in the comparison below.
  camera->setPerspective(90.0f, 1.7777778f, 540.0f, 2160.0f);
  qv::MatrixBase engine;
  camera->getProjection(&engine);
  const TableView view;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(engine.elements()[4 * c + r], view.projection[c][r], 1e-6f) << c << r;
  // Column 3, row 2 is the z translation. It is positive, so this matrix places the camera in the
  // scene; a view matrix would hold -1080.
  EXPECT_EQ(view.cameraTransform[3][2], 1080.0f);
}

}  // namespace
}  // namespace pool
