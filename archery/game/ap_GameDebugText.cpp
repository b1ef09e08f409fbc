// Built only into debug configurations, beside the debug tools.
#include "ap_GameDebugText.h"

#include "ap_DebugTools.h"
#include "jgp_FontGlyph.h"
#include "m3g/mid_Graphics.h"
#include "midp/mid_StringBuffer.h"

ap_DebugTextLines::ap_DebugTextLines(ap_DebugTools* tools, mid_Graphics* graphics)
    : m_tools(tools), m_graphics(graphics), m_text(new mid_StringBuffer()) {
  m_graphics->setColor(m_tools->getTextColor());
}

// Resets the colour even if the caller never called finish; after an earlier finish it leaves the
// graphics alone.
ap_DebugTextLines::~ap_DebugTextLines() { finish(); }

mid_StringBuffer* ap_DebugTextLines::next() {
  // One buffer serves every line, so draw must come before the next call.
  m_text->setLength(0);
  return m_text.get();
}

void ap_DebugTextLines::draw() {
  jgp_FontGlyph* glyph = m_tools->getTextGlyph();
  glyph->setColor(m_tools->getTextColor());
  glyph->setTextFromBuffer(m_text.get());
  glyph->draw(m_graphics, 0, m_y);
  ap_DebugTextLine line;
  line.y = m_y;
  line.text.reserve(m_text->length());
  // Copied, because next() empties the buffer.
  for (int32_t i = 0; i < m_text->length(); ++i) line.text.push_back(m_text->charAt(i));
  m_drawn.push_back(std::move(line));
  m_y += glyph->getHeight();
}

std::vector<ap_DebugTextLine> ap_DebugTextLines::finish() {
  if (!m_finished) {
    m_finished = true;
    m_graphics->setColor(-1);
  }
  // The lines are moved out, so they are handed over only once.
  return std::move(m_drawn);
}
