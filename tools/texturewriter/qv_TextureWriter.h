// Writes textures as PNG files from a text description of simple drawing
// steps (fills, stripes, checkers, grids, shapes, gradients, noise). The
// pixels come from the description alone (a fixed generator seeds the
// noise), so a description gives the same bytes on every run.
//
// Description, one statement a line ('#' starts a comment):
//   texture FILE size=W,H format=rgba|rgb|grey|greyalpha
//     starts a texture (FILE may name a folder below the output folder);
//     the steps after it, up to the next texture, draw in order. Pixel
//     (0, 0) is the first pixel of the first row of the file.
//   fill color=R,G,B[,A]
//   stripes color=... period=P width=W along=x|y offset=O  (bands W wide every P
//     pixels, across the axis named)
//   checker color=... cell=C                       (every other C x C cell)
//   grid color=... cell=C line=L offset=O          (lines L wide every C pixels, both ways)
//   rect color=... at=X,Y size=W,H
//   circle color=... at=X,Y radius=R soft=S        (S pixels of edge fading out)
//   triangle color=... points=X1,Y1,X2,Y2,X3,Y3
//   noise amount=N seed=S mono=1                   (adds -N..N to red, green, blue; mono: the same to all)
//   radial inner=R,G,B,A outer=R,G,B,A at=X,Y radius=R   (sets pixels: inner at the centre, outer from R on)
//   gradient from=R,G,B,A to=R,G,B,A along=x|y      (sets pixels from the first column or row to the last)
// Colour steps blend over what is there by their alpha (255 when not given).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvtool {

struct TextureStep {
  std::string kind;
  std::vector<std::pair<std::string, std::string>> args;
};

struct TextureDesc {
  std::string file;
  uint32_t width = 1, height = 1;
  // PNG colour type: 0 grey, 2 RGB, 4 grey+alpha, 6 RGBA.
  int colorType = 6;
  std::vector<TextureStep> steps;
};

// False with a message naming the line when the text is not a description
// (the steps are checked too).
bool parseTextures(const std::string& text, std::vector<TextureDesc>& out, std::string& error);

// The texture's pixels as red, green, blue, alpha bytes, row after row.
std::vector<uint8_t> renderTexture(const TextureDesc& texture);
// The PNG file of the texture in its colour type.
std::vector<uint8_t> writeTexturePng(const TextureDesc& texture);

}  // namespace qvtool
