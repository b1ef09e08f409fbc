/*
 * Loads the interface's pictures, draws the screens, menus and match display from them, and
 * carries the match's screen calls to the layer concerned. UiScreens is the shared centre: it owns
 * the picture cache, the current language and the options controller, and keeps plain pointers to
 * the layers, which are set when the layer makers run. Pictures have to be loaded first, because
 * drawing only looks them up and leaves out what it does not find. Drawing is not read-only: in
 * pointer mode it moves the focus of menus and the looks of buttons, which the key and press calls
 * then read.
 */
#include "pool_ScreenLayers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include <glm/geometric.hpp>

#include "ozm_Log.h"
#include "pool_AimAssist.h"
#include "pool_Analytics.h"
#include "pool_BallDrawing.h"

namespace pool {

namespace {

// Base names that exist once per language: loadResources adds "-lang-ru.png" or "-lang-en.png" and
// files the picture under the bare base, so drawing code asks for one name in both languages.
const char* const kLanguageBases[14] = {
    "words/fault",     "words/breaks",   "words/player",        "words/player1",  "words/player2",
    "words/tv",        "ui/lang-normal", "ui/lang-highlighted", "ui/pvp-normal",  "ui/pvp-highlighted",
    "ui/pvp-selected", "ui/pvt-normal",  "ui/pvt-highlighted",  "ui/pvt-selected"};

// The plain pictures the chalk-board layer draws; all of them are loaded
// with the interface, so drawing never reads a file.
const char* const kPlainFiles[] = {"ui/back-normal.png", "ui/back-highlighted.png", "ui/back-selected.png",
                                   "ui/help-normal.png", "ui/help-highlighted.png", "ui/help-selected.png",
                                   "ui/go-normal.png",   "ui/go-highlighted.png",   "ui/go-selected.png",
                                   "ui/logo.png",        "imgStickerKW.png",        "ui/winner.png",
                                   "powerbar/frame.png", "powerbar/fill.png",       "powerbar/mask.png",
                                   "ui/ball_solid.png",  "ui/ball_striped.png",     "ui/ball_eight.png",
                                   "ui/parentheses.png", "test/chalk_arrow.png"};
// One picture per digit, 0 to 9. A number from 10 up has no picture, and numberPicture answers an
// empty resource for it.
constexpr int32_t kNumberPictures = 10;

// Clamps first, so callers can pass a ramp that runs past 0 or 1 to hold an end value. 0.25 gives
// 0.0625 * 2.5 = 0.156, and 0.5 gives 0.5.
float smoothstep(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

// What a screen of the configuration is drawn on: the layer's canvas, the
// match's pointer, the current language.
class LayerCanvas : public ScreenCanvas {
 public:
  // Keeps only a reference, so a canvas is made on the stack for one drawing or one hit test and
  // must not outlive the layer.
  explicit LayerCanvas(ScreenLayer& layer) : m_layer(layer) {}
  void draw(const UiPicture& picture, glm::vec2 position, float alpha) override {
    m_layer.drawPicture(&picture, position, {1.0f, 1.0f, 1.0f, alpha});
  }
  int32_t language() const override { return m_layer.ui.current().index; }
  bool pointerMode() const override { return m_layer.ui.match.pointer_mode; }
  glm::vec2 pointer() const override { return m_layer.ui.match.pointer_position; }
  glm::vec2 displaySize() const override {
    return {static_cast<float>(m_layer.displayWidth), static_cast<float>(m_layer.displayHeight)};
  }

 private:
  ScreenLayer& m_layer;
};

// One fixed-layout button of the main menu or the end screen.
struct ButtonDesc {
  glm::vec2 position;
  // Also gives the hit area its size; when null, the button is neither drawn nor hit.
  const UiPicture* normal;
  const UiPicture* highlighted;
  // May be null, in which case the pressed button shows its highlighted picture.
  const UiPicture* selected;
};

// The buttons of a fixed menu with the menu's order, focus and pressed id:
// the pointer focuses the button it is on, and each button shows its look.
void drawFixedMenu(ScreenLayer& layer, const std::vector<ButtonDesc>& buttons, const int32_t* order, int32_t count,
                   int32_t& focus, int32_t pressed) {
  const bool pointer = layer.ui.match.pointer_mode;
  // Focus is a position in `order`, not a button id. With the order {2, 0, 1}, a pointer on button
  // 0 sets the focus to 1; an id that is not in the order gives -1.
  auto indexOf = [&](int32_t id) {
    const int32_t* found = std::find(order, order + count, id);
    return found != order + count ? static_cast<int32_t>(found - order) : -1;
  };
  // Clears the focus on each drawing in pointer mode, so that it does not stay behind when the
  // pointer leaves a button. Without pointer mode the focus set by the keys is left alone.
  if (pointer) focus = indexOf(-1);
  for (int32_t id = 0; id < static_cast<int32_t>(buttons.size()); ++id) {
    const ButtonDesc& button = buttons[size_t(id)];
    if (button.normal == nullptr) continue;
    // Tested before the look is chosen, so the button under the pointer is highlighted in the same
    // frame.
    if (pointer && layer.pointerOn(button.position, button.normal->size())) focus = indexOf(id);
    const UiPicture* shown = button.normal;
    // The pressed look wins over the focus.
    if (id == pressed) {
      shown = button.selected != nullptr ? button.selected : button.highlighted;
    } else if (focus >= 0 && focus < count && order[focus] == id) {
      shown = button.highlighted;
    }
    layer.drawPicture(shown, button.position, {1.0f, 1.0f, 1.0f, 1.0f});
  }
}

}  // namespace

// ---- pictures ---------------------------------------------------------------------------------

TexturePicture::TexturePicture(boost::intrusive_ptr<qv::Texture2DImpl> texture)
    : m_texture(std::move(texture)), m_size(m_texture ? Picture::sizeOf(*m_texture) : glm::vec2(0.0f)) {}

// Null for a base that was not loaded; drawPicture accepts that and draws nothing.
const UiPicture* UIResources_Localized::get(const std::string& base) const {
  const auto found = pictures.find(base);
  return found != pictures.end() ? found->second.get() : nullptr;
}

// Makes just the splash picture, so the splash layer has something to show before loadResources
// has run. It is held outside the `files` cache.
void UiScreens::loadEarly(Picture& target) {
  picture = &target;
  splash = std::make_shared<TexturePicture>(target.simpleTexture("splash.png"));
}

// Loads a file once and shares it afterwards. `picture` must have been set by loadEarly or
// loadResources. A null texture is cached as well, as a picture of size 0, and is not asked for
// again.
UiPictureRef UiScreens::named(const std::string& file) {
  const auto found = files.find(file);
  if (found != files.end()) return found->second;
  UiPictureRef made = std::make_shared<TexturePicture>(picture->simpleTexture(file));
  files[file] = made;
  return made;
}

// The lookup for drawing code: it never loads, and answers null for a file that named() has not
// been given.
const UiPicture* UiScreens::loaded(const std::string& file) const {
  const auto found = files.find(file);
  return found != files.end() ? found->second.get() : nullptr;
}

TextureResource UiScreens::make_texture_resource(const std::string& name) {
  // Throws std::out_of_range for a name missing from the texture list.
  const YamlNode& entry = config.textures.map.at(name);
  TextureResource resource;
  // Only the exact text "True" makes the resource localized; "true" gives the single picture.
  resource.localized = entry.has_key("localized") && entry.map.at("localized").value == "True";
  if (resource.localized) {
    // The slots follow the language index, 0 Russian and 1 English, as TextureResource::current
    // expects.
    resource.slots[0] = named(name + "-lang-ru.png");
    resource.slots[1] = named(name + "-lang-en.png");
  } else {
    resource.slots[0] = named(name + ".png");
  }
  return resource;
}

TextureResource UiScreens::numberPicture(int32_t number) {
  // Large enough for any int32_t: 11 characters of path, at most 11 of number, 4 of ending and the
  // terminator make 27.
  char file[32];
  std::snprintf(file, sizeof file, "ui/numbers/%d.png", static_cast<int>(number));
  TextureResource resource;
  // Counts before indexing, because operator[] on the map would insert an empty entry for an
  // unknown file, and loaded() and named() would then find that entry.
  resource.slots[0] = files.count(file) != 0 ? files[file] : nullptr;
  return resource;
}

// Answers a base from kLanguageBases, without language; the caller looks it up in the record of
// the language it wants.
const char* UiScreens::playerWordName(int32_t player) const {
  if (match.isAgainstTv()) return player == 0 ? "words/player" : "words/tv";
  return player == 0 ? "words/player1" : "words/player2";
}

void UiScreens::loadResources(Picture& target) {
  picture = &target;
  const char* const mainMenu[2][2] = {{"ui/UIMain_Rus_state01.png", "ui/UIMain_Rus_state02.png"},
                                      {"ui/UIMain_En_state01.png", "ui/UIMain_En_state02.png"}};
  const char* const players[2] = {"ui/player.png", "ui/en/player.png"};
  const char* const breaks[2] = {"ui/breaks.png", "ui/en/breaks.png"};
  for (int32_t k = 0; k < 2; ++k) {
    // The name serves both as the ending of the picture files and as the value compared with the
    // configured language, so it cannot change on its own.
    ui_resources[size_t(k)].name = k == 0 ? "ru" : "en";
    ui_resources[size_t(k)].index = k;
    // These files have different names in each language and are filed under the full file name,
    // not under a common base.
    for (const char* file : {mainMenu[k][0], mainMenu[k][1], players[k], breaks[k]})
      ui_resources[size_t(k)].pictures[file] = named(file);
  }
  for (const char* base : kLanguageBases)
    for (UIResources_Localized& record : ui_resources)
      record.pictures[base] = named(std::string(base) + "-lang-" + record.name + ".png");
  // The results can be dropped, because the `files` cache keeps the pictures alive.
  for (const char* file : kPlainFiles) named(file);
  for (int32_t n = 0; n < kNumberPictures; ++n) named("ui/numbers/" + std::to_string(n) + ".png");
  // English stands when the configured language matches neither record. The pointer goes into
  // ui_resources, so the records must stay where they are.
  current_ui_resources = &ui_resources[1];
  for (UIResources_Localized& record : ui_resources)
    if (record.name == config.values.lang) current_ui_resources = &record;
}

void UiScreens::switchLanguage() {
  // Switched first, since the next line hands the new record's name to the configuration and the
  // options value is refreshed after that.
  current_ui_resources = &ui_resources[current_ui_resources->index == 0 ? 1 : 0];
  config.setLanguage(current_ui_resources->name);
  options_controller.update_first_to_break_value();
}

namespace {

// A maker of a screen layer that also keeps the layer's address for the
// match's screen calls.
template <class L>
Picture::LayerMaker keptLayer(UiScreens& ui, L** kept) {
  // The maker holds a reference to `ui` and the address of one of its members, so UiScreens must
  // stay in place for as long as the makers may run. Ownership goes to the caller; the kept
  // pointer does not own the layer and is good only while the layer lives.
  return [&ui, kept](Picture& target) -> std::unique_ptr<Layer> {
    auto layer = std::make_unique<L>(target, ui);
    *kept = layer.get();
    return layer;
  };
}

}  // namespace

Picture::LayerMakers UiScreens::layerMakers() {
  Picture::LayerMakers makers;
  // The splash layer's address is not kept, because no screen call is directed to it.
  makers.splash = [this](Picture& target) { return std::make_unique<SplashLayer>(target, *this); };
  makers.rules = keptLayer(*this, &rules);
  makers.chalk = keptLayer(*this, &chalk);
  makers.help = keptLayer(*this, &help);
  makers.about = keptLayer(*this, &about);
  return makers;
}

// ---- the match's screen calls ----------------------------------------------------------------

namespace {

// Null for states without a focus list; the callers then do nothing or answer -1.
FocusListLayer* layerFor(UiScreens& ui, GameState::Value screen) {
  if (screen == GameState::Help) return ui.help;
  if (screen == GameState::Rules) return ui.rules;
  if (screen == GameState::About) return ui.about;
  return nullptr;
}

}  // namespace

void UiScreens::resetScreen(GameState::Value screen) {
  // Entry 0 is the back button on all three of these screens.
  if (FocusListLayer* layer = layerFor(*this, screen)) layer->highlightOnly(0);
}

void UiScreens::tab(GameState::Value screen, int32_t delta) {
  if (FocusListLayer* layer = layerFor(*this, screen)) layer->tab(delta);
}

// Answers the action of the highlighted button and gives it the selected look, or -1 when nothing
// is highlighted. Since highlighted() does not count a selected button, a second press answers -1
// until a highlight is set again.
int32_t UiScreens::pressHighlighted(GameState::Value screen) {
  FocusListLayer* layer = layerFor(*this, screen);
  if (layer == nullptr) return -1;
  const int32_t index = layer->highlighted();
  if (index < 0) return -1;
  Screen::Control* control = layer->focus_list[size_t(index)];
  if (Screen::ButtonControlState* state = control->buttonState()) {
    state->visual = Screen::Selected;
    state->time_selected = 0.0f;
  }
  // The help screen's list runs back, rules, about; its actions are 0 back,
  // 1 about, 2 rules.
  if (screen == GameState::Help) return index == 0 ? 0 : index == 1 ? 2 : 1;
  // On the other screens the position in the focus list is itself the action, so reordering such a
  // list changes what a press means.
  return index;
}

void UiScreens::openRulesPage() { open_browser(rulesPageAddress(current().index)); }

void UiScreens::setupOptions() { options_controller.enter(); }

void UiScreens::optionsKey(int32_t key) {
  switch (key) {
    case kKeyLeft: options_controller.left(); break;
    case kKeyRight: options_controller.right(); break;
    case kKeyUp: options_controller.up(); break;
    case kKeyDown: options_controller.down(); break;
    default: break;
  }
}

void UiScreens::optionsPressed() { options_controller.pressed(); }

void UiScreens::optionsStep(float step) { options_controller.step(step); }

// ---- layers -----------------------------------------------------------------------------------

void ScreenLayer::drawPicture(const UiPicture* shown, glm::vec2 position, glm::vec4 colour) {
  // A null pointer fails the cast as well, so callers may pass the result of a lookup without
  // testing it.
  const auto* texture = dynamic_cast<const TexturePicture*>(shown);
  if (texture == nullptr || !texture->texture()) return;
  PolyShader& shader = picture.polyShader;
  // The shader belongs to the picture and is used by other drawing too, so its parameters are set
  // right before each rectangle.
  shader.setShaderParams(texture->texture(), colour.r, colour.g, colour.b, colour.a);
  drawRectPixelPerfect({kCanvasWidth, kCanvasHeight}, position, shader);
}

void ScreenLayer::drawScreen(const Screen::Control& root, float alpha) {
  LayerCanvas canvas(*this);
  // With a pointer in use this also runs the buttons' hit tests, so drawing a screen can change
  // its looks.
  drawFromConfig(root, UIFrame{0.0f, 0.0f, alpha}, canvas);
}

bool ScreenLayer::pointerOn(glm::vec2 position, glm::vec2 size) const {
  // The canvas wants a mutable layer for its draw call, but the hit test only reads the pointer
  // and the display size, so the cast changes nothing.
  LayerCanvas canvas(const_cast<ScreenLayer&>(*this));
  return pointerOver(canvas, position, size, {0.0f, 0.0f});
}

void SplashLayer::render(qv::RendererImpl&) {
  // Draws nothing until loadEarly has made the picture.
  if (ui.splash) drawPicture(ui.splash.get(), {0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
}

namespace {

Screen::Control buildScreen(UiScreens& ui, const char* entry) {
  // The tree's `config` pointers lead into ui.config.screens, which therefore has to stay in
  // place. Pictures come through named(), so those already loaded are shared and the others are
  // loaded here, not while drawing.
  return makeScreenFromConfig(ui.config.screens[entry]["controls"], ui.config.textures,
                              [&ui](const std::string& name) { return ui.make_texture_resource(name); });
}

}  // namespace

// The tree is built before a derived constructor looks up its controls. Those pointers lead into
// the tree's lists of children, so the tree must not be rebuilt or its lists resized afterwards. A
// name that is not found yields the shared not-found control, not null.
FocusListLayer::FocusListLayer(Picture& target, UiScreens& ui, const char* entry, GameState::Value shownIn)
    : ScreenLayer(target, ui), screen(buildScreen(ui, entry)), shownIn(shownIn) {}

int32_t FocusListLayer::highlighted() const {
  for (size_t i = 0; i < focus_list.size(); ++i) {
    const Screen::ButtonControlState* state = focus_list[i]->buttonState();
    // The first highlighted entry wins; a selected one does not count.
    if (state != nullptr && state->visual == Screen::Highlighted) return static_cast<int32_t>(i);
  }
  return -1;
}

// Resets the selected look as well, which makes a pressed button ready again. An index outside the
// list leaves no button highlighted.
void FocusListLayer::highlightOnly(int32_t index) {
  for (size_t i = 0; i < focus_list.size(); ++i) {
    Screen::ButtonControlState* state = focus_list[i]->buttonState();
    if (state == nullptr) continue;
    const bool on = static_cast<int32_t>(i) == index;
    state->visual = on ? Screen::Highlighted : Screen::Normal;
    state->hovered = on;
  }
}

// Moves the highlight by one entry with wrap-around; with nothing highlighted it starts at entry
// 0, whatever the step.
void FocusListLayer::tab(int32_t step) {
  if (focus_list.empty()) return;
  const int32_t count = static_cast<int32_t>(focus_list.size());
  int32_t target = 0;
  const int32_t current = highlighted();
  if (current >= 0) {
    if (Screen::ButtonControlState* state = focus_list[size_t(current)]->buttonState()) {
      state->visual = Screen::Normal;
      state->hovered = false;
    }
    target = current + step;
    // The wrap covers exactly one place past either end, so the step has to be 1 or -1. With three
    // entries, 2 + 1 = 3 becomes 0 and 0 - 1 = -1 becomes 2.
    if (target == count) target = 0;
    if (target == -1) target = count - 1;
  }
  if (Screen::ButtonControlState* state = focus_list[size_t(target)]->buttonState()) {
    state->visual = Screen::Highlighted;
    state->hovered = true;
  }
}

void FocusListLayer::render(qv::RendererImpl&) {
  // The layer is rendered in other states too and has to stay invisible there.
  if (ui.match.state == shownIn) drawScreen(screen, 1.0f);
}

HelpLayer::HelpLayer(Picture& target, UiScreens& ui) : FocusListLayer(target, ui, "help", GameState::Help) {
  back = &ControlFinder{"back"}.find(screen);
  about = &ControlFinder{"about"}.find(screen);
  rules = &ControlFinder{"rules"}.find(screen);
  // pressHighlighted translates positions in this list into actions, so the order here and the
  // mapping there belong together.
  focus_list = {back, rules, about};
}

RulesLayer::RulesLayer(Picture& target, UiScreens& ui) : FocusListLayer(target, ui, "rules", GameState::Rules) {
  back = &ControlFinder{"back"}.find(screen);
  link = &ControlFinder{"c"}.find(screen);
  focus_list = {back, link};
}

// Sets the link's position on each drawing, before the base class draws and hit-tests it, so a
// language switch moves the picture and its mouse area together: 1580 for Russian, 1240 for
// English.
void RulesLayer::render(qv::RendererImpl& renderer) {
  if (ui.match.state != GameState::Rules) return;
  // The link follows texts of different widths.
  if (Screen::SimpleControlData* data = link->simple()) data->x = ui.current().index != 0 ? 1240.0f : 1580.0f;
  FocusListLayer::render(renderer);
}

AboutLayer::AboutLayer(Picture& target, UiScreens& ui) : FocusListLayer(target, ui, "about", GameState::About) {
  back = &ControlFinder{"back"}.find(screen);
  focus_list = {back};
}

ChalkDrawLayer::ChalkDrawLayer(Picture& target, UiScreens& ui)
    : ScreenLayer(target, ui), leave_screen(buildScreen(ui, "leave")), options_screen(buildScreen(ui, "options")) {
  leave_yes = &ControlFinder{"yes"}.find(leave_screen);
  leave_no = &ControlFinder{"not"}.find(leave_screen);
  OptionsScreenController::Hooks hooks;
  // The hooks capture UiScreens and not the layer, because the controller that holds them is a
  // member of UiScreens.
  UiScreens* screens = &ui;
  hooks.numberPicture = [screens](int32_t number) { return screens->numberPicture(number); };
  hooks.playerWord = [screens](int32_t player) {
    TextureResource word;
    // Both languages' words go into the resource, so the choice between them is made when it is
    // drawn. Which word it is depends on whether the match is against the TV at the moment of the
    // call.
    word.localized = true;
    for (size_t k = 0; k < 2; ++k) {
      const auto& pictures = screens->ui_resources[k].pictures;
      const auto found = pictures.find(screens->playerWordName(player));
      // A word that is not loaded leaves its slot empty, and nothing is drawn for it.
      if (found != pictures.end()) word.slots[k] = found->second;
    }
    return word;
  };
  hooks.makeTexture = [screens](const std::string& name) { return screens->make_texture_resource(name); };
  hooks.leave = [screens](bool start) { screens->match.menus.options_closing.start(start); };
  // Ties the match's options and this layer's options screen to the controller that optionsKey,
  // optionsPressed and optionsStep drive.
  ui.options_controller.set_view(options_screen, ui.match.options, std::move(hooks));
}

void ChalkDrawLayer::render(qv::RendererImpl&) {
  Match& match = ui.match;
  MenuState& menus = match.menus;
  // While the question is shown, it is the only thing this layer draws.
  if (menus.leave_dialog_shown) {
    // The question's answers show the menu state's highlight; the pointer's
    // hit test of the drawing gives it back.
    auto show = [](Screen::Control* control, const DialogControl& answer) {
      if (Screen::ButtonControlState* state = control->buttonState()) {
        state->visual = answer.highlight;
        state->hovered = answer.focus;
      }
    };
    // The order matters: the menu state's looks go into the controls, drawing shows them and may
    // change them by the hit test, and only then are they taken back.
    show(leave_yes, menus.leave_yes_button);
    show(leave_no, menus.leave_no_button);
    // Fades out while closing: a progress of 0.25 leaves an opacity of 0.75.
    drawScreen(leave_screen, menus.leave_dialog_closing ? 1.0f - menus.leave_dialog_progress : 1.0f);
    // Without a pointer the keys own the highlight and nothing is taken back. While the dialog
    // closes, its answers stay as they were chosen.
    if (match.pointer_mode && !menus.leave_dialog_closing) {
      auto take = [](const Screen::Control* control, DialogControl& answer) {
        if (const Screen::ButtonControlState* state = control->buttonState()) {
          answer.highlight = state->visual;
          answer.focus = state->hovered;
        }
      };
      take(leave_yes, menus.leave_yes_button);
      take(leave_no, menus.leave_no_button);
    }
    return;
  }
  const GameState::Value state = match.state;
  if (state == GameState::Rules) return;
  const float opacity = ui.config.values.text_opacity;
  // Help and About have no case here, since their own layers draw them.
  switch (state) {
    case GameState::FoulNotice: drawFoulNotice(opacity); break;
    case GameState::BallInHand:
    case GameState::Aiming:
    case GameState::RackOver: drawMatchDisplay(opacity); break;
    case GameState::Endgame: drawEndgame(); break;
    case GameState::Options: drawScreen(options_screen, 1.0f); break;
    // The options screen fades as the timer goes from 0 to 1.
    case GameState::GameStarting: drawScreen(options_screen, 1.0f - match.game_start_timer); break;
    case GameState::MainMenu: drawMainMenu(); break;
    default: break;
  }
}

void ChalkDrawLayer::drawMainMenu() {
  const UIResources_Localized& words = ui.current();
  auto file = [this](const char* name) { return ui.loaded(name); };
  // A button's place in this list is its id, which main_menu_order, main_menu_focus's entry and
  // main_menu_pressed refer to; inserting or moving an entry changes the ids of the rest.
  const std::vector<ButtonDesc> buttons = {
      {{738.0f, 436.0f}, words.get("ui/pvt-normal"), words.get("ui/pvt-highlighted"), words.get("ui/pvt-selected")},
      {{734.0f, 586.0f}, words.get("ui/pvp-normal"), words.get("ui/pvp-highlighted"), words.get("ui/pvp-selected")},
      {{107.0f, 833.0f}, file("ui/back-normal.png"), file("ui/back-highlighted.png"), file("ui/back-selected.png")},
      {{1671.0f, 832.0f}, file("ui/help-normal.png"), file("ui/help-highlighted.png"), file("ui/help-selected.png")},
      {{1671.0f, 127.0f}, words.get("ui/lang-normal"), words.get("ui/lang-highlighted"), nullptr},
  };
  MenuState& menus = ui.match.menus;
  // The focus is passed by reference, so a pointer over a button changes the menu state itself.
  drawFixedMenu(*this, buttons, menus.main_menu_order, MenuState::kMainMenuEntries, menus.main_menu_focus,
                menus.main_menu_pressed);
  const glm::vec4 white(1.0f);
  drawPicture(file("ui/logo.png"), {616.0f, 127.0f}, white);
  drawPicture(file("imgStickerKW.png"), {ui.config.values.logo_x, ui.config.values.logo_y}, white);
}

void ChalkDrawLayer::drawEndgame() {
  const glm::vec4 white(1.0f);
  auto file = [this](const char* name) { return ui.loaded(name); };
  drawPicture(file("ui/winner.png"), {600.0f, 124.0f}, white);
  // The winner's name is taken from whos_turn, so the turn must still be the winner's when this
  // screen is drawn.
  drawPicture(ui.current().get(ui.playerWordName(ui.match.rules.whos_turn)), {832.0f, 482.0f}, white);
  // Ids by position again: 0 goes on, 1 goes back, matching endgame_menu_order.
  const std::vector<ButtonDesc> buttons = {
      {{1600.0f, 735.0f}, file("ui/go-normal.png"), file("ui/go-highlighted.png"), file("ui/go-selected.png")},
      {{107.0f, 833.0f}, file("ui/back-normal.png"), file("ui/back-highlighted.png"), file("ui/back-selected.png")},
  };
  MenuState& menus = ui.match.menus;
  drawFixedMenu(*this, buttons, menus.endgame_menu_order, 2, menus.endgame_menu_focus, menus.endgame_menu_pressed);
}

void ChalkDrawLayer::drawFoulNotice(float opacity) {
  const UiPicture* fault = ui.current().get("words/fault");
  if (fault == nullptr) return;
  // The notice is at full strength for a time up to 0.5, at half for 0.75 (smoothstep of 0.5) and
  // gone at 1. Half its width is taken from 960, the middle of the canvas.
  const float n = ui.match.foul_notice_time;
  drawPicture(fault, {960.0f - fault->size().x / 2.0f, 100.0f},
              {1.0f, 1.0f, 1.0f, opacity * smoothstep(2.0f * (1.0f - n))});
}

void ChalkDrawLayer::drawMatchDisplay(float o) {
  Match& match = ui.match;
  const GameState::Value state = match.state;
  const EightBallRules& rules = match.rules;
  const UIResources_Localized& words = ui.current();
  auto file = [this](const char* name) { return ui.loaded(name); };
  const float r = match.physics.ballRadius;
  // Line thickness in the same units as the ball radius, 0.225 of it, so lines scale with the
  // balls.
  const float thickness = r * 0.15f * 1.5f;
  const D2DFrame ballPlane = ballSpaceFrame(match.view);
  // 1. The power bar.
  if (state != GameState::RackOver) {
    drawPicture(file("powerbar/frame.png"), {1600.0f, 300.0f}, {1.0f, 1.0f, 1.0f, o});
    const auto* fill = dynamic_cast<const TexturePicture*>(file("powerbar/fill.png"));
    const auto* mask = dynamic_cast<const TexturePicture*>(file("powerbar/mask.png"));
    if (fill != nullptr && mask != nullptr) {
      PolyMaskedShader& shader = picture.polyMaskedShader;
      shader.setShaderParams(fill->texture(), 1.0f, 1.0f, 1.0f, o);
      shader.setMask(mask->texture(), match.shot.shot_power);
      // At the frame's position, so that fill and frame overlay each other.
      drawRectPixelPerfect({kCanvasWidth, kCanvasHeight}, {1600.0f, 300.0f}, shader);
    }
  }
  // 2. The head string while the cue ball must stay behind it.
  if (state == GameState::BallInHand && rules.kitchen_only) {
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    drawDottedLine(ballPlane, {match.physics.headStringX, match.physics.bottom},
                   {match.physics.headStringX, match.physics.top}, thickness, white);
  }
  // 3. The turn banner.
  if (state != GameState::RackOver) {
    // Collected before drawing, because the total width is needed to centre the row.
    std::vector<const UiPicture*> row;
    if (rules.ball_kind_determined_between_players) {
      const KindCounts counts = match.countsInGame();
      const int32_t kind = rules.ball_kind[rules.whos_turn];
      // The eight ball takes the place of the player's own kind once none of that kind is left in
      // the game.
      if (kind == kSolid) row.push_back(file(counts[kSolid] != 0 ? "ui/ball_solid.png" : "ui/ball_eight.png"));
      if (kind == kStripe) row.push_back(file(counts[kStripe] != 0 ? "ui/ball_striped.png" : "ui/ball_eight.png"));
    }
    row.push_back(words.get(ui.playerWordName(rules.whos_turn)));
    if (!rules.break_done) row.push_back(words.get("words/breaks"));
    float width = 0.0f;
    for (const UiPicture* p : row) width += p != nullptr ? p->size().x : 0.0f;
    // Widths of 60, 300 and 140 add up to 500, so the row starts at 710 and the next pictures at
    // 770 and 1070. A picture that is not loaded counts as width 0 and is skipped.
    float x = 960.0f - width / 2.0f;
    for (const UiPicture* p : row) {
      if (p == nullptr) continue;
      drawPicture(p, {x, 100.0f}, {1.0f, 1.0f, 1.0f, o});
      x += p->size().x;
    }
  }
  // 4. The score panel, rising and fading at the end of a rack.
  {
    const bool rackOver = state == GameState::RackOver;
    const float p = match.round_over_animation_timer;
    const float dy = rackOver ? -400.0f : 0.0f;
    // At the end of a rack the panel stays at full strength until the timer reaches 2/3, is at
    // half at 5/6 and gone at 1.
    const float f = rackOver ? smoothstep(3.0f * (1.0f - p)) : 1.0f;
    const float y = 855.0f + dy;
    const glm::vec4 white(1.0f, 1.0f, 1.0f, o * f);
    drawPicture(words.get(ui.playerWordName(0)), {435.0f, y}, white);
    drawPicture(words.get(ui.playerWordName(1)), {1225.0f, y}, white);
    const float scoreX[2] = {813.0f, 1028.0f};
    // The resource is a temporary, but the pointer taken from it stays good because the `files`
    // cache also holds the picture.
    auto number = [this](int32_t n) { return ui.numberPicture(n).slots[0].get(); };
    for (int32_t player = 0; player < 2; ++player) {
      const int32_t score = rules.rounds_score[player];
      glm::vec4 colour = white;
      if (rackOver && player == rules.whos_turn) {
        // Over the first third of the timer the old number fades out while the next one fades in,
        // in yellow; at 1/6 both are at half. This relies on rounds_score still holding the old
        // score while the state is RackOver.
        const float s = smoothstep(3.0f * p);
        drawPicture(number(score + 1), {scoreX[player], y}, {1.0f, 1.0f, 0.0f, o * f * s});
        colour = {1.0f, 1.0f, 0.0f, o * f * (1.0f - s)};
      }
      drawPicture(number(score), {scoreX[player], y}, colour);
    }
    drawPicture(file("ui/parentheses.png"), {905.0f, y}, white);
    drawPicture(number(match.options.rack_number), {930.0f, y}, white);
  }
  // 5. The aim assistance.
  if (state == GameState::Aiming && match.options.hints_enabled) drawAimAssistance();
  // 6. The placing arrows round the cue ball.
  if (state == GameState::BallInHand) {
    const auto* arrow = dynamic_cast<const TexturePicture*>(file("test/chalk_arrow.png"));
    if (arrow != nullptr) {
      const glm::vec2 c = match.physical(0).position;
      const bool valid = match.isCueBallPositionValid();
      PolyShader& shader = picture.polyShader;
      // White where the ball may be placed, red where it may not.
      shader.setShaderParams(arrow->texture(), 1.0f, valid ? 1.0f : 0.0f, valid ? 1.0f : 0.0f, 1.0f);
      for (glm::vec2 d : {glm::vec2(1, 0), glm::vec2(0, 1), glm::vec2(-1, 0), glm::vec2(0, -1)}) {
        D2DFrame frame = ballPlane;
        frame.lengthAxis = {d.y, -d.x};
        frame.thicknessAxis = -d;
        DrawRectParams params;
        params.length = 2.0f * r;
        params.thickness = 2.0f * r;
        // The square's centre lies two radii from the ball's centre, and the anchor one radius
        // back from there along the length axis. For r = 1, c = (0, 0) and d = (1, 0) the length
        // axis is (0, -1) and the anchor (2, 1).
        const glm::vec2 anchor = c + 2.0f * r * d - r * glm::vec2(d.y, -d.x);
        params.anchorX = anchor.x;
        params.anchorY = anchor.y;
        picture.drawRectOriented(frame, params, shader);
      }
    }
  }
}

void ChalkDrawLayer::drawAimAssistance() {
  Match& match = ui.match;
  // The shape of the first dot picture goes into the prediction, so without dots there is nothing
  // to work from.
  if (picture.dots.empty()) return;
  const glm::vec2 dot = Picture::sizeOf(*picture.dots[0]);
  const AimPrediction prediction = predictShot(match.physics, match.physicalBalls, scratch, scratchContext,
                                               match.shot.getShotVelocity(), 10, dot.x / dot.y);
  const float r = match.physics.ballRadius;
  const float thickness = r * 0.15f * 1.5f;
  const D2DFrame ballPlane = ballSpaceFrame(match.view);
  if (prediction.struck) {
    const float colour[4] = {prediction.struckLine.colour.r, prediction.struckLine.colour.g,
                             prediction.struckLine.colour.b, prediction.struckLine.colour.a};
    drawDottedLine(ballPlane, prediction.struckLine.start, prediction.struckLine.end, thickness, colour);
  }
  // Drawn only when a ghost position was predicted and the ball's picture is there.
  if (prediction.ghost && picture.chalkBall) {
    D2DFrame frame = ballPlane;
    frame.lengthAxis = prediction.ghostAxis;
    // The length axis turned by a quarter: (1, 0) gives (0, 1).
    frame.thicknessAxis = {-prediction.ghostAxis.y, prediction.ghostAxis.x};
    DrawRectParams params;
    params.length = 2.0f * r;
    params.thickness = 2.0f * r;
    // One radius back from the centre, so that a length of two radii ends one radius beyond it:
    // centre (5, 2), axis (1, 0) and r = 1 give the anchor (4, 2). This needs an axis of length 1.
    const glm::vec2 anchor = prediction.ghostCentre - r * prediction.ghostAxis;
    params.anchorX = anchor.x;
    params.anchorY = anchor.y;
    PolyShader& shader = picture.polyShader;
    shader.setShaderParams(picture.chalkBall, 1.0f, 1.0f, 1.0f, 1.0f);
    picture.drawRectOriented(frame, params, shader);
  }
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // The path is drawn whether or not a ball is struck or a ghost shown.
  for (const AimLine& line : prediction.pathLines) drawDottedLine(ballPlane, line.start, line.end, thickness, white);
}

}  // namespace pool
