#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "M3gTest.h"
#include "jgp_FrameWindow.h"
#include "jgp_Selection.h"
#include "jgp_Window.h"
#include "m3g/mid_Graphics.h"

// The shared policy and null listener exist as the program makes them at
// start-up; the root, the keys and the focus are cleared after each test.
class ToolkitTest : public GLRecordingTest {
 protected:
  void SetUp() override {
    GLRecordingTest::SetUp();
    jgp_LinearSelectionPolicy::createDefault();
    jgp_NullFrameListener::createDefault();
    jgp_FrameWindow::resetKeys();
    jgp_FrameWindow::setKeyBuffering(true);
    jgp_FrameWindow::setCanvas(nullptr);
  }
  void TearDown() override {
    jgp_RootWindow::setFocus(nullptr, false);
    jgp_RootWindow::destroy();
    jgp_FrameWindow::resetKeys();
    jgp_LinearSelectionPolicy::destroyDefault();
    jgp_NullFrameListener::destroyDefault();
    GLRecordingTest::TearDown();
  }
};

// Writes what it is told into a shared log, under its name.
class LogListener : public mid_Object, public jgp_FrameListener {
 public:
  LogListener(std::string n, std::vector<std::string>* l, bool answer = false)
      : name(std::move(n)), log(l), answer(answer) {}
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<LogListener, mid_Object, jgp_FrameListener>("LogListener");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  bool onFrameEvent(int32_t type, jgp_WindowBase* source, mid_Object* argument) override {
    std::string line = name + ":" + std::to_string(type);
    line += source != nullptr ? " " + sourceName(source) : " -";
    if (com_isInstance<jgp_Int>(argument)) line += " key " + std::to_string(static_cast<jgp_Int*>(argument)->value);
    log->push_back(line);
    return type == jgp_FrameListener::KeyPressed && answer;
  }
  static std::string sourceName(jgp_WindowBase* w) {
    mid_Object* user = nullptr;
    w->getUserObject(&user);
    std::string n = "?";
    if (user != nullptr) {
      mid_String* text = nullptr;
      user->toString(&text);
      n.clear();
      for (int32_t i = 0; i < text->length(); ++i) n += static_cast<char>(text->charAt(i));
      com_clear(&text);
    }
    com_clear(&user);
    return n;
  }
  std::string name;
  std::vector<std::string>* log;
  bool answer;
};

// A user object whose text is a name, to tell windows apart in logs.
class Name : public mid_Object {
 public:
  explicit Name(std::string n) : text(std::move(n)) {}
  void toString(mid_String** out) const override { mid_String::create(out, text.c_str()); }
  std::string text;
};

template <class W>
com_Ref<W> named(const char* name, jgp_WindowBase* parent = nullptr) {
  com_Ref<W> w(new W());
  com_Ref<Name> n(new Name(name));
  w->setUserObject(n.get());
  if (parent != nullptr) w->setParent(parent);
  return w;
}
