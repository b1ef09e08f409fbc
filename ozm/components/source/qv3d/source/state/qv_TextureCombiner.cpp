/*
 * Copies texture combiners: functions and scales go through the initialiser list, while the source
 * arrays, which cannot be initialised from other arrays there, are copied element by element in
 * the constructor body.
 */
#include "qv_TextureCombiner.h"

#include <algorithm>

namespace qv {

TextureCombinerImpl::TextureCombinerImpl(const TextureCombinerImpl* source)
    : QVBaseImpl(source),
      m_alphaFunction(source->m_alphaFunction),
      m_colorFunction(source->m_colorFunction),
      m_colorScale(source->m_colorScale),
      m_alphaScale(source->m_alphaScale) {
  std::copy(std::begin(source->m_alphaSources), std::end(source->m_alphaSources), std::begin(m_alphaSources));
  std::copy(std::begin(source->m_colorSources), std::end(source->m_colorSources), std::begin(m_colorSources));
}

TextureCombinerImpl::~TextureCombinerImpl() = default;

}  // namespace qv
