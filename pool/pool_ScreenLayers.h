// The pool program's interface over the table: the splash while loading,
// the chalk-board layer (main menu, options, the match display with its aim
// assistance, the foul notice, the end of a match, the leave question) and
// the help, rules and about screens. Every word is a picture, once per
// language where it depends on it; UiScreens loads them, keeps the current
// language and the screens' controllers, and answers the match's screen
// calls (MatchScreens) for the frame.
//
// Threads: loaded by the second loading stage (on the load thread, before
// the frame reads anything of it); drawn and driven by keys on the frame's
// threads, serialised by the frame's mutex.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <boost/intrusive_ptr.hpp>

#include "pool_Config.h"
#include "pool_Layers.h"
#include "pool_Match.h"
#include "pool_OptionsController.h"
#include "pool_Picture.h"
#include "pool_Screen.h"
#include "qv_Texture2D.h"

namespace pool {

// An interface picture on an engine texture.
class TexturePicture : public UiPicture {
 public:
  explicit TexturePicture(boost::intrusive_ptr<qv::Texture2DImpl> texture);
  glm::vec2 size() const override { return m_size; }
  const boost::intrusive_ptr<qv::Texture2DImpl>& texture() const { return m_texture; }

 private:
  boost::intrusive_ptr<qv::Texture2DImpl> m_texture;
  glm::vec2 m_size;
};

// The pictures of one language.
struct UIResources_Localized {
  std::string name;
  int32_t index = 0;
  // By base name ("words/tv", "ui/pvp-normal") and, for the four plain
  // pictures, by file name.
  std::map<std::string, UiPictureRef> pictures;

  const UiPicture* get(const std::string& base) const;
};

class ChalkDrawLayer;
class HelpLayer;
class RulesLayer;
class AboutLayer;

class UiScreens : public MatchScreens {
 public:
  UiScreens(Match& match, PoolConfig& config) : match(match), config(config) {}

  // The first loading stage: "splash.png".
  void loadEarly(Picture& picture);
  // The second: every interface picture, then the language of the settings.
  void loadResources(Picture& picture);
  // The layer makers for the picture's stacks.
  Picture::LayerMakers layerMakers();

  // The language entry's button: the other language becomes current and is
  // written to the settings.
  void switchLanguage();
  const UIResources_Localized& current() const { return *current_ui_resources; }

  // A texture name of textures.yaml as a resource; std::out_of_range for a
  // name the list lacks.
  TextureResource make_texture_resource(const std::string& name);
  // A picture by file name, loaded once.
  UiPictureRef named(const std::string& file);
  // A picture loaded before; null for another. Drawing uses only these, so
  // a frame never reads a file (nor fails on one).
  const UiPicture* loaded(const std::string& file) const;
  TextureResource numberPicture(int32_t number);
  // The word of a player (0 or 1): "words/player" and "words/tv" against
  // the TV, "words/player1" and "words/player2" otherwise.
  const char* playerWordName(int32_t player) const;

  // MatchScreens
  void resetScreen(GameState::Value screen) override;
  void tab(GameState::Value screen, int32_t delta) override;
  int32_t pressHighlighted(GameState::Value screen) override;
  void openRulesPage() override;
  void setupOptions() override;
  void optionsKey(int32_t key) override;
  void optionsPressed() override;
  void optionsStep(float step) override;

  Match& match;
  PoolConfig& config;
  Picture* picture = nullptr;
  std::array<UIResources_Localized, 2> ui_resources;
  UIResources_Localized* current_ui_resources = &ui_resources[1];
  OptionsScreenController options_controller;
  UiPictureRef splash;
  std::map<std::string, UiPictureRef> files;

  ChalkDrawLayer* chalk = nullptr;
  HelpLayer* help = nullptr;
  RulesLayer* rules = nullptr;
  AboutLayer* about = nullptr;
};

// A 2D layer that draws screens of the interface.
class ScreenLayer : public Draw2DLayer {
 public:
  ScreenLayer(Picture& picture, UiScreens& ui) : Draw2DLayer(picture), ui(ui) {}
  // A picture at its own size at a canvas position, tinted.
  void drawPicture(const UiPicture* picture, glm::vec2 position, glm::vec4 colour);
  void drawScreen(const Screen::Control& root, float alpha);
  // Whether the pointer (in pointer mode) lies on a canvas rectangle.
  bool pointerOn(glm::vec2 position, glm::vec2 size) const;

  UiScreens& ui;
};

class SplashLayer : public ScreenLayer {
 public:
  using ScreenLayer::ScreenLayer;
  void render(qv::RendererImpl& renderer) override;
};

// The help, rules and about screens: a screen of the configuration and a
// short list of buttons the direction keys move along.
class FocusListLayer : public ScreenLayer {
 public:
  FocusListLayer(Picture& picture, UiScreens& ui, const char* entry, GameState::Value shownIn);
  void tab(int32_t step);
  // The index in the focus list of the highlighted control, -1 for none.
  int32_t highlighted() const;
  void highlightOnly(int32_t index);
  void render(qv::RendererImpl& renderer) override;

  Screen::Control screen;
  std::vector<Screen::Control*> focus_list;
  GameState::Value shownIn;
};

class HelpLayer : public FocusListLayer {
 public:
  HelpLayer(Picture& picture, UiScreens& ui);
  Screen::Control* back;
  Screen::Control* about;
  Screen::Control* rules;
};

class RulesLayer : public FocusListLayer {
 public:
  RulesLayer(Picture& picture, UiScreens& ui);
  void render(qv::RendererImpl& renderer) override;
  Screen::Control* back;
  Screen::Control* link;
};

class AboutLayer : public FocusListLayer {
 public:
  AboutLayer(Picture& picture, UiScreens& ui);
  Screen::Control* back;
};

class ChalkDrawLayer : public ScreenLayer {
 public:
  ChalkDrawLayer(Picture& picture, UiScreens& ui);
  void render(qv::RendererImpl& renderer) override;
  void drawMainMenu();
  void drawEndgame();
  void drawMatchDisplay(float opacity);
  void drawFoulNotice(float opacity);
  void drawAimAssistance();

  Screen::Control leave_screen;
  Screen::Control options_screen;
  Screen::Control* leave_yes = nullptr;
  Screen::Control* leave_no = nullptr;
  // The prediction's copy of the balls.
  BallList scratch;
  SimulateContext scratchContext;
};

}  // namespace pool
