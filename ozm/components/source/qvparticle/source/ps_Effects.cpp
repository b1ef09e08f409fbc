/*
 * Puts together the settings of two ready-made particle effects. Each function fills a
 * ParticleSystemInfo with strategies for emission, colour, motion, emitter and texture and returns
 * it; no particles are run here. Confetti takes its colours from a text file and its shapes from a
 * tiled image, while the flash is emitted from a mesh given by the caller. Both load their image
 * through the shared storage.
 */
#include "ps_Effects.h"

#include "ozm_Error.h"
#include "ps_ConfettiColors.h"
#include "qv_Storage.h"

namespace qv {

namespace {

boost::intrusive_ptr<Texture2DImpl> effectTexture(const char* path) {
  boost::intrusive_ptr<StorageImpl> storage = StorageImpl::instance();
  // A file that holds no image gives null, which the texture refuses.
  return makeObject<Texture2DImpl>(storage->getImage(path, false));
}

// The whole colour file; the reader takes the length, so no terminator.
ozm_Vector<char> readEffectFile(const char* path) {
  boost::intrusive_ptr<StorageImpl> storage = StorageImpl::instance();
  boost::intrusive_ptr<IDataProvider> provider = storage->openDataSource(path);
  ozm_Vector<char> text;
  int64_t size = provider->size();
  // An empty file, or one without a known size, gives an empty vector. readConfettiColors turns
  // that into a single default colour, so the confetti still has one to draw.
  if (size <= 0) return text;
  // The vector counts in int32_t, so a larger size must be refused before the cast cuts it.
  OZM_REQUIRE(size <= INT32_MAX && text.resize(int32_t(size)) != 0, KW_OZM_EXCEPTION_OUT_OF_MEMORY,
              "!text.resize(size)");
  int32_t got = 0;
  while (got < text.size()) {
    int32_t read = provider->read(text.data() + got, text.size() - got);
    // A read may return fewer bytes than asked for, hence the loop. An early end stops it, and the
    // resize below drops the unfilled tail.
    if (read <= 0) break;
    got += read;
  }
  text.resize(got);
  return text;
}

}  // namespace

ParticleSystemInfo createConfetti() {
  ParticleSystemInfo info;
  info.particleCount = 400;
  info.alphaBlending = true;

  auto emission = makeObject<EmissionPeriodImpl>();
  emission->emissionValue = 0.001f;
  emission->lifeMin = 7.0f;
  emission->lifeMax = 10.0f;
  info.emissionStrategy = emission;

  info.spinMin = -90.0f;
  info.spinMax = 90.0f;
  info.sizeStart = 300.0f;
  info.sizeEnd = 300.0f;
  info.sizeVariation = 50.0f;
  info.spinSpeed = 5.0f;
  info.spinLight = true;

  auto colours = makeObject<ColorAttributeImpl>();
  {
    ozm_Vector<char> text = readEffectFile("data/confetti_colors.txt");
    ozm_Vector<ParticleColor> lines = readConfettiColors(text.data(), text.size());
    for (int32_t i = 0; i < lines.size(); ++i) {
      Color colour;
      colour.r = lines[i].r;
      colour.g = lines[i].g;
      colour.b = lines[i].b;
      colour.a = lines[i].a;
      // Start and end are the same and both variations are 0, so a piece keeps exactly the colour
      // of its line.
      colours->add(colour, colour, 0.0f, 0.0f);
    }
  }
  info.colorStrategy = colours;

  auto motion = makeObject<MotionCartesianImpl>();
  // The minimum is not below the maximum: every piece leaves at -85
  // degrees, slightly right of straight down.
  motion->directionAngleMin = -85.0f;
  motion->directionAngleMax = -105.0f;
  motion->speedMin = 0.2f;
  motion->speedMax = 0.5f;
  motion->accelerationMin = 0.1f;
  motion->accelerationMax = 0.1f;
  motion->gravityMin = 0.1f;
  motion->gravityMax = 0.5f;
  info.motionStrategy = motion;

  auto emitter = makeObject<EmitterPlaneImpl>();
  emitter->width = 6.0f;
  emitter->height = 0.0f;
  emitter->center[0] = 0.0f;
  emitter->center[1] = 4.0f;
  info.emitter = emitter;

  auto texture = makeObject<TextureAttributeImpl>();
  const int32_t tiles[4] = {1, 2, 3, 4};
  // The 2 x 2 grid has the ids 1 to 4 and all are listed, so a piece can get any of the four
  // tiles.
  texture->add(effectTexture("data/confetti.png"), 2, 2, tiles, 4);
  info.textureStrategy = texture;

  OZM_REQUIRE(info.controllers.append(makeObject<BubbleControllerImpl>(0.1f, 0.9f, 0.1f, 1.0f)) != 0,
              KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!controllers.append(bubble)");
  return info;
}

ParticleSystemInfo createFlash(boost::intrusive_ptr<MeshImpl> mesh, boost::intrusive_ptr<MatrixImpl> transform) {
  ParticleSystemInfo info;
  info.particleCount = 50;
  info.alphaBlending = true;

  auto emission = makeObject<EmissionLifeImpl>();
  emission->emissionValue = 0.15f;
  emission->lifeMin = 2.0f;
  emission->lifeMax = 3.0f;
  info.emissionStrategy = emission;

  info.alphaBlending = false;
  info.sizeStart = 200000.0f;
  info.sizeEnd = 200000.0f;
  info.sizeVariation = 50000.0f;

  auto colour = makeObject<ColorUniformImpl>();
  Color opaque;
  Color transparent;
  // Only alpha is set apart; red, green and blue stay equal at both ends.
  transparent.a = 0.0f;
  colour->add(opaque, transparent, 0.0f, 0.0f);
  info.colorStrategy = colour;

  info.motionStrategy = makeObject<MotionCartesianImpl>();
  info.emitter = makeObject<EmitterMeshImpl>(mesh, transform);

  auto texture = makeObject<TextureSingleImpl>();
  texture->add(effectTexture("data/flash.png"));
  info.textureStrategy = texture;
  return info;
}

}  // namespace qv
