// The generated field of the data set, loaded as the frame loads it, with
// the game mode's side played by the test: it binds the triggers, makes
// the ball at a spot and steps the shared world by a clock it moves.
#pragma once

#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Ball.h"
#include "BasicDemo.h"
#include "Field.h"
#include "qv_Set.h"
#include "qv_Storage.h"

namespace field_test {

const std::string kData = KOLVIRT_DATA_DIR;
constexpr float kScale = 0.01f;

// The game reads "./data/..." relative to the data set's root.
class InDataSet {
 public:
  InDataSet() : m_previous(std::filesystem::current_path()) { std::filesystem::current_path(kData); }
  ~InDataSet() { std::filesystem::current_path(m_previous); }

 private:
  std::filesystem::path m_previous;
};

// The frame's shared scenes, without a cache: each field has its own world.
inline boost::intrusive_ptr<qv::SceneImpl> loadScene(const char* name) {
  return qv::StorageImpl::instance()->getScene((std::string(name) + ".qv").c_str());
}

// The game mode as the field's referee sees it.
struct Referee : Field::BallCallback {
  void goal() override { ++goals; }
  void miss() override { ++misses; }
  int goals = 0;
  int misses = 0;
};

struct FieldWorld {
  FieldWorld() : manager(qvphys::Manager::SOFT_BODIES), field(new Field(&manager, kScale, loadScene)) {}
  ~FieldWorld() {
    if (field) field->setBall(nullptr);
    ball.reset();
    demo.reset();
    field.reset();
  }

  void preload() {
    field->visual->preload();
    field->physical->preload();
  }

  // What a game mode's start does with the field: its triggers report to
  // the field at once, and the field reports to the mode.
  void bindLikeAMode() {
    FieldPhysical& physical = *field->physical;
    field->innerTrigger = physical.innerTrigger;
    field->outerTrigger = physical.outerTrigger;
    field->netTrigger = physical.netTrigger;
    for (auto* trigger : {field->innerTrigger.get(), field->outerTrigger.get(), field->netTrigger.get()}) {
      trigger->handler = field.get();
      trigger->mode = qvphys::GhostObject::Modes();
    }
    field->ballCallback = &referee;
    demo.reset(new BasicDemo(kScale, physical.world->bulletWorld()));
    demo->setClock([this] { return nowUs; });
    demo->initPhysics(nullptr);
  }

  // A new ball at rest at a scene place (its centre), watched by the field.
  void newBall(float x, float y, float z) {
    // The triggers must not watch a body that is about to go.
    field->setBall(nullptr);
    ball.reset();
    ballNode = new qv::SetImpl();
    ballNode->setTranslation(x, y, z);
    ball.reset(new BallXXX<BallController>(field->physical->world->bulletWorld(), kScale));
    ball->installPreTick();
    ball->createBall(ballNode);
    field->setBall(ball->rigidBody().get());
  }

  // A shot from where the ball is that passes the goal line (y = 0) at a
  // scene place after `seconds`, under the world's gravity and no drag.
  void shootThrough(float x, float z, float seconds) {
    btRigidBody* body = ball->body();
    const btVector3 from = body->getCenterOfMassPosition();
    const btVector3 to(x * kScale, 0.0f, z * kScale);
    const float g = field->physical->world->bulletWorld()->getGravity().z();
    btVector3 v = (to - from) / seconds;
    v.setZ((to.z() - from.z() - 0.5f * g * seconds * seconds) / seconds);
    body->activate(true);
    body->applyCentralImpulse(v / body->getInvMass());
  }

  // One frame: the clock moves, the world steps, the field's world syncs
  // (which delivers the trigger reports).
  void frame(uint64_t ms = 33) {
    nowUs += ms * 1000;
    demo->update();
    field->physical->world->sync(true);
  }

  qvphys::Manager manager;
  std::unique_ptr<Field> field;
  Referee referee;
  std::unique_ptr<BasicDemo> demo;
  boost::intrusive_ptr<qv::SetImpl> ballNode;
  std::unique_ptr<BallXXX<BallController>> ball;
  uint64_t nowUs = 1000000;
};

}  // namespace field_test
