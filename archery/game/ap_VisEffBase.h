#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class m3g_Material;
class m3g_Node;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_Random;

// How part of a 3D scene looks over time. The plain effect only shows or
// hides with the area or object that owns it.
class ap_VisEffBase : public mid_Object {
 public:
  enum : int32_t { Plain = 0, Blinking = 1 };

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // Type 0 plain, 1 blinking; any other type is logged and gives the plain
  // effect.
  static void create(ap_VisEffBase** out, int32_t type);
  ap_VisEffBase() = default;

  virtual void attach(m3g_Node* /*node*/) {}
  virtual void update(int32_t /*dt*/, bool active) { m_visible = active; }
  // Whether the effect shows.
  virtual bool apply() { return m_visible; }
  virtual void saveState(mid_DataOutputStream* out);
  virtual void loadState(mid_DataInputStream* in);

  // The generator of random levels: the MIDlet's when none is given. Not
  // counted; it must outlive the effect.
  void setRandom(mid_Random* random) { m_random = random; }
  bool isVisible() const { return m_visible; }

 protected:
  mid_Random* random() const;

  bool m_visible = true;

 private:
  mid_Random* m_random = nullptr;
};

// Makes the scope-2 meshes of a subtree shimmer while active and flicker
// out when deactivated, by driving the grey level and alpha of a material
// of its own.
class ap_VisEffBlinking : public ap_VisEffBase {
 public:
  // A new random target every this many ms while active.
  static constexpr int32_t TargetPeriod = 100;
  // The on/off flicker after deactivation lasts this long.
  static constexpr int32_t FadeOutTime = 600;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  ap_VisEffBlinking();
  ~ap_VisEffBlinking() override;

  void attach(m3g_Node* node) override;
  void update(int32_t dt, bool active) override;
  bool apply() override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;

  m3g_Material* getMaterial() const { return m_material; }
  int32_t getCountdown() const { return m_countdown; }
  int32_t getAlpha() const { return m_alpha; }
  int32_t getTarget() const { return m_target; }
  int32_t getFadeOut() const { return m_fadeOut; }

 private:
  // Counted; put into the appearance the attached meshes share.
  m3g_Material* m_material = nullptr;
  int32_t m_countdown = 0;
  int32_t m_alpha = 255;
  int32_t m_target = 255;
  int32_t m_fadeOut = 0;
};
