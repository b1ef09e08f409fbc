// The field as it is drawn: the stadium scene, prepared once for the game
// (opaque background, a net that writes no depth, texture detail biases,
// surfaces for the ball's shadow), and the camera flashes on its flash
// meshes. The same scene is the world the field's physics binds to and the
// main menu's background.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <functional>
#include <vector>

#include "ps_ParticleSystem.h"
#include "qv_Mesh.h"
#include "qv_Scene.h"

class FieldVisual {
 public:
  // The frame's shared scenes by name ("data/field"): the field uses the
  // same world as every other user of that name.
  typedef std::function<boost::intrusive_ptr<qv::SceneImpl>(const char* name)> SceneSource;

  class FieldParticles {
   public:
    explicit FieldParticles(FieldVisual& visual) : visual(visual) {}
    // One flash system per flash mesh found, built in the scene root's
    // space and added under it.
    void preload();
    // Every system at the frame time `ms`: seconds as a float, offset by
    // 100 s so that the flashes' random periods have started.
    void update(int32_t ms);
    static float particleTime(int32_t ms) { return float(ms) / 1000.0f + 100.0f; }

    FieldVisual& visual;
    std::vector<boost::intrusive_ptr<qv::ParticleSystemImpl>> systems;
  };

  explicit FieldVisual(SceneSource scenes) : assets(std::move(scenes)) {}
  FieldVisual(const FieldVisual&) = delete;
  FieldVisual& operator=(const FieldVisual&) = delete;

  // Loads and prepares the scene. Runs on a loader thread: it touches only
  // the field world, which nobody else changes until the loader is done.
  // A scene without "gates_net", "simple_grass" or
  // "field_lines_marking_poly" is refused (input failure naming it).
  void preload();
  void setFieldTextureMipMapLodBias(float bias);
  void setMarkingTextureMipMapLodBias(float bias);
  // Scope 1 for every node, the shadow scope for the grass: the ball's
  // shadow lands only there. Nodes added later keep all scope bits.
  void prepareForShadow();

  // Byte-exact opaque background: each channel to its nearest 8-bit value.
  static void quantiseBackground(qv::SceneImpl& scene);

  boost::intrusive_ptr<qv::SceneImpl> scene;
  FieldParticles particles{*this};
  SceneSource assets;
  float fieldTextureBias = 0.0f;
  float markingTextureBias = 0.0f;

 private:
  void setBias(const char* meshName, float bias);
};

// The mesh of that name in the scene, or null when there is none or the
// node is no mesh.
boost::intrusive_ptr<qv::MeshImpl> findMesh(qv::SceneImpl& scene, const char* name);
