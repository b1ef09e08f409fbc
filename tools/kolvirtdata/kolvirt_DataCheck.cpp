/*
 * Holds a finished data folder to the rules the game relies on and returns a message for each
 * breach found. checkDataSet makes one Checker, whose run() goes through the manifest and then
 * through fixed rules for the field, the target, the configuration, the gestures, the confetti and
 * the sounds. The checks share loaded scenes, the clip table, the number of kick positions and the
 * sound list, so some of them must run before others. A check that meets a broken item reports it
 * and goes on where it can, so one run shows many problems at once.
 */
#include "kolvirt_DataCheck.h"

#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include "Field.h"
#include "cheats.pb.h"
#include "kolvirt_Text.h"
#include "menu.pb.h"
#include "ozm_Error.h"
#include "physics.pb.h"
#include "qv_AnimationTrack.h"
#include "qv_ClassId.h"
#include "qv_CompositingMode.h"
#include "qv_Exterior.h"
#include "qv_ImageBase.h"
#include "qv_IndexBuffer.h"
#include "qv_KeyframeChain.h"
#include "qv_Matrix.h"
#include "qv_Mesh.h"
#include "qv_RasterFont.h"
#include "qv_Scene.h"
#include "qv_SkinnedMesh.h"
#include "qv_Storage.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"

#include "qvphys_Cloth.h"
#include "qvphys_CollShape.h"
#include "qvphys_Exception.h"
#include "qvphys_Manager.h"
#include "qvphys_RigidBody.h"
#include "qvphys_SoftWorld.h"
#include "qvphys_WorldFileCheck.h"
#include "shadow.pb.h"
#include "simple_config.pb.h"
#include "tressik_Sound.h"

namespace kolvirt {

namespace {

namespace fs = std::filesystem;
using boost::intrusive_ptr;

// The game's own numbers the checks hold the data to.
constexpr int kMaxKeeperBones = 25;
// keeperMesh() holds both the bone indices and the bone weights of a vertex to this many
// components; its message spells the 4 out.
constexpr int kMaxBoneInfluences = 4;
// Scale given to the physics world. world() divides body positions by the scale factor again
// before it compares them with scene nodes.
constexpr float kPhysicsScale = 0.01f;
// In milliseconds, the unit of the keyframe times target() compares it with.
constexpr int kTargetAnimationEnd = 666;
// An area, compared after the mesh's own position scale has been applied.
constexpr float kSmallestFlashTriangle = 0.002f;
// Taken from the game's class so that the check follows it. The message in world() has the number
// as plain text and must be changed along with it.
constexpr float kGoalShrink = FieldPhysical::kGoalShrink;
// Squares are numbered from 1 to this. The message in saveTables() repeats the range as text.
constexpr int kGoalSquares = 12;
const char kSquaresFile[] = "data/keeper/squares_defended_by_animations";
const char kDeflectFile[] = "data/keeper/deflect_time_for_animation.txt";
const char kGestureFolder[] = "data/gesture_config";

// The gesture parameters and how many numbers each takes.
const std::map<std::string, int> kGestureParameters = {
    {"timing_range", 2},
    {"inclination_range", 2},
    {"gyro_min", 3},
    {"gyro_max", 3},
    {"gyro_scale", 3},
    {"central_impulse_accel_forward", 3},
    {"central_impulse_accel_up", 3},
    {"central_impulse_accel_side", 3},
    {"central_impulse_gyro_forward", 3},
    {"central_impulse_gyro_up", 3},
    {"central_impulse_gyro_side", 3},
    {"central_impulse_scale", 3},
    {"central_impulse_abs_min", 3},
    {"central_impulse_max", 3},
    {"central_impulse_min", 3},
    {"torque_impulse_scale", 1},
};

std::string named(const std::string& name) { return "\"" + name + "\""; }

// The group is not padded and the index has at least two digits: (1, 3) gives "_1_03" and (2, 40)
// gives "_2_40".
std::string suffix(int group, int index) {
  char text[32];
  std::snprintf(text, sizeof text, "_%d_%02d", group, index);
  return text;
}

// Lines as the game's line reader gives them: split at line feeds, one
// trailing carriage return dropped, no line after a final line feed.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Splits at white space of any length, so no word is ever empty and a line of blanks gives no
// words.
std::vector<std::string> wordsOf(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Base 10 is fixed so that "08" reads as 8 and not as a broken octal number. The empty test is
// needed because strtol leaves `end` on the terminator of an empty text, which would pass as 0.
// `out` is written even when the result is false.
bool wholeNumber(const std::string& text, long& out) {
  char* end = nullptr;
  out = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == 0;
}

// Uses the same end test as wholeNumber. strtod also takes a sign and an exponent, so "-1e-3"
// passes.
bool realNumber(const std::string& text, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == 0;
}

// Null when the object is null or of another class. The cast itself is unchecked, so the caller
// must give a T that belongs to classId.
template <class T>
intrusive_ptr<T> as(const intrusive_ptr<qv::QVBaseImpl>& object, int32_t classId) {
  if (!object || !qv::isOfClass(object->getO3DType(), classId)) return nullptr;
  return intrusive_ptr<T>(static_cast<T*>(object.get()));
}

// A manifest word, the class it asks for, and the wording for messages of the form "is not a
// camera".
struct Kind {
  const char* word;
  int32_t classId;
  const char* article;
};

// fieldRules() dereferences the entries for "camera" and "group" without a null test, so these two
// words have to stay in the table.
const Kind kKinds[] = {{"camera", qv::O3D_Camera, "a camera"},
                       {"light", qv::O3D_Light, "a light"},
                       {"group", qv::O3D_Set, "a group"},
                       {"mesh", qv::O3D_Mesh, "a mesh"},
                       {"skinmesh", qv::O3D_SkinnedMesh, "a skinned mesh"},
                       {"node", qv::O3D_SceneNode, "a scene node"}};

// The result points into kKinds and stays valid for the whole run. Null tells manifest() that the
// word does not name an object kind.
const Kind* kindOf(const std::string& word) {
  for (const Kind& k : kKinds)
    if (word == k.word) return &k;
  return nullptr;
}

// One clip of the keeper's animation. Start and length are in milliseconds and loop is 0 or 1. The
// name is a whole line of the names file, so it may contain blanks.
struct Clip {
  std::string name;
  long start = 0, length = 0, loop = 0;
};

// Checks one data folder, once. The methods have no result to say whether a check passed: they add
// to m_problems and return early when something they need is missing.
class Checker {
 public:
  Checker(const std::string& data, const std::string& manifest) : m_data(data), m_manifest(manifest) {}
  std::vector<std::string> run();

 private:
  void problem(const std::string& text) { m_problems.push_back(text); }
  fs::path path(const std::string& file) const { return m_data / file; }
  // The scene of the file, loaded once; null (and a problem) when it does
  // not load.
  intrusive_ptr<qv::SceneImpl> scene(const std::string& file);
  // Null in two cases: the scene did not load, which scene() has reported, or it has no object of
  // that name, which the caller must report if it matters.
  intrusive_ptr<qv::QVBaseImpl> find(const std::string& file, const std::string& name);

  void manifest();
  void manifestName(const std::string& file, const Kind& kind, const std::string& name);
  void fieldRules(const std::string& file);
  void numbering(const std::string& file, const std::string& prefix, const Kind& kind,
                 const std::function<void(const std::string&)>& each);
  void gatesNet(const std::string& file);
  void textured(const std::string& file, const std::string& name);
  void flashMeshes(const std::string& file);
  void target(const std::string& file);
  // Takes the first skinned mesh of the file. Faults in its bones, attributes or appearance are
  // reported but the mesh is still returned, so that clips() can go on to its keyframes; null
  // means there is no mesh to look at.
  intrusive_ptr<qv::SkinnedMeshImpl> keeperMesh(const std::string& file);
  void clips(const std::vector<std::string>& words, const std::vector<std::string>& clipLines);
  void saveTables();
  // Loads the file as a physics world bound to a scene, then checks the named bodies, the goal
  // volume and both parts of the net. An exception while loading ends the check with one problem.
  // The two net builds have handlers of their own, so a failure of the first does not hide the
  // second.
  void world(const std::string& file, const std::string& sceneFile, const std::vector<std::string>& bodies);
  void keys(const std::string& file, const std::vector<std::pair<std::string, std::string>>& wanted);
  void configs();
  void platformLayers();
  void gestures();
  void confetti();
  void cue(const std::string& name);
  void soundList();

  fs::path m_data;
  std::string m_manifest;
  std::vector<std::string> m_problems;
  // Holds the scenes for as long as the Checker lives, so checks that name the same file work on
  // the same objects.
  std::map<std::string, intrusive_ptr<qv::SceneImpl>> m_scenes;
  // Files that failed to load. Remembering them keeps a failure from being tried and reported
  // again by every later lookup.
  std::set<std::string> m_failedScenes;
  // Filled by clips() with the well-formed table lines only, then read by saveTables().
  std::vector<Clip> m_clips;
  // Counted by fieldRules(). gestures() takes it as the highest file number allowed.
  int m_kickPositions = 0;
  std::vector<std::string> m_soundNames;
  bool m_soundListRead = false;
};

intrusive_ptr<qv::SceneImpl> Checker::scene(const std::string& file) {
  auto it = m_scenes.find(file);
  if (it != m_scenes.end()) return it->second;
  if (m_failedScenes.count(file) != 0) return nullptr;
  intrusive_ptr<qv::SceneImpl> loaded;
  try {
    loaded = qv::StorageImpl::instance()->getScene(path(file).c_str());
    if (!loaded) problem(file + ": holds no world as its first root");
  } catch (const ozm::Exception& e) {
    problem(file + ": does not load (" + (e.message() ? e.message() : "engine exception") + ")");
  }
  // A loader that returned null and one that threw both end here, each with its problem already
  // added.
  if (!loaded) {
    m_failedScenes.insert(file);
    return nullptr;
  }
  m_scenes[file] = loaded;
  return loaded;
}

intrusive_ptr<qv::QVBaseImpl> Checker::find(const std::string& file, const std::string& name) {
  intrusive_ptr<qv::SceneImpl> world = scene(file);
  return world ? world->findByName(name.c_str()) : nullptr;
}

void Checker::manifestName(const std::string& file, const Kind& kind, const std::string& name) {
  // The failed load has been reported; without this return every name listed for the scene would
  // be reported as well.
  if (!scene(file)) return;
  intrusive_ptr<qv::QVBaseImpl> object = find(file, name);
  if (!object)
    problem(file + ": no " + kind.word + " named " + named(name));
  else if (!qv::isOfClass(object->getO3DType(), kind.classId))
    problem(file + ": " + named(name) + " is not " + kind.article);
}

// Reads the manifest with at most one block open. Object lines of a scene are checked at once. The
// lines of a world, keys or clips block are gathered, and close() checks them together when the
// next entry begins or the text ends.
void Checker::manifest() {
  std::string scene, keysFile, worldFile, worldScene;
  std::vector<std::string> bodies, clipWords, clipLines;
  std::vector<std::pair<std::string, std::string>> keyList;
  enum { None, InScene, InWorld, InKeys, InClips } block = None;
  // Checks the gathered block and empties the lists. The file names and clipWords may keep old
  // values, because the line that opens a block sets them anew.
  auto close = [&]() {
    if (block == InWorld) world(worldFile, worldScene, bodies);
    if (block == InKeys) keys(keysFile, keyList);
    if (block == InClips) clips(clipWords, clipLines);
    bodies.clear();
    keyList.clear();
    clipLines.clear();
    block = None;
  };
  int number = 0;
  for (std::string line : linesOf(m_manifest)) {
    ++number;
    const std::string::size_type hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    const std::vector<std::string> words = wordsOf(line);
    if (words.empty()) continue;
    const std::string& w = words[0];
    const std::string where = "manifest.txt:" + std::to_string(number) + ": ";
    // These words end the open block even when their own line turns out malformed. After a "world"
    // line with one argument no block is open, so the "body" lines below it are reported too.
    if (w == "scene" || w == "world" || w == "keys" || w == "clips" || w == "cue" || w == "file" || w == "image" ||
        w == "font")
      close();
    if (w == "scene" && words.size() == 2) {
      scene = words[1];
      block = InScene;
      // Loads the scene right away, so a broken file is reported even when no object lines follow.
      // The local string hides the method of the same name, hence "this->".
      this->scene(scene);
    } else if (kindOf(w) != nullptr && words.size() == 2 && block == InScene) {
      manifestName(scene, *kindOf(w), words[1]);
    } else if (w == "world" && words.size() == 3) {
      worldFile = words[1];
      worldScene = words[2];
      block = InWorld;
    } else if (w == "body" && words.size() == 2 && block == InWorld) {
      bodies.push_back(words[1]);
    } else if (w == "keys" && words.size() == 2) {
      keysFile = words[1];
      block = InKeys;
    } else if ((w == "int" || w == "float" || w == "str" || w == "vec3") && words.size() == 2 && block == InKeys) {
      keyList.emplace_back(w, words[1]);
    } else if (w == "clips" && words.size() >= 3) {
      clipWords = words;
      block = InClips;
    } else if (w == "clip" && words.size() >= 2 && block == InClips) {
      // A clip name may contain blanks, so it is cut from the line and not taken from the words.
      // The 5 covers "clip" and one blank: "clip jump left  " gives "jump left" once the loop
      // below has removed the trailing blanks.
      clipLines.push_back(line.substr(line.find("clip") + 5));
      while (!clipLines.back().empty() && clipLines.back().back() == ' ') clipLines.back().pop_back();
    } else if (w == "cue" && words.size() == 2) {
      cue(words[1]);
    } else if (w == "file" && words.size() == 2) {
      if (!fs::is_regular_file(path(words[1]))) problem(words[1] + ": missing");
    } else if (w == "image" && words.size() == 2) {
      // The loader can fail by returning null or by throwing. Both become a problem, so the
      // remaining manifest lines are still checked.
      try {
        if (!qv::StorageImpl::instance()->getImage(path(words[1]).c_str(), false))
          problem(words[1] + ": holds no image");
      } catch (const ozm::Exception&) {
        problem(words[1] + ": does not load as an image");
      }
    } else if (w == "font" && words.size() == 2) {
      try {
        if (!qv::StorageImpl::instance()->getRasterFont(path(words[1]).c_str()))
          problem(words[1] + ": holds no raster font");
      } catch (const ozm::Exception&) {
        problem(words[1] + ": does not load as a raster font");
      }
    } else {
      problem(where + "not a manifest line: " + line);
    }
  }
  // The last block has no following entry to close it.
  close();
}

// ---- the field ----------------------------------------------------------------------------

// Walks "<prefix>_g_ii" as the game does (a group ends at its first missing
// index, the walk at the first group without _01) and reports names that
// exist but the walk never reaches.
void Checker::numbering(const std::string& file, const std::string& prefix, const Kind& kind,
                        const std::function<void(const std::string&)>& each) {
  // Bounds of the search. The second pass below tries all 9 x 40 = 360 names, and an object
  // numbered "_1_41" is not seen at all. fieldRules() repeats both numbers in a loop of its own.
  constexpr int kGroups = 9, kIndices = 40;
  std::set<std::string> reached;
  int group = 1;
  for (; group <= kGroups; ++group) {
    int index = 1;
    for (; index <= kIndices; ++index) {
      const std::string name = prefix + suffix(group, index);
      intrusive_ptr<qv::QVBaseImpl> object = find(file, name);
      if (!object) break;
      // An object of the wrong class stops its group just as a missing one does, but gets its own
      // message.
      if (!qv::isOfClass(object->getO3DType(), kind.classId)) {
        problem(file + ": " + named(name) + " is not " + kind.article + ", which ends its group");
        break;
      }
      reached.insert(name);
      each(suffix(group, index));
    }
    // The index is still 1 only when the group's first name was missing or of the wrong class,
    // which ends the whole walk.
    if (index == 1) break;
  }
  if (reached.empty()) problem(file + ": no " + named(prefix + "_1_01") + ": nothing to number from");
  // Second pass, over objects that exist but were not reached. With "_1_01", "_1_02" and "_1_04"
  // present, the walk stops after two, and "_1_04" is reported here with "_1_03" as the missing
  // one.
  for (int g = 1; g <= kGroups; ++g) {
    for (int i = 1; i <= kIndices; ++i) {
      const std::string name = prefix + suffix(g, i);
      if (reached.count(name) != 0 || !find(file, name)) continue;
      // What stops the walk before it: a gap in its group, or a group
      // before it (or its own) without _01.
      std::string missing;
      if (reached.count(prefix + suffix(g, 1)) != 0) {
        for (int j = 1; j < i && missing.empty(); ++j)
          if (reached.count(prefix + suffix(g, j)) == 0) missing = prefix + suffix(g, j);
      } else {
        // The group never started, so the earliest group without a reached _01 is to blame. With
        // groups 1 and 3 only, "_3_01" is reported with "_2_01" as missing.
        for (int h = 1; h <= g && missing.empty(); ++h)
          if (reached.count(prefix + suffix(h, 1)) == 0) missing = prefix + suffix(h, 1);
      }
      // Nothing is missing when the object was turned down for its own class, so the message names
      // no other object.
      if (missing.empty() || missing == name)
        problem(file + ": " + named(name) + " is never reached");
      else
        problem(file + ": " + named(name) + " is never reached: " + named(missing) + " is missing");
    }
  }
}

// Besides its reports this sets m_kickPositions. When the scene does not load the count stays 0,
// and gestures() then accepts no numbered file.
void Checker::fieldRules(const std::string& file) {
  intrusive_ptr<qv::SceneImpl> world = scene(file);
  if (!world) return;
  if (!world->getActiveCamera()) problem(file + ": the world has no active camera");
  if (!world->getBackground()) problem(file + ": the world has no background");
  qv::QVBaseArray lights;
  if (world->findAll(qv::O3D_Light, lights) == 0) problem(file + ": no light");
  // Kick positions and their spots.
  const Kind& camera = *kindOf("camera");
  m_kickPositions = 0;
  numbering(file, "Camera", camera, [&](const std::string& s) {
    ++m_kickPositions;
    for (const char* spot : {"keeper_position", "ball_place"}) {
      intrusive_ptr<qv::QVBaseImpl> object = find(file, spot + s);
      // A kick position without one of its spots is accepted here; only a spot of the wrong class
      // is a problem.
      if (object && !qv::isOfClass(object->getO3DType(), qv::O3D_SceneNode))
        problem(file + ": " + named(spot + s) + " is not a scene node");
    }
  });
  // The check in the other direction: a spot whose camera is missing or is not a camera. It tries
  // every number and does not follow the walk, so it also finds spots behind a gap.
  for (int g = 1; g <= 9; ++g)
    for (int i = 1; i <= 40; ++i)
      for (const char* spot : {"keeper_position", "ball_place"}) {
        const std::string s = suffix(g, i);
        if (find(file, spot + s) && !as<qv::CameraImpl>(find(file, "Camera" + s), qv::O3D_Camera))
          problem(file + ": " + named(spot + s) + " belongs to no kick position (no " + named("Camera" + s) + ")");
      }
  // Only the reports of the walk itself are wanted, so there is nothing to do for each name.
  numbering(file, "target_place", *kindOf("group"), [](const std::string&) {});
  gatesNet(file);
  textured(file, "simple_grass");
  textured(file, "field_lines_marking_poly");
  flashMeshes(file);
}

// Submesh 0 is the static net and submesh 1 the cloth. This looks at their appearance and index
// data, while world() tries to build the physics shapes from them.
void Checker::gatesNet(const std::string& file) {
  intrusive_ptr<qv::MeshImpl> net = as<qv::MeshImpl>(find(file, "gates_net"), qv::O3D_Mesh);
  if (!net) return;  // the manifest names it
  if (net->getSubmeshCount() < 2) {
    problem(file + ": " + named("gates_net") + " has " + std::to_string(net->getSubmeshCount()) +
            " submesh(es): the static net and the cloth need 2");
    // The checks below ask for submesh 1, so they cannot run on a smaller mesh.
    return;
  }
  for (int32_t i = 0; i < net->getSubmeshCount(); ++i) {
    qv::ExteriorImpl* app = net->getSubmeshAppearance(i);
    if (app == nullptr || !app->getCompositingMode())
      problem(file + ": " + named("gates_net") + " submesh " + std::to_string(i) +
              " has no compositing mode (its depth writes are switched off)");
  }
  qv::ExteriorImpl* cloth = net->getSubmeshAppearance(1);
  // A cloth without any appearance was reported by the loop above and is not reported twice.
  if (cloth != nullptr && (!cloth->getTexture(0) || !cloth->getMaterial()))
    problem(file + ": " + named("gates_net") + " submesh 1 (the cloth) needs a texture and a material");
  qv::IndexBufferImpl* statics = net->getSubmeshIndexBuffer(0);
  if (statics == nullptr || statics->getPrimitiveType() != 8 || statics->getPrimitiveCount() == 0)
    problem(file + ": " + named("gates_net") + " index buffer 0 (the static net) holds no triangles");
}

// A missing mesh is passed over without a message. The submesh count is tested first, so submesh 0
// is only asked for when there is one.
void Checker::textured(const std::string& file, const std::string& name) {
  intrusive_ptr<qv::MeshImpl> mesh = as<qv::MeshImpl>(find(file, name), qv::O3D_Mesh);
  if (!mesh) return;
  qv::ExteriorImpl* app = mesh->getSubmeshCount() > 0 ? mesh->getSubmeshAppearance(0) : nullptr;
  if (app == nullptr || !app->getTexture(0))
    problem(file + ": " + named(name) + " submesh 0 has no texture (its mip-map bias is set there)");
}

// Looks in each of the four meshes, 00 to 03, for at least one triangle above the smallest area. A
// mesh that is absent or has no vertex buffer is passed over.
void Checker::flashMeshes(const std::string& file) {
  for (int n = 0; n < 4; ++n) {
    const std::string name = "flash_geometry_0" + std::to_string(n);
    intrusive_ptr<qv::MeshImpl> mesh = as<qv::MeshImpl>(find(file, name), qv::O3D_Mesh);
    if (!mesh || !mesh->getVertexBuffer()) continue;
    // getPositions fills this, with the scale first. The other three numbers are not needed,
    // because an offset cancels out when positions are subtracted.
    m3g_MemBuffer<float> scaleBias(4);
    const intrusive_ptr<qv::VertexArrayImpl>& positions = mesh->getVertexBuffer()->getPositions(&scaleBias);
    qv::IndexBufferImpl* ib = mesh->getSubmeshCount() > 0 ? mesh->getSubmeshIndexBuffer(0) : nullptr;
    if (!positions || positions->getComponentCount() != 3 || ib == nullptr || ib->getPrimitiveType() != 8) {
      problem(file + ": " + named(name) + " needs 3-component positions and triangles in index buffer 0");
      continue;
    }
    const int32_t count = positions->getVertexCount();
    m3g_MemBuffer<float> p(count * 3);
    positions->get(0, count, p);
    m3g_MemBuffer<int32_t> indices(ib->getIndexCount());
    ib->getIndices(indices);
    float largest = 0.0f;
    // The bound leaves out an incomplete triple at the end of the indices.
    for (int32_t t = 0; t + 2 < ib->getIndexCount(); t += 3) {
      const float* a = &p[indices[t] * 3];
      const float* b = &p[indices[t + 1] * 3];
      const float* c = &p[indices[t + 2] * 3];
      // The two edges that start at a; half the length of their cross product (x, y, z) is the
      // area. The scale is applied twice because an area grows with its square. Edges of 20 and 10
      // at a right angle give 100, which a scale of 0.01 turns into 0.01, above the limit of
      // 0.002.
      const float e[6] = {b[0] - a[0], b[1] - a[1], b[2] - a[2], c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      const float x = e[1] * e[5] - e[2] * e[4], y = e[2] * e[3] - e[0] * e[5], z = e[0] * e[4] - e[1] * e[3];
      largest = std::max(largest, 0.5f * std::sqrt(x * x + y * y + z * z) * scaleBias[0] * scaleBias[0]);
    }
    if (!(largest > kSmallestFlashTriangle))
      problem(file + ": " + named(name) + " has no triangle the flashes can appear on");
  }
}

// The animation counts as lasting until the latest final keyframe of all its tracks, so one track
// that is long enough will do.
void Checker::target(const std::string& file) {
  intrusive_ptr<qv::SetImpl> target = as<qv::SetImpl>(find(file, "Dummy_target"), qv::O3D_Set);
  if (!target) return;
  qv::QVBaseArray tracks;
  target->findAll(qv::O3D_AnimationTrack, tracks);
  // Stays -1 when no track has a keyframe. That is below the limit, so a target without animation
  // is reported as well.
  int32_t end = -1;
  for (int32_t i = 0; i < tracks.length(); ++i) {
    auto track = as<qv::AnimationTrackImpl>(tracks[i], qv::O3D_AnimationTrack);
    const qv::KeyframeChainImpl* chain = track ? track->getKeyframeSequence() : nullptr;
    if (chain != nullptr && chain->getKeyframeCount() > 0)
      end = std::max(end, chain->getKeyframeTime(chain->getKeyframeCount() - 1));
  }
  if (end < kTargetAnimationEnd)
    problem(file + ": " + named("Dummy_target") + "'s animation ends at " + std::to_string(end) + " ms, before the " +
            std::to_string(kTargetAnimationEnd) + " ms the best-shot mode plays");
}

// ---- the keeper ---------------------------------------------------------------------------

intrusive_ptr<qv::SkinnedMeshImpl> Checker::keeperMesh(const std::string& file) {
  intrusive_ptr<qv::SceneImpl> world = scene(file);
  if (!world) return nullptr;
  qv::QVBaseArray found;
  world->findAll(qv::O3D_SkinnedMesh, found);
  if (found.length() == 0) {
    problem(file + ": holds no skinned mesh");
    return nullptr;
  }
  intrusive_ptr<qv::SkinnedMeshImpl> mesh = as<qv::SkinnedMeshImpl>(found[0], qv::O3D_SkinnedMesh);
  if (!mesh) return nullptr;
  const int32_t bones = mesh->getBones().length();
  if (bones == 0 || bones > kMaxKeeperBones)
    problem(file + ": the keeper has " + std::to_string(bones) + " bones; the game's skinning takes 1 to " +
            std::to_string(kMaxKeeperBones));
  const qv::VertexBufferImpl* vb = mesh->getVertexBuffer().get();
  // Stays -1 for an attribute that is not there. Missing indices make the comparison below skip,
  // while missing weights count as a mismatch.
  int32_t influences[2] = {-1, -1};
  const char* names[2] = {"bone_indices", "bone_weights"};
  for (int k = 0; k < 2 && vb != nullptr; ++k) {
    const int32_t at = vb->findAttribInfo(ozm_BasicString<char>(names[k], int32_t(std::strlen(names[k]))));
    if (at < 0 || !vb->getAttribInfo(at).array)
      problem(file + ": the keeper's vertices have no " + named(names[k]));
    else
      influences[k] = vb->getAttribInfo(at).array->getComponentCount();
  }
  if (influences[0] > 0 && (influences[0] != influences[1] || influences[0] > kMaxBoneInfluences))
    problem(file + ": the keeper's bone indices and weights must have the same 1 to 4 components");
  qv::ExteriorImpl* app = mesh->getSubmeshCount() > 0 ? mesh->getSubmeshAppearance(0) : nullptr;
  if (app == nullptr || !app->getTexture(0) || !app->getMaterial())
    problem(file + ": the keeper's submesh 0 needs a texture and a material (the skinning program reads both)");
  return mesh;
}

// `words` is the whole manifest line: the names file, the table file, then the scenes that hold
// the skeletons. Line i of both files describes the same clip. The last step is saveTables(),
// which needs the clips collected here, so it does not run when either file is missing.
void Checker::clips(const std::vector<std::string>& words, const std::vector<std::string>& clipLines) {
  std::string namesText, tableText;
  const std::string& namesFile = words[1];
  const std::string& tableFile = words[2];
  if (!readText(path(namesFile), namesText)) return problem(namesFile + ": missing");
  if (!readText(path(tableFile), tableText)) return problem(tableFile + ": missing");
  const std::vector<std::string> names = linesOf(namesText), table = linesOf(tableText);
  if (names.size() != table.size())
    problem(namesFile + " and " + tableFile + " differ in length (" + std::to_string(names.size()) + " and " +
            std::to_string(table.size()) + " lines)");
  m_clips.clear();
  // Stops at the shorter file; the difference in length has been reported above.
  for (size_t i = 0; i < names.size() && i < table.size(); ++i) {
    const std::vector<std::string> w = wordsOf(table[i]);
    Clip c;
    c.name = names[i];
    if (w.size() != 3 || !wholeNumber(w[0], c.start) || !wholeNumber(w[1], c.length) || !wholeNumber(w[2], c.loop) ||
        c.start < 0 || c.length <= 0 || (c.loop != 0 && c.loop != 1)) {
      problem(tableFile + ":" + std::to_string(i + 1) + ": not \"START LENGTH LOOP\" (clip " + named(c.name) + ")");
      // The line is left out of m_clips, so a manifest clip of that name is reported as absent
      // too.
      continue;
    }
    m_clips.push_back(c);
  }
  std::vector<Clip> sorted = m_clips;
  std::sort(sorted.begin(), sorted.end(), [](const Clip& a, const Clip& b) { return a.start < b.start; });
  // After sorting by start, neighbours are enough: a clip that runs into a later one also runs
  // into the next. Touching counts as well. After a clip from 0 to 500, one that starts at 500 is
  // reported and one that starts at 501 is not.
  for (size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i - 1].start + sorted[i - 1].length >= sorted[i].start)
      problem(tableFile + ": clips " + named(sorted[i - 1].name) + " and " + named(sorted[i].name) +
              " meet or overlap");
  for (const std::string& wanted : clipLines) {
    if (std::none_of(m_clips.begin(), m_clips.end(), [&](const Clip& c) { return c.name == wanted; }))
      problem(namesFile + ": no clip " + named(wanted));
  }
  // Every bone of each skeleton has keyframes at the ends of every clip.
  std::vector<int32_t> firstBones;
  // Scenes start at word 3, so a manifest line with the two files alone checks no skeleton.
  for (size_t s = 3; s < words.size(); ++s) {
    intrusive_ptr<qv::SkinnedMeshImpl> mesh = keeperMesh(words[s]);
    if (!mesh) continue;
    std::vector<int32_t> ids;
    for (int32_t b = 0; b < mesh->getBones().length(); ++b) {
      const qv::SceneNodeImpl* bone = mesh->getBones()[b].get();
      ids.push_back(bone->getUserID());
      if (bone->getAnimationTrackCount() == 0) {
        problem(words[s] + ": bone " + std::to_string(b) + " is not animated");
        continue;
      }
      for (int32_t t = 0; t < bone->getAnimationTrackCount(); ++t) {
        const qv::KeyframeChainImpl* chain = bone->getAnimationTrack(t)->getKeyframeSequence();
        // A track without a keyframe chain leaves this empty and so fails at the first clip.
        std::set<int32_t> times;
        for (int32_t k = 0; chain != nullptr && k < chain->getKeyframeCount(); ++k)
          times.insert(chain->getKeyframeTime(k));
        for (const Clip& c : m_clips) {
          // Both ends must be exact keyframe times: a clip that starts at 1000 with length 400
          // needs keyframes at 1000 and at 1400.
          if (times.count(int32_t(c.start)) == 0 || times.count(int32_t(c.start + c.length)) == 0) {
            problem(words[s] + ": clip " + named(c.name) + " (" + std::to_string(c.start) + " to " +
                    std::to_string(c.start + c.length) + " ms) has no keyframes at its ends on bone " +
                    std::to_string(b));
            // One report per track is enough; the other clips of this track are not looked at.
            break;
          }
        }
      }
    }
    // The first skeleton read sets the standard. User ids are compared in bone order, so the same
    // bones in a different order count as a difference.
    if (firstBones.empty())
      firstBones = ids;
    else if (ids != firstBones)
      problem(words[s] + ": its bones differ from " + words[3] + "'s (the keeper mesh follows both skeletons)");
  }
  saveTables();
}

// Checks two files against the clip table. The squares file must name known clips and cover every
// goal square. The deflect file must give each clip a window that lies inside it, and only for
// clips that the first file uses, so the files are read in this order.
void Checker::saveTables() {
  std::map<std::string, long> lengths;
  for (const Clip& c : m_clips) lengths[c.name] = c.length;
  std::string text;
  std::set<std::string> saves;
  if (!readText(path(kSquaresFile), text)) return problem(std::string(kSquaresFile) + ": missing");
  std::set<long> covered;
  int number = 0;
  for (const std::string& line : linesOf(text)) {
    ++number;
    const std::string where = std::string(kSquaresFile) + ":" + std::to_string(number) + ": ";
    const std::vector<std::string> w = wordsOf(line);
    if (w.size() < 2) {
      problem(where + "not \"CLIP SQUARE...\"");
      continue;
    }
    if (lengths.count(w[0]) == 0) problem(where + "no clip " + named(w[0]) + " in the clip table");
    // Added even when the clip table lacks the clip, so its deflect line is reported for the
    // unknown clip and not also for defending nothing.
    saves.insert(w[0]);
    for (size_t i = 1; i < w.size(); ++i) {
      long square = 0;
      if (!wholeNumber(w[i], square) || square < 1 || square > kGoalSquares)
        problem(where + named(w[i]) + " is no goal square (1 to 12)");
      else
        covered.insert(square);
    }
  }
  for (long s = 1; s <= kGoalSquares; ++s)
    if (covered.count(s) == 0) problem(std::string(kSquaresFile) + ": no clip defends square " + std::to_string(s));
  if (!readText(path(kDeflectFile), text)) return problem(std::string(kDeflectFile) + ": missing");
  number = 0;
  for (const std::string& line : linesOf(text)) {
    ++number;
    const std::string where = std::string(kDeflectFile) + ":" + std::to_string(number) + ": ";
    const std::vector<std::string> w = wordsOf(line);
    long start = 0, length = 0;
    if (w.size() != 3 || !wholeNumber(w[1], start) || !wholeNumber(w[2], length) || start < 0 || length <= 0) {
      problem(where + "not \"CLIP START LENGTH\" (milliseconds)");
      continue;
    }
    // The window counts from the start of the clip, not of the whole animation: in a clip of 800
    // ms a window "300 600" ends at 900 and is reported. The count test must come first, because
    // operator[] would add an unknown clip with length 0.
    if (lengths.count(w[0]) == 0) {
      problem(where + "no clip " + named(w[0]) + " in the clip table");
    } else if (start + length > lengths[w[0]]) {
      problem(where + "the window ends at " + std::to_string(start + length) + " ms, after clip " + named(w[0]) + " (" +
              std::to_string(lengths[w[0]]) + " ms)");
    }
    if (saves.count(w[0]) == 0) problem(where + named(w[0]) + " defends no square");
  }
}

// ---- the physics world --------------------------------------------------------------------

void Checker::world(const std::string& file, const std::string& sceneFile, const std::vector<std::string>& bodies) {
  std::string bytes;
  if (!readText(path(file), bytes)) return problem(file + ": missing");
  // The raw bytes are checked before the loader gets them; a file that fails here is not loaded at
  // all.
  if (!qvphys::checkWorldFile(bytes.data(), bytes.size()))
    return problem(file + ": fails the physics layer's world-file check");
  // A scene of its own: loading binds the bodies to its nodes.
  intrusive_ptr<qv::SceneImpl> field;
  try {
    field = qv::StorageImpl::instance()->getScene(path(sceneFile).c_str());
  } catch (const ozm::Exception&) {
  }
  if (!field) return;  // reported with the scene's own checks
  try {
    qvphys::Manager manager(qvphys::Manager::SOFT_BODIES);
    intrusive_ptr<qvphys::SoftWorld> world(new qvphys::SoftWorld(manager));
    world->init(field, btVector3(0, 0, 0));
    world->scale(kPhysicsScale, true);
    qvphys::DataSource source(path(file).c_str());
    if (!world->load(field, source)) return problem(file + ": Bullet does not read it as a world");
    for (const std::string& name : bodies) {
      intrusive_ptr<qvphys::CollObject> object = world->getCollObjectByName(name);
      // An object that is not a rigid body is reported in the same way as a name that is not
      // there.
      if (!object || !intrusive_ptr<qvphys::RigidBody>(qvphys::RigidBody::upcast(object))) {
        problem(file + ": no body named " + named(name));
        continue;
      }
      if (!object->node()) {
        problem(file + ": body " + named(name) + " binds to no node of " + sceneFile);
        continue;
      }
      // The origin as a homogeneous point: transformed by the world matrix it gives the node's
      // position in the scene.
      float at[4] = {0, 0, 0, 1};
      object->node()->getWorldMatrix(nullptr)->transform_W1(at);
      // Brought back to scene units, in which the node's position and the 0.5 tolerance are given.
      // With a factor of 0.01, a physics x of 1.5 becomes 150.
      const btVector3 origin = object->getTransform().getOrigin() / object->scaleFactor();
      const float gap =
          std::sqrt((at[0] - origin.x()) * (at[0] - origin.x()) + (at[1] - origin.y()) * (at[1] - origin.y()) +
                    (at[2] - origin.z()) * (at[2] - origin.z()));
      if (gap > 0.5f) {
        char text[160];
        std::snprintf(text, sizeof text, " lies at (%g, %g, %g), its node at (%g, %g, %g)", double(origin.x()),
                      double(origin.y()), double(origin.z()), double(at[0]), double(at[1]), double(at[2]));
        problem(file + ": body " + named(name) + text);
      }
    }
    // The goal volume the game shrinks by 0.2 on each side must stay a box.
    intrusive_ptr<qvphys::CollObject> inside = world->getCollObjectByName("ghost_goal_inside");
    if (inside) {
      const btCollisionShape* shape = inside->model()->getCollisionShape();
      if (shape->getShapeType() != BOX_SHAPE_PROXYTYPE) {
        problem(file + ": " + named("ghost_goal_inside") + " is not a box");
      } else {
        const btVector3 half = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
        // minAxis() gives the index of the smallest component, so this tests the thinnest side.
        // Half extents of 3.6, 1.2 and 0.15 fail, because taking 0.2 off the last would leave less
        // than nothing.
        if (half.minAxis() >= 0 && half[half.minAxis()] <= kGoalShrink)
          problem(file + ": " + named("ghost_goal_inside") + " is too small for the game to shrink it by 0.2");
      }
    }
    // The net: the cloth from submesh 1 as the field builds it, and the
    // static net from index buffer 0.
    intrusive_ptr<qv::MeshImpl> net = as<qv::MeshImpl>(field->findByName("gates_net"), qv::O3D_Mesh);
    // The cloth is built from submesh 1, so the mesh must have one.
    if (net && net->getSubmeshCount() >= 2) {
      try {
        intrusive_ptr<qvphys::Cloth> cloth(new qvphys::Cloth(FieldPhysical::netCloth(&world->info(), net)));
        world->addSoftBody(cloth);
      } catch (const qvphys::Exception& e) {
        problem(sceneFile + ": the goal net's cloth does not build from " + named("gates_net") + " submesh 1 (" +
                e.message() + ")");
      }
      try {
        // The shape is thrown away; all that counts is whether building it throws.
        qvphys::CollShape::createConcaveTrimeshShape(net, false, 0);
      } catch (const qvphys::Exception& e) {
        problem(sceneFile + ": the static net does not build from " + named("gates_net") + " index buffer 0 (" +
                e.message() + ")");
      }
    }
  } catch (const qvphys::Exception& e) {
    problem(file + ": the physics layer refuses it (" + e.message() + ")");
  } catch (const ozm::Exception& e) {
    problem(file + ": the engine refuses it (" + (e.message() ? e.message() : "engine exception") + ")");
  }
}

// ---- configuration ------------------------------------------------------------------------

template <class Message>
bool parseConfig(const fs::path& file, const std::string& shown, Message& message, std::vector<std::string>& problems) {
  // Adds one problem on failure and none on success, so callers just return or skip their own
  // tests. `shown` is the name for messages, because `file` also contains the data folder.
  std::string text;
  if (!readText(file, text)) {
    problems.push_back(shown + ": missing");
    return false;
  }
  // The parser's own complaints go to its error collector, not the log.
  struct Collector : google::protobuf::io::ErrorCollector {
    std::string first;
    void AddError(int line, int column, const std::string& message) override {
      // Keeps the first error, since later ones often only follow from it. The parser counts lines
      // and columns from 0, hence the two + 1.
      if (first.empty()) first = "line " + std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + message;
    }
  } collector;
  google::protobuf::TextFormat::Parser parser;
  parser.RecordErrorsTo(&collector);
  if (!parser.ParseFromString(text, &message)) {
    problems.push_back(shown + ": does not parse as " + message.GetTypeName() + " (" + collector.first + ")");
    return false;
  }
  return true;
}

// Name i and value i belong to one key. The value's type picks one of four lists and its id is the
// place in that list, which is the layout simpleConfigText writes. All entries are tested against
// it first, then the keys the manifest asks for.
void Checker::keys(const std::string& file, const std::vector<std::pair<std::string, std::string>>& wanted) {
  simple_config::Config config;
  if (!parseConfig(path(file), file, config, m_problems)) return;
  for (int i = 0; i < config.value_size(); ++i) {
    const simple_config::ConfigValue& v = config.value(i);
    // The length of the list the value points into; with two integers, ids 0 and 1 are valid for
    // an integer value. A type other than the first three is looked up among the float lists.
    const int size = v.type() == simple_config::ValueType_integer          ? config.integer_size()
                     : v.type() == simple_config::ValueType_floating_point ? config.floating_point_size()
                     : v.type() == simple_config::ValueType_str            ? config.str_size()
                                                                           : config.list_of_float_size();
    if (v.id() < 0 || v.id() >= size)
      problem(file + ": the value of " + named(i < config.name_size() ? config.name(i) : "?") +
              " lies outside its list");
  }
  if (config.value_size() < config.name_size()) problem(file + ": fewer values than names");
  for (const auto& [type, key] : wanted) {
    int at = -1;
    // The first entry with the name is the one used. A name beyond the last value is reported as
    // if the key were not there.
    for (int i = 0; i < config.name_size() && at < 0; ++i)
      if (config.name(i) == key) at = i;
    if (at < 0 || at >= config.value_size()) {
      problem(file + ": no key " + named(key));
      continue;
    }
    const simple_config::ConfigValue& v = config.value(at);
    // For a vec3 the list itself is read, so its id is tested again: the loop above reports a bad
    // id but does not stop. More than three floats pass.
    const bool right = (type == "int" && v.type() == simple_config::ValueType_integer) ||
                       (type == "float" && v.type() == simple_config::ValueType_floating_point) ||
                       (type == "str" && v.type() == simple_config::ValueType_str) ||
                       (type == "vec3" && v.type() == simple_config::ValueType_list_of_float && v.id() >= 0 &&
                        v.id() < config.list_of_float_size() && config.list_of_float(v.id()).item_size() >= 3);
    if (!right) problem(file + ": key " + named(key) + " is not " + (type == "vec3" ? "three floats" : "a " + type));
  }
}

// Follows the layers from the name in the "platform" file through each layer's "parent" key. The
// platform file may be absent, and a layer without a parent ends the chain.
void Checker::platformLayers() {
  std::string name;
  if (!readText(path("platform"), name)) return;
  if (name.find_first_of("\r\n") != std::string::npos)
    problem("platform: the name ends in a line break, which becomes part of the layer's file name");
  std::set<std::string> seen;
  // Up to eight layers are read. If the eighth still names a parent, the loop runs out and the
  // message at the end is given.
  for (int depth = 0; depth < 8; ++depth) {
    // A name that was seen before cannot be inserted again, so a chain like a, b, a stops at the
    // second a.
    if (!seen.insert(name).second) return problem("platform: the layers' parents run in a circle at " + named(name));
    const std::string file = "config/simple_config." + name + ".cfg";
    simple_config::Config layer;
    if (!parseConfig(path(file), file, layer, m_problems)) return;
    int at = -1;
    for (int i = 0; i < layer.name_size() && at < 0; ++i)
      if (layer.name(i) == "parent") at = i;
    if (at < 0) return;
    if (at >= layer.value_size() || layer.value(at).id() < 0 || layer.value(at).id() >= layer.str_size())
      return problem(file + ": " + named("parent") + " is not a string");
    name = layer.str(layer.value(at).id());
  }
  problem("platform: more than 8 layers");
}

void Checker::configs() {
  physics::Ball ball;
  // The value is tested only when the file has parsed. Written as "not above 0", the test also
  // refuses NaN, for which every such comparison is false.
  if (parseConfig(path("data/ball.cfg"), "data/ball.cfg", ball, m_problems) && !(ball.physics().mass() > 0))
    problem("data/ball.cfg: the ball's mass must be above 0 (0 makes it static)");
  cheats::Cheats cheats;
  // The cheats and the ball shadow only have to parse; no value in them is tested.
  parseConfig(path("data/cheats.cfg"), "data/cheats.cfg", cheats, m_problems);
  shadow::config::Shadow shadow;
  parseConfig(path("config/ball_shadow.cfg"), "config/ball_shadow.cfg", shadow, m_problems);
  menu::config::CameraTransition transition;
  if (parseConfig(path("config/menu/camera_transition.cfg"), "config/menu/camera_transition.cfg", transition,
                  m_problems) &&
      !(transition.transition_time() >= 0.003f))
    problem("config/menu/camera_transition.cfg: transition_time must be at least 0.003 s");
  platformLayers();
}

// Needs the count from fieldRules(), so that must run first. Each file is judged by itself: one
// for a single kick position must set the required parameters even when default.txt does.
void Checker::gestures() {
  if (fs::exists(path(std::string(kGestureFolder) + "/main.txt")))
    problem(std::string(kGestureFolder) + "/main.txt: present, so every swing would be timed");
  const fs::path folder = path(kGestureFolder);
  if (!fs::is_directory(folder)) return problem(std::string(kGestureFolder) + ": missing");
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) files.push_back(e.path().filename());
  // A directory listing has no fixed order; sorting keeps the messages in the same order on every
  // run.
  std::sort(files.begin(), files.end());
  for (const fs::path& name : files) {
    const std::string shown = std::string(kGestureFolder) + "/" + name.string();
    long number = 0;
    const std::string stem = name.stem().string();
    // Numbered files have two digits. With 12 kick positions "01.txt" and "12.txt" pass, while
    // "7.txt" and "13.txt" do not.
    if (name.string() != "default.txt" && (name.extension() != ".txt" || stem.size() != 2 ||
                                           !wholeNumber(stem, number) || number < 1 || number > m_kickPositions)) {
      problem(shown + ": names no kick position (01 to " + std::to_string(m_kickPositions) +
              ") and is not default.txt");
      continue;
    }
    std::string text;
    readText(folder / name, text);
    std::set<std::string> set;
    int line = 0;
    for (const std::string& l : linesOf(text)) {
      ++line;
      const std::vector<std::string> w = wordsOf(l);
      if (w.empty() || w[0][0] == '#') continue;
      auto it = kGestureParameters.find(w[0]);
      if (it == kGestureParameters.end()) {
        problem(shown + ":" + std::to_string(line) + ": no parameter " + named(w[0]));
        continue;
      }
      double v = 0;
      // The words include the parameter's name, hence + 1: gyro_min needs four words.
      bool ok = int(w.size()) == it->second + 1;
      for (size_t i = 1; ok && i < w.size(); ++i) ok = realNumber(w[i], v);
      if (!ok)
        problem(shown + ":" + std::to_string(line) + ": " + it->first + " takes " + std::to_string(it->second) +
                " numbers");
      // Looks at the values whether or not the line passed above, so a zero is reported even when
      // the count is wrong.
      if (it->first == "gyro_scale")
        for (size_t i = 1; i < w.size(); ++i)
          if (realNumber(w[i], v) && v == 0)
            problem(shown + ":" + std::to_string(line) + ": a gyro_scale of 0 divides by 0");
      // A badly written parameter still counts as set, so it is not reported a second time as
      // absent.
      set.insert(it->first);
    }
    for (const char* needed : {"torque_impulse_scale", "gyro_min", "gyro_max", "gyro_scale"})
      if (set.count(needed) == 0) problem(shown + ": sets no " + std::string(needed));
  }
}

// The file may be absent. When it is there it must hold at least one colour, and an empty line
// counts as a bad one.
void Checker::confetti() {
  std::string text;
  if (!readText(path("data/confetti_colors.txt"), text)) return;
  int line = 0, colours = 0;
  for (const std::string& l : linesOf(text)) {
    ++line;
    if (l.empty() || l.size() > 8 || l.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      problem("data/confetti_colors.txt:" + std::to_string(line) + ": not a colour RRGGBB");
    else
      ++colours;
  }
  if (colours == 0) problem("data/confetti_colors.txt: no colour");
}

// ---- sounds -------------------------------------------------------------------------------

void Checker::soundList() {
  // Every cue calls this and run() calls it once more, so the list is checked even when the
  // manifest names no cue. The work is done on the first call only.
  if (m_soundListRead) return;
  // Set before the file is read, so that a missing list is reported once and not again for each
  // cue.
  m_soundListRead = true;
  std::string text;
  if (!readText(path("sounds_list"), text)) return problem("sounds_list: missing");
  m_soundNames = linesOf(text);
  for (const std::string& name : m_soundNames) {
    // Reads the whole file to test its header. The size comes first because the later tests read
    // bytes up to 34. The format tag at byte 20 is 1 for PCM, and byte 34 holds the bits per
    // sample. "data" is searched for from byte 36 on, because other chunks may stand before it.
    std::string wav;
    if (!readText(path("sounds/" + name), wav)) {
      problem("sounds_list names " + named(name) + ", which sounds/ lacks");
      continue;
    }
    // 16-bit linear PCM: what the TV's media interface is given.
    const bool ok = wav.size() > 44 && wav.compare(0, 4, "RIFF") == 0 && wav.compare(8, 8, "WAVEfmt ") == 0 &&
                    uint8_t(wav[20]) == 1 && wav[21] == 0 && uint8_t(wav[34]) == 16 &&
                    wav.find("data", 36) != std::string::npos;
    if (!ok) problem("sounds/" + name + ": not a 16-bit PCM WAV file");
  }
}

void Checker::cue(const std::string& name) {
  // Fills m_soundNames, which the search below needs. That search tests only whether the files are
  // listed; whether they exist and have the right format is reported by soundList().
  soundList();
  const SoundLib::Que que = SoundLib::getQue(name.c_str());
  // A cue without files is taken as one the table does not know.
  if (que.files.empty()) return problem("manifest.txt: " + named(name) + " is no cue of the game's table");
  for (const std::string& file : que.files)
    if (std::find(m_soundNames.begin(), m_soundNames.end(), file) == m_soundNames.end())
      problem("sounds_list: cue " + named(name) + " plays " + named(file) + ", which is not listed");
}

// fieldRules() must stay before gestures(), which uses its count of kick positions. The problems
// come back in the order they were found, and the list is never cleared, so a Checker is good for
// one run.
std::vector<std::string> Checker::run() {
  manifest();
  fieldRules("data/field.qv");
  target("data/target.qv");
  configs();
  gestures();
  confetti();
  soundList();
  return m_problems;
}

}  // namespace

// Each call makes its own Checker, so scenes and tables held for one data folder are not carried
// over to the next.
std::vector<std::string> checkDataSet(const std::string& data, const std::string& manifest) {
  return Checker(data, manifest).run();
}

}  // namespace kolvirt
