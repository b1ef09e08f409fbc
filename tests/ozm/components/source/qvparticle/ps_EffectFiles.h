// The effects' data files, written by the test into a fresh folder that
// becomes the working folder while the object lives: the confetti colour
// file, the 2x2 confetti atlas, the flash sprite and the trail profile
// (tiny PNGs from the image-fixture writer). The atlas cells are grey
// levels, so a piece's hue is the hue of its line in the colour file.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "qv_ImageFixtures.h"
#include "qv_Mesh.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"

namespace pstest {

// Pure primaries and secondaries: their hue survives the grey texels, the
// spin light's brightening and highlight and clipping to 255.
inline const char* const kConfettiColors = "ff0000\r\n00ff00\n0000ff\nffff00\n";

inline std::vector<uint8_t> rgbaPng(uint32_t width, uint32_t height, const std::vector<uint16_t>& samples) {
  qvtool::PngDesc desc;
  desc.width = width;
  desc.height = height;
  desc.colorType = 6;
  desc.samples = samples;
  return qvtool::writePng(desc);
}

class EffectFiles {
 public:
  explicit EffectFiles(const std::string& colors = kConfettiColors) {
    char here[4096] = {};
    EXPECT_NE(getcwd(here, sizeof here), nullptr);
    m_previous = here;
    EXPECT_EQ(mkdir((m_dir + "/data").c_str(), 0755), 0);
    write("data/confetti_colors.txt", std::vector<uint8_t>(colors.begin(), colors.end()));
    // Cells 1..4: white, light, middle and dark grey, all opaque.
    write("data/confetti.png", rgbaPng(2, 2,
                                       {255, 255, 255, 255, 200, 200, 200, 255,  //
                                        160, 160, 160, 255, 120, 120, 120, 255}));
    write("data/flash.png", rgbaPng(2, 2, std::vector<uint16_t>(16, 255)));
    // Red on one edge of the ribbon, blue on the other.
    write("data/motion_trail.png", rgbaPng(2, 1, {255, 0, 0, 255, 0, 0, 255, 255}));
    EXPECT_EQ(chdir(m_dir.c_str()), 0);
  }
  // The folder goes after the working folder is back.
  ~EffectFiles() { EXPECT_EQ(chdir(m_previous.c_str()), 0); }
  EffectFiles(const EffectFiles&) = delete;
  EffectFiles& operator=(const EffectFiles&) = delete;

  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen((m_dir + "/" + name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    if (!bytes.empty()) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    }
    std::fclose(file);
  }

 private:
  const test_scratch::Folder m_folder{"ps_effects"};
  const std::string m_dir = m_folder.path().string();
  std::string m_previous;
};

// One triangle in the z = 0 plane, corners (-1, -1), (1, -1), (0, 1).
inline boost::intrusive_ptr<qv::MeshImpl> singleTriangleMesh() {
  float corners[9] = {-1.0f, -1.0f, 0.0f, 1.0f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  auto positions = qv::makeObject<qv::VertexArrayImpl>(3, 3, int32_t(qv::IVertexArray::FLOAT));
  positions->set(0, 3, m3g_MemBuffer<float>(corners, 9, false));
  auto vertices = qv::makeObject<qv::VertexBufferImpl>();
  vertices->setPositions(positions, 1.0f, nullptr);
  auto mesh = qv::makeObject<qv::MeshImpl>(1u, 0u);
  mesh->setVertexBuffer(vertices);
  mesh->setIndexBuffer(0, qv::makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES), 1, 0));
  return mesh;
}

}  // namespace pstest
