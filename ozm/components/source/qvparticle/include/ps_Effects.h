// The program's two particle effects as descriptions for
// ParticleSystemImpl::initialize. Each call builds fresh parts and, for the
// confetti, reads its colour file and atlas again; neither keeps state.
#pragma once

#include <boost/intrusive_ptr.hpp>

#include "ps_ParticleSystem.h"
#include "qv_Matrix.h"
#include "qv_Mesh.h"

namespace qv {

// The endless shower of spinning, swaying paper pieces: 400 pieces from the
// segment y = 4, -3 <= x < 3, each in one colour of
// "data/confetti_colors.txt" and one quarter of the 2 x 2 atlas
// "data/confetti.png".
ParticleSystemInfo createConfetti();

// 50 short white flashes, 0.15 s each, on random points of the mesh's
// triangles (placed by `transform`), each coming back with its own period
// of 2 to 3 s; sprite "data/flash.png", additive blending.
ParticleSystemInfo createFlash(boost::intrusive_ptr<MeshImpl> mesh, boost::intrusive_ptr<MatrixImpl> transform);

}  // namespace qv
