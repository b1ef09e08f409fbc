/*
 * Checks shader and program objects in the state they have before any link. A vertex and a
 * fragment shader are built from source text and handed to a program, whose queries then answer
 * from its uniform and attribute slot lists. The tests fill those lists by hand, so the queries
 * can be checked without linking. The last test follows a program to its destruction, where a
 * removal hook shared by the whole class is called if the program has a cache owner.
 */
#include "qv_ShaderProgram.h"

#include <gtest/gtest.h>

#include <string>

#include "qv_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qv::FragmentShaderImpl;
using qv::ShaderProgramImpl;
using qv::VertexShaderImpl;

ozm_BasicString<char> text(const char* s) { return ozm_BasicString<char>(s, -1); }
std::string str(const ozm_BasicString<char>& s) { return std::string(s.data(), s.length()); }

// The returned pointer is the only outside reference to the program, so dropping it runs the
// destructor. The lifecycle test depends on that.
intrusive_ptr<ShaderProgramImpl> makeProgram() {
  return qv::makeObject<ShaderProgramImpl>(
      qv::makeObject<VertexShaderImpl>(text("void main(){}")),
      qv::makeObject<FragmentShaderImpl>(text("void main(){gl_FragColor=vec4(1);}")));
}

TEST(FragmentShader, InfoLogStartsAsSourceText) {
  auto shader = qv::makeObject<FragmentShaderImpl>(text("precision mediump float;"));
  EXPECT_EQ(str(shader->getInfoLog()), "precision mediump float;");
  EXPECT_EQ(shader->getNameGL(), 0);
  EXPECT_EQ(shader->getO3DType(), 0x02010009);
  EXPECT_FALSE(shader->duplicate());
  // Until something sets a log, the source text is returned in its place; setInfoLog replaces it
  // completely.
  shader->setInfoLog("Compiled successfully");
  EXPECT_EQ(str(shader->getInfoLog()), "Compiled successfully");
}

TEST(VertexShader, GeneratedFormKeepsTheSourceAndLogsIt) {
  auto shader = qv::makeObject<VertexShaderImpl>(text("void main(){}"), 0);
  EXPECT_EQ(str(shader->getInfoLog()), "void main(){}");
  EXPECT_EQ(str(shader->getSource()), "void main(){}");
  EXPECT_EQ(shader->getO3DType(), 0x02010020);
}

// The one-argument constructor rewrites the source, and the log starts out as the rewritten text,
// not the text passed in.
TEST(VertexShader, ApplicationFormExpandsThePragmasIntoSourceAndLog) {
  auto shader = qv::makeObject<VertexShaderImpl>(text("#pragma QVposition(pos)\nvoid main(){}"));
  EXPECT_NE(str(shader->getSource()), "#pragma QVposition(pos)\nvoid main(){}");
  EXPECT_NE(str(shader->getSource()).find("qv_ffunction"), std::string::npos);
  EXPECT_EQ(str(shader->getInfoLog()), str(shader->getSource()));
}

TEST(ShaderProgramConstruction, NewProgramIsUnlinked) {
  auto program = makeProgram();
  EXPECT_EQ(str(program->getInfoLog()), "Not yet linked");
  EXPECT_EQ(program->getNameGL(), 0);
  EXPECT_EQ(program->getLinkStamp(), -1);
  EXPECT_EQ(program->getInteger(ShaderProgramImpl::UNIFORM_COUNT, 0), 0);
  EXPECT_EQ(program->getInteger(ShaderProgramImpl::ATTRIBUTE_COUNT, 0), 0);
  // A count asked for as a string gives an empty string, not an error.
  EXPECT_EQ(program->getString(ShaderProgramImpl::UNIFORM_COUNT, 0).length(), 0);
  EXPECT_EQ(program->getO3DType(), 0x10016);
  EXPECT_FALSE(program->duplicate());
}

TEST(ShaderProgramConstruction, RefusesMissingShader) {
  auto vs = qv::makeObject<VertexShaderImpl>(text("void main(){}"));
  EXPECT_QV_THROW(qv::makeObject<ShaderProgramImpl>(vs, intrusive_ptr<FragmentShaderImpl>()),
                  KW_OZM_EXCEPTION_NULL_POINTER, "!m_vs || !m_fs");
  // A count of 1 means the local pointer is the sole holder again, so the reference taken before
  // the exception was released.
  EXPECT_EQ(vs->getRefCount(), 1);  // the half-built program let go of it
}

TEST(ShaderProgramQueries, AnswerFromTheSlotLists) {
  auto program = makeProgram();
  qv::ExternalSlot slot;
  slot.name = text("u_tint");
  slot.typeCode = 325;
  slot.arraySize = 2;
  program->uniforms().append(slot);
  // The same slot object is reused for the attribute. The uniform must keep its own values, as the
  // checks on u_tint, 325 and 2 confirm.
  slot.name = text("a_position");
  slot.typeCode = 324;
  slot.arraySize = 1;
  program->attributes().append(slot);
  EXPECT_EQ(program->getInteger(ShaderProgramImpl::UNIFORM_COUNT, 0), 1);
  EXPECT_EQ(str(program->getString(ShaderProgramImpl::UNIFORM_NAME, 0)), "u_tint");
  // Asking for a name through the integer query gives 0, and so does the unknown query code 99
  // below; neither throws.
  EXPECT_EQ(program->getInteger(ShaderProgramImpl::UNIFORM_NAME, 0), 0);
  EXPECT_EQ(program->getInteger(ShaderProgramImpl::UNIFORM_TYPE, 0), 325);
  EXPECT_EQ(program->getInteger(ShaderProgramImpl::UNIFORM_SIZE, 0), 2);
  EXPECT_EQ(program->getInteger(ShaderProgramImpl::ATTRIBUTE_COUNT, 0), 1);
  EXPECT_EQ(str(program->getString(ShaderProgramImpl::ATTRIBUTE_NAME, 0)), "a_position");
  EXPECT_EQ(program->getInteger(ShaderProgramImpl::ATTRIBUTE_TYPE, 0), 324);
  EXPECT_EQ(program->getInteger(ShaderProgramImpl::ATTRIBUTE_NAME, 0), 0);
  EXPECT_EQ(program->getInteger(99, 0), 0);
}

// The removal hook is a lambda that captures nothing, so it reports the program it was given
// through this global.
ShaderProgramImpl* g_removed = nullptr;

TEST(ShaderProgramLifecycle, DestructorLeavesTheCacheOfItsOwner) {
  qv::ShaderProgramImpl::setCacheRemoval([](ShaderProgramImpl* program) { g_removed = program; });
  ShaderProgramImpl* address;
  {
    auto cached = makeProgram();
    int owner = 0;
    cached->setCacheOwner(&owner);
    // The raw address is taken while the program is alive and is only compared afterwards, never
    // dereferenced.
    address = cached.get();
  }
  EXPECT_EQ(g_removed, address);
  g_removed = nullptr;
  // The result is not kept, so this program is destroyed at the end of the statement. The global
  // was reset just before, so a hook call here would show.
  makeProgram();  // without an owner nothing is asked
  EXPECT_EQ(g_removed, nullptr);
  // The hook belongs to the class and not to one program, so it has to be taken out again or it
  // would stay in force for later tests.
  qv::ShaderProgramImpl::setCacheRemoval(nullptr);
}

}  // namespace
