// What the internal renderer's source files share: the ids of the uniforms
// the renderer feeds itself, the report of a failed shader step, and the
// steps that the frame walk and the attribute and uniform steps both run
// for every batch, kept inline here so that the frame path stays as fast
// split over several files as it was in one.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "qv_GL.h"
#include "qv_Matrix.h"
#include "renderer/qv_RendererInternal.h"

namespace qv {

// The uniform mapping of an appearance holds these ids for the uniforms
// the renderer feeds itself (findSystemUniform) and the index of a user
// uniform for the others. Light ids come in runs of eight, one per light.
enum : int32_t {
  U_MVP = 10000,
  U_PROJECTION = 10001,
  U_MODELVIEW = 10002,
  U_VIEW = 10003,
  U_MODEL = 10004,
  U_NORMAL = 10005,
  U_MODEL_IT = 10006,
  U_LIGHT_POSITION = 10007,
  U_LIGHT_COLOR = 10015,
  U_LIGHT_ATTENUATION = 10023,
  U_LIGHT_SPOT = 10031,
  U_MATERIAL_AMBIENT = 10039,
  U_MATERIAL_DIFFUSE = 10040,
  U_MATERIAL_SPECULAR = 10041,
  U_MATERIAL_EMISSIVE = 10042,
  U_MATERIAL_SHININESS = 10043,
  U_FOG_COLOR = 10044,
  U_FOG_DENSITY = 10045,
  U_FOG_START = 10046,
  U_FOG_END = 10047,
  U_TEXTURE_MATRIX0 = 10048,
  U_TEXTURE_MATRIX1 = 10049,
  U_ALPHA_REF = 10050,
  U_SPRITE_SCALED = 10051,
  U_SPRITE_CROP = 10052,
  U_BACKGROUND_PARAMS = 10053,
  U_ALPHA_FACTOR = 10054,
  U_ENV_COLOR0 = 10055,
  U_ENV_COLOR1 = 10056,
  U_BONES = 10057,
  U_INFLUENCE_COUNT = 10058,
  U_TEXUNIT0 = 10059,
  U_TEXUNIT1 = 10060,
};

// GL info logs are read into this many bytes at most.
constexpr int32_t INFO_LOG_BYTES = 1024;

// Logs and throws a shader failure (type 11) with the message made from
// format and argument, naming the caller's file and line.
[[noreturn]] void throwShaderError(const char* file, int line, const char* format, const char* argument);

// Reads the info log of a shader or a program (getter: GL's reader for
// the one or the other) into log, terminated whatever length GL reports.
void readInfoLog(void (*getter)(GLuint, GLsizei, GLsizei*, GLchar*), GLuint name, char (&log)[INFO_LOG_BYTES]);

inline std::string terminated(const ozm_BasicString<char>& text) {
  return std::string(text.data(), size_t(text.length()));
}

// Column-major elements of a matrix, the identity when its flag is set.
inline const float* elementsOf(const MatrixBase& m) {
  static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return m.isIdentityFlag() ? identity : m.elements();
}

// Whether p x m, for every m whose first three columns are those of the
// identity (+0 off the diagonal), has p's first three columns as its own,
// bit for bit: each of those product elements is p's element plus three
// products with +0, which leave it as it is unless it is -0 (a sum of
// zeros is -0 only when every term is) or an element is not finite (inf x
// 0 is NaN). Checked once when the projection changes.
inline bool projectionKeepsColumns(const MatrixBase& p) {
  if (p.isIdentityFlag()) return false;
  for (int i = 0; i < 16; ++i) {
    uint32_t bits;
    std::memcpy(&bits, p.elements() + i, sizeof bits);
    if (bits == 0x80000000u || (bits & 0x7F800000u) == 0x7F800000u) return false;
  }
  return true;
}

// Whether a model matrix only translates: its first three columns are the
// identity's, bit for bit.
inline bool onlyTranslates(const MatrixBase& m) {
  using namespace matrix_detail;
  if (m.isIdentityFlag()) return false;
  const float* e = m.elements();
  const Bits d = (Bits(load(e)) ^ Bits(Column{1.0f, 0.0f, 0.0f, 0.0f})) |
                 (Bits(load(e + 4)) ^ Bits(Column{0.0f, 1.0f, 0.0f, 0.0f})) |
                 (Bits(load(e + 8)) ^ Bits(Column{0.0f, 0.0f, 1.0f, 0.0f}));
#if defined(__SSE2__)
  return __builtin_ia32_movmskps(Column(d == Bits{0, 0, 0, 0})) == 0xF;
#else
  return (d[0] | d[1] | d[2] | d[3]) == 0;
#endif
}

// A projection's four columns, read once by a walk that makes the last
// column of many batches' products under the same projection: each
// batch's stores might reach the projection as far as the compiler knows,
// so it would read the columns again for every batch.
struct ProjectionColumns {
  matrix_detail::Column c0, c1, c2, c3;
  explicit ProjectionColumns(const MatrixBase& p)
      : c0(matrix_detail::load(p.elements())),
        c1(matrix_detail::load(p.elements() + 4)),
        c2(matrix_detail::load(p.elements() + 8)),
        c3(matrix_detail::load(p.elements() + 12)) {}
};

// The last column of translatedProduct, p x m's, into the elements o of a
// matrix whose first three columns that product made before from the same
// p: a matrix that moved again while it only translates changes no other
// column.
inline void translatedColumn(const ProjectionColumns& p, const MatrixBase& m, float* o) {
  using namespace matrix_detail;
  const Column b3 = load(m.elements() + 12);
  store(o + 12, p.c0 * spread<0>(b3) + p.c1 * spread<1>(b3) + p.c2 * spread<2>(b3) + p.c3 * spread<3>(b3));
}
inline void translatedColumn(const MatrixBase& p, const MatrixBase& m, float* o) {
  translatedColumn(ProjectionColumns(p), m, o);
}

// out = p x m for a p that passed projectionKeepsColumns and an m that
// only translates, with the floats of the full product: the first three
// columns are p's (see projectionKeepsColumns), the last is made by the
// full product's own expression. A moving node that is not rotated or
// scaled costs a quarter of the product.
inline void translatedProduct(const MatrixBase& p, const MatrixBase& m, MatrixBase& out) {
  using namespace matrix_detail;
  const float* a = p.elements();
  float* o = out.elementsForWrite();
  store(o, load(a));
  store(o + 4, load(a + 4));
  store(o + 8, load(a + 8));
  translatedColumn(p, m, o);
}

// The batch's model-view-projection matrix, projection x (view x model),
// made and marked valid. Under a view that is the identity the model-view
// matrix is the model matrix itself (the product copies it), so the
// projection multiplies the model matrix directly and the model-view
// matrix is left to be made when a uniform asks for it.
inline void takeModelViewProjection(TransformBlock& t) {
  if (t.view->isIdentityFlag()) {
    if (t.projectionKeepsColumns && onlyTranslates(t.model)) {
      translatedProduct(*t.projection, t.model, t.modelViewProjection);
    } else {
      t.modelViewProjection.setProduct(*t.projection, t.model);
    }
  } else {
    if (!(t.validBits & TransformBlock::MODELVIEW_VALID)) {
      t.modelView.setProduct(*t.view, t.model);
      t.validBits |= TransformBlock::MODELVIEW_VALID;
    }
    t.modelViewProjection.setProduct(*t.projection, t.modelView);
  }
  t.mvpElements = elementsOf(t.modelViewProjection);
  t.validBits |= TransformBlock::MVP_VALID;
}

// takeModelViewProjection where a batch's calls are kept: the short form
// of a node that only moved is made in line, where the draw reads the
// block anyway; anything else takes the call.
[[gnu::always_inline]] inline void takeKeptModelViewProjection(TransformBlock& t) {
  if (t.projectionKeepsColumns && t.view->isIdentityFlag() && onlyTranslates(t.model)) {
    translatedProduct(*t.projection, t.model, t.modelViewProjection);
    t.mvpElements = t.modelViewProjection.elements();
    t.validBits |= TransformBlock::MVP_VALID;
    return;
  }
  takeModelViewProjection(t);
}

// Issues the batch's `fed` calls, which its caller found still hold,
// through the entries given: the frame passes the ones it holds for all its
// batches, which a table read at every call would not keep in registers.
inline void RendererInternal::feedAsBefore(Batch* batch, decltype(gl::Functions::glBindBuffer) bindBuffer,
                                           decltype(gl::Functions::glVertexAttribPointer) attribPointer) {
  for (int32_t k = 0; k < batch->fedCount; ++k) {
    const Batch::FedCall& f = batch->fed[k];
    bindBuffer(GL_ARRAY_BUFFER, f.buffer);
    attribPointer(f.location, f.components, f.glType, batch->fedNormalized[k], 0, nullptr);
  }
  if (batch->fedCount != 0) bindBuffer(GL_ARRAY_BUFFER, 0);
  if (batch->fedLocations != m_enabledAttribMask) enableAttribArrays(batch->fedLocations);
}

}  // namespace qv
