// The playing field as the game sees it: its drawn part, its physics world
// (the Bullet world file bound to the field scene, the goal triggers and the
// cloth net) and the referee that turns trigger touches into goals and
// misses for the running game mode.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <memory>
#include <string>

#include "FieldVisual.h"
#include "qvphys_Cloth.h"
#include "qvphys_DebugDraw.h"
#include "qvphys_GhostObject.h"
#include "qvphys_Manager.h"
#include "qvphys_RigidBody.h"
#include "qvphys_SoftWorld.h"
#include "stadium.pb.h"

class FieldPhysical {
 public:
  // The scene is the drawn part's scene member, read when preload runs.
  FieldPhysical(qvphys::Manager* manager, float scale, const boost::intrusive_ptr<qv::SceneImpl>& fieldScene,
                std::string worldPath = "./data/field.bullet");
  // The drawer, net and triggers go before the world that holds them.
  ~FieldPhysical();
  FieldPhysical(const FieldPhysical&) = delete;
  FieldPhysical& operator=(const FieldPhysical&) = delete;

  // Builds the soft-rigid world of the world file over the field scene
  // (after the drawn part's preload), shrinks the goal volume, makes the
  // cloth net and its static surface, and turns the three trigger bodies
  // into ghosts. Needs no GL: runs on a loader thread, which owns the field
  // world until it is done. A file that Bullet refuses is an input failure.
  void preload();

  static boost::intrusive_ptr<qvphys::GhostObject> createGhost(qvphys::World& world, const char* name,
                                                               const qvphys::CollisionFilter& filter);
  // Empty when the scene has no mesh of that name.
  static boost::intrusive_ptr<qvphys::RigidBody> createStaticBody(qv::SceneImpl& scene, const char* name,
                                                                  int indexBuffer);

  // The goal net's cloth as the field builds it: submesh 1 of the net's
  // mesh, 8 x 5 nodes of 0.1 in all, its corners squared, bands of the mesh
  // along three sides left to follow the frame.
  static qvphys::ClothInitializer netCloth(btSoftBodyWorldInfo* worldInfo,
                                           const boost::intrusive_ptr<qv::MeshImpl>& mesh);

  // Each half extent of the goal volume loses this much (physics units).
  static constexpr float kGoalShrink = 0.2f;

  qvphys::Manager* manager;
  std::string worldPath;
  boost::intrusive_ptr<qvphys::SoftWorld> world;
  const boost::intrusive_ptr<qv::SceneImpl>& fieldScene;
  qvphys::GLESDebugDrawer debugDrawer;
  boost::intrusive_ptr<qvphys::GhostObject> innerTrigger;
  boost::intrusive_ptr<qvphys::GhostObject> outerTrigger;
  boost::intrusive_ptr<qvphys::GhostObject> netTrigger;
  boost::intrusive_ptr<qvphys::Cloth> net;
  float scale;

 private:
  // The shrunk goal volume's shape: the loaded object's own stays the
  // world file's.
  qvphys::CollShape::Ptr m_goalShape;
};

class Field : public qvphys::CollisionHandler {
 public:
  // The running game mode, told of each result of a kick.
  class BallCallback {
   public:
    virtual void goal() = 0;
    virtual void miss() = 0;

   protected:
    ~BallCallback() = default;
  };

  Field(qvphys::Manager* manager, float scale, FieldVisual::SceneSource scenes,
        std::string worldPath = "./data/field.bullet");
  ~Field();
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  // Inner trigger: records the ball's velocity once per kick, then goal();
  // outer: miss(); net trigger: launches the phantom ball into the net and
  // falls silent until the next setBall. Main loop (the world's sync).
  void objectCollided(qvphys::GhostObject& trigger) override;
  // Re-arms the triggers for a new ball; the phantom ball goes.
  void setBall(qvphys::RigidBody* ball);
  void shutdown();

  // Heavier than the ball, so that it carries the net; scene units.
  static constexpr float kPhantomRadius = 65.0f;
  static constexpr float kPhantomMassFactor = 10.0f;
  static constexpr const char* kPhantomName = "phantom-ball";

  qvphys::Manager* physicsManager;
  float physicsScale;
  boost::intrusive_ptr<qvphys::GhostObject> innerTrigger;
  boost::intrusive_ptr<qvphys::GhostObject> outerTrigger;
  qvphys::RigidBody* ball = nullptr;
  btVector3 goalEntryVelocity{0.0f, 0.0f, 0.0f};
  boost::intrusive_ptr<qvphys::GhostObject> netTrigger;
  // Meets the net cloth (group 64) but neither the ball nor the triggers.
  qvphys::CollisionFilter phantomFilter{1, -4};
  std::unique_ptr<FieldVisual> visual;
  std::unique_ptr<FieldPhysical> physical;
  stadium::config::Stadium stadium;
  BallCallback* ballCallback = nullptr;

 private:
  void removePhantom();
};
