/*
 * Reads the main menu's scene and clip lists, builds the buttons, title and score table on them,
 * and moves scene nodes by clip queues. load() fills the maps and the scene on the load thread,
 * and onLoaded() then builds whatever depends on them. The open and close sets are made by show()
 * once loading is done, otherwise by onLoaded(). update() advances the set that `closing` selects;
 * the queue whose node has no name drives the time of the whole scene and ends the closing.
 * Attribute callbacks carry button presses to the listener, the language switch and quitSignal.
 */
#include "menu_MainMenuScreen.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "L10n.h"
#include "SaveData.h"
#include "StreamDataFile.h"
#include "menu_SceneNodes.h"
#include "ozm_Log.h"
#include "qv_CompositingMode.h"
#include "qv_Mesh.h"
#include "qv_Storage.h"
#include "settings.pb.h"
#include "tressik_Log.h"

namespace menu {

// A unit quaternion holds the sine and cosine of half the angle: sin(-45) and cos(-45) degrees
// make a turn of minus 90 degrees, which takes +Y to -Z.
qv::Quat4 quarterTurnAboutX() {
  qv::Quat4 q;
  q.x = -0.70710677f;
  q.y = 0.0f;
  q.z = 0.0f;
  q.w = 0.70710677f;
  return q;
}

namespace {

constexpr const char* kSettingsFile = "local_settings";

template <class Each>
void forEachLine(const char* path, Each each) {
  StreamDataFile file(path);
  for (LinesIterator line(*file.stream), end; line != end; ++line) each(*line);
}

// Changes submesh 0 only; a missing node, or one that is no mesh, is skipped without a word.
// `layer` counts only when `additive` is false.
void adjustAppearance(qv::SceneImpl& scene, const char* meshName, int layer, bool additive) {
  boost::intrusive_ptr<qv::SceneNodeImpl> node = findSceneNode(scene, meshName);
  if (!node || !isOfClass(node.get(), qv::O3D_Mesh)) return;
  auto* mesh = static_cast<qv::MeshImpl*>(node.get());
  if (mesh->getSubmeshCount() < 1) return;
  qv::ExteriorImpl* appearance = mesh->getSubmeshAppearance(0);
  if (appearance == nullptr) return;
  if (!additive) {
    appearance->setLayer(layer);
    return;
  }
  // A mode that is already there is altered in place, so its other settings stay.
  boost::intrusive_ptr<qv::CompositingModeImpl> mode = appearance->getCompositingMode();
  if (!mode) {
    mode = qv::makeObject<qv::CompositingModeImpl>();
    appearance->setCompositingMode(mode);
  }
  // The glow adds to the picture behind it, and without depth writes it cannot hide what is drawn
  // later at a greater depth.
  mode->setBlending(qv::CompositingModeImpl::ALPHA_ADD);
  mode->setDepthWriteEnable(false);
}

// An event the map lacks throws std::out_of_range, while an empty clip list or a number outside
// the take gives default parameters.
AnimationClipParams firstClipOf(const MainMenuScreen& screen, const char* event) {
  const std::vector<int32_t>& clips = screen.eventMap.at(event);
  if (clips.empty() || clips[0] < 0 || size_t(clips[0]) >= screen.clipTake.clips.size()) return AnimationClipParams();
  return screen.clipTake.clips[size_t(clips[0])];
}

}  // namespace

MainMenuScreen::MainMenuScreen(TimeController& timeController, TextDrawer& textDrawer)
    : MenuScreen(timeController, textDrawer) {
  textOrientation = quarterTurnAboutX();
}

// The load thread writes members of this class, so it has to end before they are destroyed;
// waiting in a base destructor would be too late.
MainMenuScreen::~MainMenuScreen() { waitForLoad(); }

// A line reads "name count clip clip ...". From "open 2 4 7 9" the clips 4 and 7 are kept; "open 3
// 4 7" ends early with the same two. A line without a name and a count is skipped, and a repeated
// name replaces the earlier list.
std::map<std::string, std::vector<int32_t>> MainMenuScreen::loadEventMap(const char* path) {
  std::map<std::string, std::vector<int32_t>> events;
  forEachLine(path, [&](const std::string& line) {
    std::istringstream fields(line);
    std::string name;
    int32_t count = 0;
    if (!(fields >> name >> count)) return;
    std::vector<int32_t> clips;
    int32_t clip = 0;
    for (int32_t i = 0; i < count && fields >> clip; ++i) clips.push_back(clip);
    events[name] = std::move(clips);
  });
  return events;
}

// The key is the line's position from 0. An empty line takes its number too, and the empty name
// marks the entry that update() applies to the whole scene.
std::map<int32_t, std::string> MainMenuScreen::readIndexToNameMap(const char* path) {
  std::map<int32_t, std::string> names;
  int32_t index = 0;
  forEachLine(path, [&](const std::string& line) { names[index++] = line; });
  return names;
}

// A line without a leading number still adds an entry, node 0, so that positions keep matching the
// clip numbers.
std::vector<int32_t> MainMenuScreen::readClipNodes(const char* path) {
  std::vector<int32_t> nodes;
  forEachLine(path, [&](const std::string& line) {
    int32_t node = 0;
    std::istringstream(line) >> node;
    nodes.push_back(node);
  });
  return nodes;
}

// The lists join by number: eventMap turns an event into clip numbers, a clip number indexes both
// clipTake.clips and clipNodes, and the node number found there is the key into nodeNames. The
// main thread must see isLoaded() before it reads them.
void MainMenuScreen::load() {
  eventMap = loadEventMap(eventMapPath);
  nodeNames = readIndexToNameMap(nodeNamesPath);
  clipNodes = readClipNodes(clipNodesPath);
  {
    StreamDataFile clips(clipsPath);
    loadAnimationTakeNoNames(*clips.stream, clipTake);
  }
  scene = qv::StorageImpl::instance()->getScene(scenePath);
  // The names file is optional and is opened here only to find out whether it exists.
  if (FILE* names = std::fopen(objectNamesPath, "rb")) {
    std::fclose(names);
    scene->loadObjectNames(objectNamesPath);
  }
}

void MainMenuScreen::onLoaded() {
  MenuScreen::onLoaded();
  // Erasing first gives a fresh entry. The reference stays valid while other modes are added,
  // since std::map does not move its elements.
  displayedScores.erase(0);
  GameModeScores& scores = displayedScores[0];
  scores.personalBest.setValue(16384);
  scores.todayBest.setValue(3142);
  scores.allTimeBest.setValue(40000);

  // Addresses are kept, not copies: the localised texts must stay in place for as long as
  // showTitle() may use them.
  bestResultsTitles[game::Arcade] = &_l10n("MainMenu.best_results_title.arcade");
  bestResultsTitles[game::Bestshot] = &_l10n("MainMenu.best_results_title.bestshot");
  bestResultsTitles[game::Timetrial] = &_l10n("MainMenu.best_results_title.timetrial");

  // The menu is drawn over the picture behind it.
  if (scene->getBackground()) scene->getBackground()->setColorClearMask(0);
  config = std::make_unique<ScreenConfig>(configPath);

  for (const char* name : {"arcade_back", "time_trial_back", "best_shot_back", "best_results_back"})
    adjustAppearance(*scene, name, -1, false);
  for (const char* name : {"help_button", "back_button"}) adjustAppearance(*scene, name, 1, false);
  for (const char* name : {"wire_ball_front", "wire_ball_back", "wire_ball_glow", "wire_ball_wave"})
    adjustAppearance(*scene, name, 0, true);

  // Turns the clip round so that a press runs from its end to its start: start 333 with length 333
  // becomes start 666 with length -333. The start has to move first, while the length is still
  // positive.
  AnimationClipParams press = firstClipOf(*this, "press");
  press.start += press.length;
  press.length = -press.length;
  const AnimationClipParams hover = firstClipOf(*this, "hover");

  std::vector<ButtonXXX2*> made;
  for (const char* id : {"arcade", "best_shot", "time_trial", "high_scores", "language_button"}) {
    const std::string node = std::string("Dummy_") + id;
    made.push_back(addButton(id, node.c_str(), id, true));
  }
  made.push_back(addButton("back_button", "Dummy_back_button", nullptr, false));
  made.push_back(addButton("help_button", "Dummy_help_button", nullptr, false));
  for (ButtonXXX2* button : made) {
    auto* base = static_cast<controls::ButtonBase*>(button);
    base->animations.add("press", press);
    base->animations.add("hover", hover);
  }

  addTextField("best_results_title", "best_results_title", nullptr, 0, "");

  // The table takes the look of the configuration's "best_results_text".
  auto row = std::make_shared<MenuResources::TableRowResourceInstance>();
  // Without that entry in the configuration the cells take the default values of an empty Label
  // message.
  const menu::config::TextField* look = config->getTextField("best_results_text");
  const menu::config::Label label = look != nullptr ? look->label() : menu::config::Label();
  // The order of the cells matters: the first one gets the caption and the second the score when
  // the rows are filled below.
  for (int32_t alignment : {1, 2}) {
    auto cell = std::make_shared<MenuResources::TextResourceInstance>();
    cell->alignment = alignment;
    cell->colour = label.color();
    cell->textScale[0] = label.text_size().x();
    cell->textScale[1] = label.text_size().y();
    cell->textScale[2] = label.text_size().z();
    row->cells.push_back(cell);
  }
  auto templateNode = std::make_shared<MenuResources::ResourceInstance>();
  templateNode->node = findSceneNode(*scene, "best_results_text");
  // Without the template node no table is made and bestResultsTable stays null.
  if (templateNode->node) {
    bestResultsTable = std::make_unique<Table>(*this, MenuResources::createFrom(templateNode));
    const std::pair<const char*, AttrToString<int>*> rows[] = {{"MainMenu.best_results.personal", &scores.personalBest},
                                                               {"MainMenu.best_results.today", &scores.todayBest},
                                                               {"MainMenu.best_results.alltime", &scores.allTimeBest}};
    for (const auto& [key, score] : rows) {
      auto* tableRow = new TableRow(*this, row);
      bestResultsTable->addRow(tableRow);
      tableRow->cells[0]->field->setLabelText(_l10n(key));
      tableRow->cells[1]->field->setLabelText(score->text);
    }
  }

  for (const char* id : {"arcade", "time_trial", "best_shot"}) {
    const std::string area = std::string(id) + "_touch_area";
    if (auto node = findSceneNode(*scene, area.c_str())) getButton(id)->hitNodes.push_back(node);
  }

  // `state` is captured by reference and must therefore be a member, as all three are here. The
  // listener is looked up at the moment of the press, so it may be set later or stay null.
  // onChange is assigned after connect, so connecting cannot start a game through it.
  auto playOnPress = [this](attr::Attr<controls::Button::State>& state, const char* id,
                            void (MainMenuEventListener::*play)()) {
    attr::connect(getButtonState(id), state);
    state.onChange = [this, &state, play] {
      if (state.value == controls::Button::Pressed && listener != nullptr) (listener->*play)();
    };
  };
  playOnPress(arcadeButtonState, "arcade", &MainMenuEventListener::playArcade);
  playOnPress(bestShotButtonState, "best_shot", &MainMenuEventListener::playBestshot);
  playOnPress(timeTrialButtonState, "time_trial", &MainMenuEventListener::playTimetrial);
  attr::connect(getButtonState("language_button"), languageButtonState);
  languageButtonState.onChange = [this] { switchLanguage(); };

  applyPresenterConfig(*this, config->menu);
  showTitle(game::Arcade);

  attr::connect(getButtonState("back_button"), static_cast<attr::Attr<controls::Button::State>&>(backButtonState));
  backButtonState.onChange = [this] {
    if (backButtonState.value == controls::Button::Pressed) quitSignal.setValue(true);
  };

  for (auto [id, mode] : {std::pair{"arcade", game::Arcade}, std::pair{"best_shot", game::Bestshot},
                          std::pair{"time_trial", game::Timetrial}}) {
    // `mode` is copied by an init-capture because C++17 lambdas cannot capture a structured
    // binding directly. Loss of focus is ignored, so the title and the selected mode stay with the
    // last mode button that had the focus.
    buttons.at(id)->focusListeners.push_back([this, mode = mode](bool focused) {
      if (!focused) return;
      selectedGameMode.setValue(mode);
      showTitle(mode);
    });
  }

  // The order is set before the first focus, which goes through it, and after the focus listeners,
  // so that first focus already updates the title.
  setFixedTabOrder({"arcade", "time_trial", "best_shot", "help_button", "language_button", "back_button"});
  focusFirstOrFollowThePointer();
  // Shown before the load completed: the sets start now.
  if (shown && !closing) {
    openSet = loadAnimSet("open");
    closeSet = loadAnimSet("close");
  }
}

void MainMenuScreen::showTitle(game::GameModes mode) {
  TextField* title = getTextField("best_results_title");
  if (title != nullptr) title->setLabelText(*bestResultsTitles.at(mode));
}

// With an active pointer its position decides, and a pointer over no button leaves nothing
// focused.
void MainMenuScreen::focusFirstOrFollowThePointer() {
  if (context->isPointerActive()) {
    onPointerMove(context->getPointerPosition());
    return;
  }
  setFocus(getButton("arcade"));
}

// Runs on every state change, so the release is dropped here; otherwise one click would switch
// twice. From English, isEnglish() is true, englishSelected becomes false and the code is "rus".
void MainMenuScreen::switchLanguage() {
  if (languageButtonState.getValue() == controls::Button::NotPressed) return;
  englishSelected = !_l10n.isEnglish();
  const char* code = englishSelected ? "eng" : "rus";
  if (englishSelected)
    _l10n.setEnglish();
  else
    _l10n.setRussian();
  SaveData save;
  const std::string path = save.files().getPath(kSettingsFile);
  // The stored settings are read before the write, so that the fields loaded go back along with
  // the new language. With an empty path nothing is written, yet the language has already changed.
  settings::Settings stored;
  save.loadConfig(path, stored);
  stored.set_language(code);
  if (!path.empty()) save.files().write(path + ".binary", stored.SerializeAsString());
  // Scripts wait for this line before they look at the labels.
  ozm_log_internal(1, "[Menu][MainMenuScreen] language-stored-%s\n", code);
}

// Clips of one node share a queue in the event's order: if clips 2 and 5 both belong to node 7,
// the set has one entry, 7, that plays 2 and then 5.
std::map<int32_t, AnimationClipTimeQueue> MainMenuScreen::loadAnimSet(const std::string& event) {
  std::map<int32_t, AnimationClipTimeQueue> set;
  for (int32_t clip : eventMap.at(event)) {
    // A clip number outside the files' lists animates nothing.
    if (clip < 0 || size_t(clip) >= clipNodes.size() || size_t(clip) >= clipTake.clips.size()) continue;
    AnimationClipTimeQueue& queue = set[clipNodes[size_t(clip)]];
    queue.append(clipTake.clips[size_t(clip)]);
    queue.restart();
  }
  return set;
}

// Call this before the screen is hidden: closeRequested makes hide() keep it shown until update()
// has played the close set that show() or onLoaded() prepared.
void MainMenuScreen::playCloseAnimation() {
  closing = true;
  closeRequested = true;
  shown = true;
}

void MainMenuScreen::show() {
  tressik::log_i("[Menu][MainMenuScreen] show");
  shown = true;
  closing = false;
  closeRequested = false;
  // Until the load completes its thread owns the data files' maps: the
  // sets start from onLoaded instead.
  if (!isLoaded()) return;
  // Both sets are built anew, so each showing starts from the first clips. The update that follows
  // poses the nodes before anything is drawn.
  focusFirstOrFollowThePointer();
  openSet = loadAnimSet("open");
  closeSet = loadAnimSet("close");
  update();
}

void MainMenuScreen::hide() {
  shown = false;
  if (closeRequested) {
    closing = true;
    shown = true;
  }
}

void MainMenuScreen::animateNodes(std::map<int32_t, AnimationClipTimeQueue>& set) {
  for (auto& [index, queue] : set) {
    auto name = nodeNames.find(index);
    if (name == nodeNames.end() || name->second.empty()) continue;
    if (auto node = findSceneNode(*scene, name->second.c_str())) node->animate(queue.position());
  }
}

// A looping clip with stopAtEnd still counts as moving, and an empty open set counts as at rest.
bool MainMenuScreen::isOpenAtRest() const {
  if (!isLoaded() || !scene || !shown || closing) return false;
  for (const auto& [index, queue] : openSet)
    if (queue.playing && !queue.finished && !(queue.clip.clip.loop && !queue.clip.stopAtEnd)) return false;
  return true;
}

void MainMenuScreen::update() {
  if (isLoaded() && scene && shown) {
    // The set is chosen once, so clearing `closing` inside the loop does not change what is being
    // iterated.
    std::map<int32_t, AnimationClipTimeQueue>& set = closing ? closeSet : openSet;
    const int32_t dt = timeController.frameDeltaMs();
    for (auto& [index, queue] : set) {
      queue.advance(dt);
      auto name = nodeNames.find(index);
      if (name != nodeNames.end() && !name->second.empty()) {
        if (auto node = findSceneNode(*scene, name->second.c_str())) node->animate(queue.position());
        continue;
      }
      // Only an entry without a node name gets here, so a close set needs one for its end to hide
      // the screen.
      worldAnimationTime = queue.position();
      scene->animate(worldAnimationTime);
      if (queue.finished && closing) {
        // The close animation is over: now the screen is hidden.
        closing = false;
        shown = false;
        closeRequested = false;
      }
    }
  }
  Screen::update();
  // The whole-scene animation may have run after a named node had its turn, so named nodes get
  // their own times again, last.
  if (isLoaded() && scene && shown) animateNodes(closing ? closeSet : openSet);
}

// Keys are ignored while the menu leaves. The back key raises the same signal as the back button.
void MainMenuScreen::onKeyDown(const dk_KeyEvent* event) {
  if (closing) return;
  if (event->keyCode == DK_KEY_BACK) {
    quitSignal.setValue(true);
    return;
  }
  MenuScreen::onKeyDown(event);
}

}  // namespace menu
