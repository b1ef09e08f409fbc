/*
 * Turns a line-based text description of a 3D scene into the bytes of a scene file plus its list
 * of animation clips. readText splits lines into words and hands each statement to statement(),
 * which writes scene objects through one SceneWriter at once and files their numbers by name, so a
 * line can refer only to earlier names. Shapes, bones, poses, clips and keys are gathered in
 * memory until a mesh or skinmesh line uses them. The world line is only stored; write() finishes
 * it, adopting nodes nobody referred to and refusing leftovers. Errors leave as DescriptionError.
 */
#include "qv_SceneDescription.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "qv_SceneFormat.h"
#include "qv_SceneShapes.h"

namespace qvtool {

namespace {

namespace fmt = qv::sceneformat;

// The first text has depth 0, so an include line is refused once it stands in a text at depth 16.
// This ends a file that includes itself.
constexpr int kMaxIncludeDepth = 16;
// Keyframe interpolation and repeat codes, and the animated properties.
constexpr uint8_t kLinear = 176;
constexpr uint8_t kSlerp = 177;
constexpr uint8_t kConstant = 192;
constexpr uint32_t kOrientation = 268;
constexpr uint32_t kTranslation = 275;

// Empty parts are dropped: "a,,b" gives a and b, and empty text gives no parts at all. The list
// helpers rely on that to treat an absent argument as an empty list.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// Keeps the slash so that a file name can be appended directly: "scenes/a.txt" gives "scenes/",
// and a plain "a.txt" gives an empty string.
std::string folderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A line's words: quotes group blanks into a word and are dropped; '#'
// outside quotes ends the line. `equals` is the place of the first '='
// outside quotes (npos: a bare word).
struct Word {
  std::string text;
  // Counted in text, after the quotes are gone, so it can be used with substr: size="1, 2" is
  // stored as size=1, 2 with equals at 4.
  std::string::size_type equals = std::string::npos;
};

// The geometry is already placed and scaled. bone is the name the shape follows, empty for none,
// and is looked up again when a skinned mesh is written. used is set by writeGeometry and checked
// at the end by write().
struct Shape {
  Geometry geometry;
  std::string bone;
  bool used = false;
};

// parent is an index into m_bones, -1 for a root. A parent must be an earlier line, so it is
// smaller than the bone's own index and walking up the parents ends.
struct Bone {
  std::string name;
  int parent = -1;
  Vec3 at;
  Quat rotation;
};

// Holds only the bones the pose mentions, by name. For the others skinnedMesh falls back to the
// bone's own rotation and place.
struct Pose {
  std::map<std::string, Quat> rotations;
  std::map<std::string, Vec3> translations;
};

// time is absolute, the clip's start already added, because the keys of all clips share one time
// line. where is the line of the key, kept for the message about two keys at one time.
struct Key {
  int32_t time;
  std::string pose;
  std::string where;
};

// Swaps the side suffix: arm_l becomes arm_r and back, while spine stays as it is. The size test
// leaves a name that is nothing but the suffix alone.
std::string mirroredName(const std::string& name) {
  if (name.size() > 2 && name.compare(name.size() - 2, 2, "_l") == 0) return name.substr(0, name.size() - 1) + "r";
  if (name.size() > 2 && name.compare(name.size() - 2, 2, "_r") == 0) return name.substr(0, name.size() - 1) + "l";
  return name;
}

// Segments, rings and plane cells of one shape, at the most.
constexpr int kMostSegments = 1024;

// Holds the state of one description. readText must run first, with depth 0, and write() once
// after it. The argument helpers read through m_args, so they work only while a statement is being
// handled or inside write().
class Description {
 public:
  explicit Description(const TextReader& read) : m_read(read) {}

  void readText(const std::string& text, const std::string& path, int depth);
  SceneDescription write();

 private:
  void statement(const std::string& kind, const std::string& name, const std::map<std::string, std::string>& args);
  // m_where is the file and line being handled, so helpers deep in a statement can refuse without
  // passing a position along. Being noreturn, it lets callers use an iterator or value right after
  // the test.
  [[noreturn]] void refuse(const std::string& text) const { throw DescriptionError(m_where + ": " + text); }

  // The fallback is for an absent key only; a key written with nothing after the '=' gives an
  // empty string.
  std::string arg(const std::string& key, const std::string& fallback = "") const {
    auto it = m_args->find(key);
    return it != m_args->end() ? it->second : fallback;
  }
  bool has(const std::string& key) const { return m_args->count(key) != 0; }
  // Unlike arg, this takes an empty value as absent too and gives the fallback.
  float number(const std::string& key, float fallback) const {
    std::string v = arg(key);
    return v.empty() ? fallback : std::strtof(v.c_str(), nullptr);
  }
  std::vector<float> numbers(const std::string& key) const { return numbersOf(arg(key)); }
  // A number the file keeps as a whole number of type T: one the type
  // cannot hold is refused, not wrapped.
  template <typename T>
  T whole(float v) const {
    // Conversion cuts the fraction off, so the limits are one wider and exclusive: for uint8_t,
    // 255.9 passes as 255 and -0.5 as 0, while 256 is refused. Doubles are used because the limits
    // of 32-bit types are not exact in a float. The negated test also refuses NaN, for which both
    // comparisons are false.
    if (!(double(v) > double(std::numeric_limits<T>::min()) - 1.0 &&
          double(v) < double(std::numeric_limits<T>::max()) + 1.0)) {
      char text[48];
      std::snprintf(text, sizeof text, "%g", double(v));
      refuse(std::string(text) + " is out of range here");
    }
    return T(v);
  }
  static std::vector<float> numbersOf(const std::string& text) {
    std::vector<float> out;
    for (const std::string& v : split(text, ',')) out.push_back(std::strtof(v.c_str(), nullptr));
    return out;
  }
  // An absent key counts as zero numbers and is refused, so optional vectors are guarded with
  // has() first. Three values are read below, so count must not be less than 3.
  Vec3 vec3(const std::string& key, size_t count = 3) const {
    std::vector<float> v = numbers(key);
    if (v.size() != count) refuse(key + "= needs " + std::to_string(count) + " numbers");
    return Vec3{v[0], v[1], v[2]};
  }
  // Gives 0 for an absent key, meaning no object. A lookup also marks the target as used, which
  // keeps write() from adopting it as a child of the world or reporting it as unused.
  uint32_t ref(const std::string& key) {
    std::string target = arg(key);
    if (target.empty()) return 0;
    auto it = m_numbers.find(target);
    if (it == m_numbers.end()) refuse("'" + target + "' is not an earlier object");
    m_referenced.insert(it->second);
    return it->second;
  }
  // Keeps the order and any repeats of the list. Each entry is marked as used, as in ref().
  std::vector<uint32_t> refs(const std::string& key) {
    std::vector<uint32_t> out;
    for (const std::string& name : split(arg(key), ',')) {
      auto it = m_numbers.find(name);
      if (it == m_numbers.end()) refuse("'" + name + "' is not an earlier object");
      m_referenced.insert(it->second);
      out.push_back(it->second);
    }
    return out;
  }

  Quat rotation(const std::string& text) const;
  NodeProperties nodeProperties(bool keepBytesOfOldCamera = false);
  void shape(const std::string& name);
  // Writes the arrays, vertex buffer and index buffers of the shapes of
  // `parts`; `boneIndex` numbers a shape's bone (skinned meshes only).
  void writeGeometry(const std::string& parts, const std::map<std::string, int>* boneIndex, uint32_t& vertexBuffer,
                     std::vector<uint32_t>& indexBuffers);
  void bone(const std::string& name);
  void pose(const std::string& name);
  void key(const std::string& clip);
  uint32_t skinnedMesh(const std::string& name);
  void checkName(const std::string& name);

  TextReader m_read;
  FileOptions m_options;
  // The body version for the next object. The file line sets it for good, and objectversion= on an
  // object line only until that statement ends.
  uint16_t m_version = 1;
  // The up direction for lookat= on lines that give no up= of their own.
  Vec3 m_up{0.0, 1.0, 0.0};
  SceneWriter m_writer;
  // Filled after an object is written, so an object cannot name itself. Shapes, bones, poses and
  // clips are not in here, as they have no object number of their own to refer to.
  std::map<std::string, uint32_t> m_numbers;
  std::set<uint32_t> m_referenced;
  // Numbers of the nodes made by statements. The groups written for bones are left out, so write()
  // does not hang them under the world.
  std::set<uint32_t> m_nodes;
  // Number of xref lines so far. While it equals the writer's object count, nothing but external
  // references has been written.
  size_t m_xrefs = 0;
  std::map<std::string, Shape> m_shapes;
  std::vector<Bone> m_bones;
  std::map<std::string, int> m_boneIndex;
  std::map<std::string, Pose> m_poses;
  std::vector<AnimationClip> m_clips;
  // Kept in line order across all clips; skinnedMesh sorts a copy.
  std::vector<Key> m_keys;
  // Indices into m_bones. Once it holds anything, further bone and key lines are refused.
  std::set<int> m_bonesWritten;
  // The world is written last, with every unreferenced node as a child.
  std::map<std::string, std::string> m_worldArgs;
  // Doubles as the sign that the world line has been read: when it is not empty, statement()
  // refuses whatever follows, apart from a file line.
  std::string m_worldName;
  std::string m_worldWhere;
  // Borrowed, not owned: it points at the map of the statement being handled, and at m_worldArgs
  // in write().
  const std::map<std::string, std::string>* m_args = nullptr;
  std::string m_where;
};

// Cuts each line into words, then into a name and key=value pairs, and runs the statement before
// reading the next line. Included text runs in place on the same object, so its names and settings
// stay visible to the lines after the include.
void Description::readText(const std::string& text, const std::string& path, int depth) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    m_where = path + ":" + std::to_string(number);
    // std::getline leaves the carriage return of a CRLF line in place, where it would become part
    // of the last value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<Word> words;
    Word word;
    bool quoted = false, inWord = false;
    for (char c : line) {
      if (c == '"') {
        quoted = !quoted;
        // A quote starts a word even with nothing inside it, so "" counts as an empty word and is
        // not skipped.
        inWord = true;
        continue;
      }
      if (!quoted && c == '#') break;
      if (!quoted && (c == ' ' || c == '\t')) {
        if (inWord) words.push_back(word);
        word = Word();
        inWord = false;
        continue;
      }
      // Only the first '=' outside quotes divides the word, so a=b=c is key a with the value b=c,
      // and a fully quoted "a=b" is a name. The offset is taken before the character is added.
      if (!quoted && c == '=' && word.equals == std::string::npos) word.equals = word.text.size();
      word.text += c;
      inWord = true;
    }
    // Tested line by line, so a quoted value cannot run over a line end.
    if (quoted) refuse("a quote is not closed");
    // The last word has no blank after it to push it.
    if (inWord) words.push_back(word);
    if (words.empty()) continue;
    std::map<std::string, std::string> args;
    std::string name;
    bool named = false;
    // Word 0 is the statement's kind. Bare words and pairs may be mixed in any order, with one
    // bare word at most; for a repeated key the last value stays.
    for (size_t i = 1; i < words.size(); ++i) {
      const Word& w = words[i];
      if (w.equals == std::string::npos) {
        if (named) refuse("two names");
        name = w.text;
        named = true;
      } else {
        args[w.text.substr(0, w.equals)] = w.text.substr(w.equals + 1);
      }
    }
    if (words[0].text == "include") {
      if (name.empty()) refuse("an include needs a file");
      if (depth >= kMaxIncludeDepth) refuse("includes nest too deep");
      // A relative path starts from the folder of the including file: parts/leg.txt named in
      // scenes/a.txt is read as scenes/parts/leg.txt.
      const std::string included = name[0] == '/' ? name : folderOf(path) + name;
      std::string content;
      if (!m_read(included, content)) refuse("cannot read " + included);
      readText(content, included, depth + 1);
      continue;
    }
    statement(words[0].text, name, args);
  }
}

Quat Description::rotation(const std::string& text) const {
  std::vector<float> r = numbersOf(text);
  if (r.size() != 4) refuse("a rotation is DEGREES,AX,AY,AZ");
  // Such an axis has no direction to turn about, so the line is refused even when the angle is 0.
  if (r[1] == 0.0f && r[2] == 0.0f && r[3] == 0.0f) refuse("a rotation's axis is zero");
  return quatFromAngleAxis(r[0], Vec3{r[1], r[2], r[3]});
}

// Builds what the node kinds have in common from the current arguments: place, turn, scale,
// visibility, picking, alpha, scope and tracks. at= is read first because lookat= needs the node's
// position. The tracks are looked up with refs(), so calling this also marks them as used.
NodeProperties Description::nodeProperties(bool keepBytesOfOldCamera) {
  NodeProperties p;
  Placement placement;
  bool placed = false;
  if (has("at")) {
    // A short or long list would place the node silently elsewhere.
    placement.translation = vec3("at");
    p.translation[0] = placement.translation.x;
    p.translation[1] = placement.translation.y;
    p.translation[2] = placement.translation.z;
    placed = true;
  }
  if (has("rotate") && has("lookat")) refuse("rotate= and lookat= together");
  Quat q;
  bool turned = false;
  if (has("rotate")) {
    q = rotation(arg("rotate"));
    turned = true;
  }
  if (has("lookat")) {
    const Vec3 target = vec3("lookat");
    // up= on the line wins over the file line's direction.
    const Vec3 up = has("up") ? vec3("up") : m_up;
    // The direction runs from the node to the target: at=0,0,5 with lookat=0,0,0 looks along
    // 0,0,-5. Without at= the node stands at the origin.
    if (!quatLookingAlong(target - placement.translation, up, q)) refuse("lookat= looks along up= or at itself");
    turned = true;
  }
  // rotate= and lookat= both pass through a quaternion, so the angle and axis are derived in one
  // place for either form.
  if (turned) {
    double degrees;
    Vec3 axis;
    angleAxisFromQuat(q, degrees, axis);
    p.orientation[0] = float(degrees);
    p.orientation[1] = float(axis.x);
    p.orientation[2] = float(axis.y);
    p.orientation[3] = float(axis.z);
    placed = true;
  }
  if (has("scale")) {
    std::vector<float> s = numbers("scale");
    // One number scales evenly: scale=2 becomes 2,2,2. Two numbers are refused.
    if (s.size() == 1) s.assign(3, s[0]);
    if (s.size() != 3) refuse("scale= is one number or three");
    for (int i = 0; i < 3; ++i) p.scale[i] = s[size_t(i)];
    placed = true;
  }
  // A camera always writes its components (at the origin without at=);
  // other nodes write them only when placed.
  p.hasComponents = placed || keepBytesOfOldCamera;
  // Only the exact text 1 switches this on; any other value, such as true, means off. The other
  // on/off arguments are compared in the same way.
  p.renderingEnabled = arg("visible", "1") == "1";
  p.pickingEnabled = arg("pickable", "1") == "1";
  p.alpha = whole<uint8_t>(number("alpha", 255));
  p.scope = whole<int32_t>(number("scope", -1));
  p.tracks = refs("tracks");
  return p;
}

// Objects, shapes and bones share one set of names. Poses and clips are checked apart in their own
// statements, so a pose may have the name of a bone.
void Description::checkName(const std::string& name) {
  if (name.empty()) refuse("a statement needs a name");
  if (m_numbers.count(name) != 0 || m_shapes.count(name) != 0 || m_boneIndex.count(name) != 0)
    refuse("'" + name + "' is named twice");
}

// Builds the geometry about the origin, then moves it into place and stores it under its name.
// Nothing is written here: the same shape can serve several meshes, and write() refuses one that
// none of them used.
void Description::shape(const std::string& name) {
  checkName(name);
  if (m_version != fmt::kExtendedObjectVersion) refuse("shapes need objectversion=2");
  const std::string kind = arg("kind");
  const int segments = whole<int>(number("segments", 16));
  const int rings = whole<int>(number("rings", 8));
  // The upper bounds keep a slip of the pen from asking for gigabytes.
  if (segments < 3 || rings < 2 || segments > kMostSegments || rings > kMostSegments)
    refuse("segments= is 3 to " + std::to_string(kMostSegments) + " and rings= 2 to " + std::to_string(kMostSegments));
  Placement placement;
  // Stays negative unless from= and to= are given; cylinder and capsule test it to choose between
  // the measured distance and height= or length=.
  double axisLength = -1.0;
  if (has("from") || has("to")) {
    if (kind != "cylinder" && kind != "capsule") refuse("from= and to= place cylinders and capsules");
    if (has("at") || has("rotate")) refuse("from= and to= with at= or rotate=");
    const Vec3 from = vec3("from"), to = vec3("to");
    axisLength = length(to - from);
    if (axisLength <= 0.0) refuse("from= and to= are the same point");
    // The shape is centred at the midpoint and turned from the z axis onto the line: from=0,0,0
    // to=0,0,4 gives a centre of 0,0,2 and an axis length of 4.
    placement.translation = (from + to) * 0.5;
    placement.rotation = quatFromZTo(to - from);
  } else {
    if (has("at")) placement.translation = vec3("at");
    if (has("rotate")) placement.rotation = rotation(arg("rotate"));
  }
  if (has("scale")) {
    std::vector<float> s = numbers("scale");
    if (s.size() == 1) s.assign(3, s[0]);
    // A zero would flatten the shape, while negative factors pass. scale= may be combined with
    // from= and to=.
    if (s.size() != 3 || s[0] == 0.0f || s[1] == 0.0f || s[2] == 0.0f) refuse("scale= is one or three numbers, not 0");
    placement.scale = Vec3{s[0], s[1], s[2]};
  }
  const float radius = number("radius", 0.0f);
  Shape s;
  if (kind == "plane") {
    std::vector<float> size = numbers("size");
    std::vector<float> cells = has("cells") ? numbers("cells") : std::vector<float>{1.0f, 1.0f};
    // Written as a negated >= so that NaN is refused as well. Fractions are cut off later by
    // whole(), so cells=2.7,1 makes 2 by 1.
    if (size.size() != 2 || cells.size() != 2 || !(cells[0] >= 1 && cells[1] >= 1) || cells[0] > kMostSegments ||
        cells[1] > kMostSegments)
      refuse("a plane needs size=W,H and cells=A,B (1 to " + std::to_string(kMostSegments) + ")");
    s.geometry = makePlane(size[0], size[1], whole<int>(cells[0]), whole<int>(cells[1]));
  } else if (kind == "box") {
    const Vec3 size = vec3("size");
    s.geometry = makeBox(size.x, size.y, size.z);
  } else if (kind == "ring") {
    const float width = number("width", 0.0f);
    std::vector<float> angles = has("angles") ? numbers("angles") : std::vector<float>{0.0f, 360.0f};
    // A width equal to the radius is allowed and gives an inner radius of 0. Equal angles would
    // leave no arc.
    if (radius <= 0.0f || width <= 0.0f || width > radius || angles.size() != 2 || angles[0] == angles[1])
      refuse("a ring needs radius=, width= (at most the radius) and angles=FROM,TO");
    s.geometry = makeRing(radius - width, radius, angles[0], angles[1], segments);
  } else if (kind == "cylinder" || kind == "capsule" || kind == "sphere" || kind == "disc") {
    if (radius <= 0.0f) refuse("a " + kind + " needs radius=");
    if (kind == "cylinder") {
      const double height = axisLength >= 0.0 ? axisLength : number("height", 0.0f);
      if (height <= 0.0) refuse("a cylinder needs height= or from= and to=");
      s.geometry = makeCylinder(radius, height, segments, arg("caps", "1") == "1");
    } else if (kind == "capsule") {
      // from= and to= mark the centres of the round ends, so each end adds a radius: a distance of
      // 4 with radius 0.5 makes a total of 5. length= is already that total. The variable hides
      // the member template whole() within this branch.
      const double whole = axisLength >= 0.0 ? axisLength + 2.0 * radius : number("length", 0.0f);
      if (whole < 2.0 * radius) refuse("a capsule's length= is at least its diameter");
      s.geometry = makeCapsule(radius, whole, segments, rings);
    } else if (kind == "sphere") {
      s.geometry = makeSphere(radius, segments, rings);
    } else {
      s.geometry = makeDisc(radius, segments);
    }
  } else {
    refuse("unknown shape kind '" + kind + "'");
  }
  // Done once for all kinds, after the geometry is built, so the kinds above need only their own
  // measures.
  place(s.geometry, placement);
  if (has("uv")) {
    std::vector<float> uv = numbers("uv");
    if (uv.size() != 2) refuse("uv= is SU,SV");
    scaleTexCoords(s.geometry, uv[0], uv[1]);
  }
  s.bone = arg("bone");
  // Only the name is kept, but it must exist already, so a misspelt bone is reported at the
  // shape's line and not at the mesh that uses it.
  if (!s.bone.empty() && m_boneIndex.count(s.bone) == 0) refuse("'" + s.bone + "' is not an earlier bone");
  m_shapes[name] = s;
}

// In parts=, '+' joins shapes into one submesh and ',' starts the next: body+head,glass gives two
// index buffers over one shared vertex buffer. With boneIndex null the mesh is rigid and gets no
// bone attributes. The two results come back through the reference arguments.
void Description::writeGeometry(const std::string& parts, const std::map<std::string, int>* boneIndex,
                                uint32_t& vertexBuffer, std::vector<uint32_t>& indexBuffers) {
  if (m_version != fmt::kExtendedObjectVersion) refuse("meshes of shapes need objectversion=2");
  Geometry all;
  std::vector<std::vector<uint32_t>> submeshes;
  std::vector<int32_t> bones;
  for (const std::string& submesh : split(parts, ',')) {
    Geometry merged;
    for (const std::string& part : split(submesh, '+')) {
      auto it = m_shapes.find(part);
      if (it == m_shapes.end()) refuse("'" + part + "' is not an earlier shape");
      it->second.used = true;
      // A copy, because the bone numbers filled in below belong to this mesh; the stored shape
      // stays as it was for other meshes.
      Geometry g = it->second.geometry;
      if (boneIndex != nullptr) {
        // A shape without bone= looks up an empty name, which no bone can have, and is refused
        // here.
        auto b = boneIndex->find(it->second.bone);
        if (b == boneIndex->end()) refuse("shape '" + part + "' follows no bone of the skeleton");
        // The whole shape follows a single bone, which is why the weights written below are a
        // constant 1.
        std::fill(g.bones.begin(), g.bones.end(), b->second);
      }
      merged.append(g);
    }
    // Taken before the submesh is appended: if the earlier submeshes hold 24 vertices, index 0 of
    // this one becomes 24.
    const uint32_t base = uint32_t(all.vertexCount());
    submeshes.emplace_back();
    for (uint32_t index : merged.triangles) submeshes.back().push_back(base + index);
    // The indices are kept per submesh in submeshes, so only the vertex data goes on into the
    // common geometry.
    merged.triangles.clear();
    all.append(merged);
  }
  if (submeshes.empty()) refuse("parts= names no shape");
  // Checked on the sum of the submeshes and before any array goes to the writer.
  if (all.vertexCount() > 65535) refuse("more than 65535 vertices in one mesh");
  SceneWriter::VertexArray positions, normals, texCoords;
  positions.componentSize = normals.componentSize = texCoords.componentSize = 4;
  positions.values = all.positions;
  normals.values = all.normals;
  texCoords.componentCount = 2;
  texCoords.values = all.texCoords;
  SceneWriter::VertexBuffer buffer;
  // The arrays are written before the buffer, which refers to them by number.
  buffer.positions = m_writer.vertexArray(m_version, positions);
  buffer.normals = m_writer.vertexArray(m_version, normals);
  buffer.texCoords = m_writer.vertexArray(m_version, texCoords);
  if (boneIndex != nullptr) {
    // One index and one weight per vertex, in the order of the positions. The index takes a single
    // byte, which the limit of 127 bones in skinnedMesh allows.
    SceneWriter::VertexArray indices, weights;
    indices.componentSize = 1;
    indices.componentCount = 1;
    weights.componentSize = 4;
    weights.componentCount = 1;
    for (int32_t b : all.bones) {
      indices.values.push_back(float(b));
      weights.values.push_back(1.0f);
    }
    buffer.attributes.emplace_back("bone_indices", m_writer.vertexArray(m_version, indices));
    buffer.attributes.emplace_back("bone_weights", m_writer.vertexArray(m_version, weights));
  }
  vertexBuffer = m_writer.vertexBuffer(m_version, buffer);
  indexBuffers.clear();
  // One index buffer per submesh, in the order of parts=.
  for (const std::vector<uint32_t>& triangles : submeshes) indexBuffers.push_back(m_writer.indexBuffer(triangles));
}

void Description::bone(const std::string& name) {
  checkName(name);
  // The first skinned mesh closes the list of bones, since it writes its skeleton as it stands at
  // that moment.
  if (!m_bonesWritten.empty()) refuse("bones after the skinned mesh that writes them");
  Bone b;
  b.name = name;
  if (has("parent")) {
    auto it = m_boneIndex.find(arg("parent"));
    if (it == m_boneIndex.end()) refuse("'" + arg("parent") + "' is not an earlier bone");
    b.parent = it->second;
  }
  if (has("at")) b.at = vec3("at");
  if (has("rotate")) b.rotation = rotation(arg("rotate"));
  // The size before push_back is the index the new bone will get, so these two lines must stay in
  // this order.
  m_boneIndex[name] = int(m_bones.size());
  m_bones.push_back(b);
}

// Layers three sources, each overriding the one before: base=, then mirror=, then the line's own
// rot. and at. values. Their order on the line does not matter. What a base pose holds is copied,
// so poses can build on one another.
void Description::pose(const std::string& name) {
  if (name.empty()) refuse("a pose needs a name");
  if (m_poses.count(name) != 0) refuse("pose '" + name + "' is named twice");
  Pose p;
  for (const char* from : {"base", "mirror"}) {
    if (!has(from)) continue;
    auto it = m_poses.find(arg(from));
    if (it == m_poses.end()) refuse("'" + arg(from) + "' is not an earlier pose");
    if (std::string(from) == "base") {
      for (const auto& [bone, q] : it->second.rotations) p.rotations[bone] = q;
      for (const auto& [bone, v] : it->second.translations) p.translations[bone] = v;
    } else {
      for (const auto& [bone, q] : it->second.rotations) p.rotations[mirroredName(bone)] = mirroredX(q);
      // Mirrors across the x = 0 plane and swaps sides: arm_l at 2,1,0 becomes arm_r at -2,1,0.
      for (const auto& [bone, v] : it->second.translations) p.translations[mirroredName(bone)] = Vec3{-v.x, v.y, v.z};
    }
  }
  for (const auto& [key, value] : *m_args) {
    // The bone's name is part of the key: rot.arm_l=90,0,0,1 turns arm_l. Any other key but base
    // and mirror is refused.
    const bool rot = key.compare(0, 4, "rot.") == 0, at = key.compare(0, 3, "at.") == 0;
    if (!rot && !at) {
      if (key != "base" && key != "mirror") refuse("a pose takes rot.BONE=, at.BONE=, base= and mirror=");
      continue;
    }
    const std::string bone = key.substr(rot ? 4 : 3);
    if (m_boneIndex.count(bone) == 0) refuse("'" + bone + "' is not an earlier bone");
    if (rot) {
      p.rotations[bone] = rotation(value);
    } else {
      std::vector<float> v = numbersOf(value);
      if (v.size() != 3) refuse(key + "= needs 3 numbers");
      p.translations[bone] = Vec3{v[0], v[1], v[2]};
    }
  }
  m_poses[name] = p;
}

// Places a pose on the common time line. time= counts from the start of the clip and must lie
// within its length, both ends included.
void Description::key(const std::string& clip) {
  if (!m_bonesWritten.empty()) refuse("keys after the skinned mesh that writes them");
  auto it = std::find_if(m_clips.begin(), m_clips.end(), [&](const AnimationClip& c) { return c.name == clip; });
  if (it == m_clips.end()) refuse("'" + clip + "' is not an earlier clip");
  if (m_poses.count(arg("pose")) == 0) refuse("'" + arg("pose") + "' is not an earlier pose");
  // A clip's length may be negative, and only its size counts here: with start=100 and length=-40,
  // time=end falls on 100 + 40 = 140.
  const int32_t span = it->length < 0 ? -it->length : it->length;
  const std::string t = arg("time");
  if (t.empty()) refuse("a key needs time=");
  const int32_t offset = t == "end" ? span : int32_t(std::strtol(t.c_str(), nullptr, 10));
  if (offset < 0 || offset > span) refuse("time=" + t + " lies outside clip '" + clip + "'");
  m_keys.push_back(Key{it->start + offset, arg("pose"), m_where});
}

// Writes a whole skeleton and the mesh that hangs on it. It collects the bones under the given
// root, sorts the keys, writes the bone groups with their tracks, then the geometry, and last the
// mesh that refers to them. After it no bone or key line is accepted.
uint32_t Description::skinnedMesh(const std::string& name) {
  if (m_version != fmt::kExtendedObjectVersion) refuse("skinned meshes need objectversion=2");
  auto root = m_boneIndex.find(arg("skeleton"));
  if (root == m_boneIndex.end()) refuse("skeleton= names no earlier bone");
  if (m_bones[size_t(root->second)].parent >= 0) refuse("skeleton= names a bone with a parent");
  // The skeleton's bones, in the order of their lines.
  std::vector<int> bones;
  std::map<std::string, int> boneIndex;
  // Each bone is walked up to its topmost parent, and only those that end at the chosen root
  // belong to this mesh. Other skeletons in the description are passed over.
  for (size_t i = 0; i < m_bones.size(); ++i) {
    int top = int(i);
    while (m_bones[size_t(top)].parent >= 0) top = m_bones[size_t(top)].parent;
    if (top != root->second) continue;
    if (m_bonesWritten.count(int(i)) != 0) refuse("bone '" + m_bones[i].name + "' is in two skinned meshes");
    // The number within this mesh, not the index in m_bones: if bones 3 and 5 belong to the
    // skeleton, they become 0 and 1. Vertices store this number, so it must agree with the order
    // of boneNumbers below.
    boneIndex[m_bones[i].name] = int(bones.size());
    bones.push_back(int(i));
  }
  if (bones.size() > 127) refuse("more than 127 bones");
  // The keys of every clip are used, whichever skeleton they were meant for. The stable sort keeps
  // line order among equal times, so the message below names the earlier line first.
  std::vector<Key> keys = m_keys;
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
  // After sorting, equal times are neighbours. Clips that touch can collide: a key at the end of a
  // clip covering 0 to 40 and one at time=0 of a clip starting at 40 both fall on 40.
  for (size_t k = 1; k < keys.size(); ++k)
    if (keys[k].time == keys[k - 1].time)
      refuse("two keys at animation time " + std::to_string(keys[k].time) + " (" + keys[k - 1].where + ", " +
             keys[k].where + ")");
  uint32_t controller = 0;
  // One controller is shared by all the tracks of this mesh, and none is written when there are no
  // keys.
  if (!keys.empty()) controller = m_writer.animationController(m_version, SceneWriter::AnimationController());
  // Children before their parents: a group refers to its children.
  std::map<int, uint32_t> written;
  // Recursive, hence a named std::function that can call itself. Each call writes the bone's
  // children, then its key sequences and tracks, then its own group, so that each number exists
  // before something refers to it.
  std::function<uint32_t(int)> writeBone = [&](int b) -> uint32_t {
    std::vector<uint32_t> children;
    for (int c : bones)
      if (m_bones[size_t(c)].parent == b) children.push_back(writeBone(c));
    const Bone& bone = m_bones[size_t(b)];
    NodeProperties p;
    p.hasComponents = true;
    p.translation[0] = float(bone.at.x);
    p.translation[1] = float(bone.at.y);
    p.translation[2] = float(bone.at.z);
    double degrees;
    Vec3 axis;
    angleAxisFromQuat(bone.rotation, degrees, axis);
    p.orientation[0] = float(degrees);
    p.orientation[1] = float(axis.x);
    p.orientation[2] = float(axis.y);
    p.orientation[3] = float(axis.z);
    if (!keys.empty()) {
      SceneWriter::KeyframeSequence rotations, translations;
      rotations.interpolation = kSlerp;
      rotations.components = 4;
      translations.interpolation = kLinear;
      translations.components = 3;
      rotations.repeatMode = translations.repeatMode = kConstant;
      // One past the last key, so that key still lies inside the sequence: a last key at 140 gives
      // a duration of 141.
      rotations.duration = translations.duration = keys.back().time + 1;
      bool moves = false;
      // The first key is compared with the bone's resting rotation.
      Quat previous = bone.rotation;
      for (const Key& key : keys) {
        const Pose& pose = m_poses[key.pose];
        auto r = pose.rotations.find(bone.name);
        // A pose that does not mention the bone returns it to rest at this key; it does not hold
        // the value of the key before.
        Quat q = r != pose.rotations.end() ? r->second : bone.rotation;
        // The shorter way round from the previous key.
        if (q.x * previous.x + q.y * previous.y + q.z * previous.z + q.w * previous.w < 0.0)
          q = Quat{-q.x, -q.y, -q.z, -q.w};
        // Takes q after a possible change of sign, which leaves the rotation the same. Each key is
        // thus compared with the values really written for the one before.
        previous = q;
        rotations.keyframes.push_back({key.time, {float(q.x), float(q.y), float(q.z), float(q.w)}});
        auto t = pose.translations.find(bone.name);
        // Set once any key's pose moves this bone. Otherwise the translation track is not written
        // and the group's own translation stands.
        moves = moves || t != pose.translations.end();
        const Vec3 v = t != pose.translations.end() ? t->second : bone.at;
        translations.keyframes.push_back({key.time, {float(v.x), float(v.y), float(v.z)}});
      }
      const uint32_t sequence = m_writer.keyframeSequence(m_version, rotations);
      p.tracks.push_back(m_writer.animationTrack(m_version, sequence, controller, kOrientation));
      if (moves) {
        const uint32_t moving = m_writer.keyframeSequence(m_version, translations);
        p.tracks.push_back(m_writer.animationTrack(m_version, moving, controller, kTranslation));
      }
    }
    const uint32_t number = m_writer.group(m_version, children, idOfName(bone.name), {}, p);
    written[b] = number;
    m_bonesWritten.insert(b);
    return number;
  };
  const uint32_t skeleton = writeBone(root->second);
  uint32_t vertexBuffer = 0;
  std::vector<uint32_t> indexBuffers;
  writeGeometry(arg("parts"), &boneIndex, vertexBuffer, indexBuffers);
  std::vector<uint32_t> boneNumbers;
  // Runs through bones in the order used to fill boneIndex, so entry n here is the bone that
  // vertices call n.
  for (int b : bones) boneNumbers.push_back(written[b]);
  return m_writer.skinnedMesh(vertexBuffer, indexBuffers, refs("appearance"), skeleton, boneNumbers, idOfName(name),
                              nodeProperties());
}

// Runs one statement with its arguments. The file line only sets options; shape, bone, pose, key
// and clip are stored and return early; the remaining kinds write an object, whose number is filed
// under the name at the end. The world line is stored for write().
void Description::statement(const std::string& kind, const std::string& name,
                            const std::map<std::string, std::string>& args) {
  m_args = &args;
  if (kind == "file") {
    m_options.fileVersion = whole<int32_t>(number("version", 3));
    m_options.qv3dIdentifier = arg("identifier") == "qv3d";
    m_options.compress = arg("compress") == "1";
    m_version = whole<uint16_t>(number("objectversion", 1));
    // A version-1 file holds version-1 bodies only, so it overrides objectversion= on the same
    // line.
    if (m_options.fileVersion == 1) m_version = 1;
    if (has("up")) m_up = vec3("up");
    return;
  }
  if (!m_worldName.empty()) refuse("the world must be the last object");
  // objectversion= on an object line writes that one object in another
  // body version than the file line's.
  struct VersionScope {
    uint16_t& version;
    uint16_t saved;
    // The destructor restores the version on each way out, early returns and exceptions included.
    ~VersionScope() { version = saved; }
  } scope{m_version, m_version};
  if (has("objectversion")) {
    m_version = whole<uint16_t>(number("objectversion", 1));
    if (m_version != 1 && m_version != fmt::kExtendedObjectVersion) refuse("objectversion= is 1 or 2");
    if (m_options.fileVersion == 1 && m_version != 1) refuse("a version-1 file holds version-1 bodies only");
  }
  if (kind == "shape") return shape(name);
  if (kind == "bone") return bone(name);
  if (kind == "pose") return pose(name);
  if (kind == "key") return key(name);
  if (kind == "clip") {
    if (name.empty()) refuse("a clip needs a name");
    for (const AnimationClip& c : m_clips)
      if (c.name == name) refuse("clip '" + name + "' is named twice");
    AnimationClip c;
    c.name = name;
    c.start = int32_t(std::strtol(arg("start", "0").c_str(), nullptr, 10));
    // May be negative, unlike the start; key() works with its absolute value.
    c.length = int32_t(std::strtol(arg("length", "0").c_str(), nullptr, 10));
    c.loop = arg("loop", "0") == "1";
    if (c.start < 0) refuse("a clip starts at 0 or later");
    m_clips.push_back(c);
    return;
  }
  checkName(name);
  // The id comes from id= when given and otherwise from the object's name.
  const int32_t id = idOfName(arg("id", name));
  // Hides the member function number() for the rest of this method, hence this->number(...) below.
  uint32_t number = 0;
  bool isNode = false;
  if (kind == "array") {
    SceneWriter::VertexArray a;
    a.componentSize = whole<int32_t>(this->number("size", 2));
    a.componentCount = whole<int32_t>(this->number("components", 3));
    a.values = numbers("values");
    if (a.componentCount < 1) refuse("components= is at least 1");
    // The values must fill whole vertices: 7 values with 3 components are refused.
    if (a.values.empty() || a.values.size() % size_t(a.componentCount) != 0) refuse("bad vertex values");
    number = m_writer.vertexArray(m_version, a, id);
  } else if (kind == "buffer") {
    SceneWriter::VertexBuffer b;
    b.positions = ref("positions");
    b.normals = ref("normals");
    b.colors = ref("colors");
    b.positionScale = this->number("scale", 1.0f);
    std::vector<float> bias = numbers("bias");
    // Short lists change only the leading entries and extra numbers are ignored; the colour lists
    // below work the same way.
    for (size_t i = 0; i < bias.size() && i < 3; ++i) b.positionBias[i] = bias[i];
    std::vector<float> color = numbers("color");
    for (size_t i = 0; i < color.size() && i < 4; ++i) b.defaultColor[i] = whole<uint8_t>(color[i]);
    b.immutable = arg("immutable") == "1";
    b.texCoords = ref("texcoords");
    // Entries look like bone_weights:w1, an attribute name and an earlier array. ref() takes an
    // argument's key, not a bare name, so the lookup and the marking as used are done here.
    for (const std::string& entry : split(arg("attributes"), ',')) {
      const std::string::size_type colon = entry.find(':');
      if (colon == std::string::npos) refuse("attributes= is NAME:ARRAY,...");
      auto it = m_numbers.find(entry.substr(colon + 1));
      if (it == m_numbers.end()) refuse("'" + entry.substr(colon + 1) + "' is not an earlier object");
      m_referenced.insert(it->second);
      b.attributes.emplace_back(entry.substr(0, colon), it->second);
    }
    if (!b.attributes.empty() && m_version != fmt::kExtendedObjectVersion)
      refuse("named attributes need objectversion=2");
    number = m_writer.vertexBuffer(m_version, b, id);
  } else if (kind == "indices" || kind == "strips") {
    std::vector<uint32_t> indices;
    for (float v : numbers("values")) indices.push_back(whole<uint32_t>(v));
    if (kind == "indices") {
      number = m_writer.indexBuffer(indices, id);
    } else {
      std::vector<uint32_t> lengths;
      for (float v : numbers("lengths")) lengths.push_back(whole<uint32_t>(v));
      number = m_writer.triangleStrips(m_version, indices, lengths, id);
    }
  } else if (kind == "compositing") {
    SceneWriter::CompositingMode c;
    c.blending = whole<uint8_t>(this->number("blending", 68));
    c.depthTest = arg("depthtest", "1") == "1";
    c.depthWrite = arg("depthwrite", "1") == "1";
    c.alphaThreshold = whole<uint8_t>(this->number("threshold", 0));
    if (has("offset")) {
      std::vector<float> offset = numbers("offset");
      if (offset.size() != 2) refuse("offset= is FACTOR,UNITS");
      c.depthOffsetFactor = offset[0];
      c.depthOffsetUnits = offset[1];
    }
    number = m_writer.compositingMode(m_version, c, id);
  } else if (kind == "polygon") {
    number = m_writer.polygonMode(m_version, whole<uint8_t>(this->number("culling", 160)),
                                  whole<uint8_t>(this->number("shading", 165)),
                                  whole<uint8_t>(this->number("winding", 168)), id);
  } else if (kind == "material") {
    SceneWriter::Material m;
    std::vector<float> d = numbers("diffuse");
    for (size_t i = 0; i < d.size() && i < 4; ++i) m.diffuse[i] = whole<uint8_t>(d[i]);
    // Pairs each argument with the array in m that it fills, so that one loop serves the three
    // colours. An absent colour keeps its default.
    const std::pair<const char*, uint8_t*> colours[3] = {
        {"ambient", m.ambient}, {"emissive", m.emissive}, {"specular", m.specular}};
    for (const auto& [key, target] : colours) {
      std::vector<float> c = numbers(key);
      for (size_t i = 0; i < c.size() && i < 3; ++i) target[i] = whole<uint8_t>(c[i]);
    }
    m.shininess = this->number("shininess", 0.0f);
    m.vertexColorTracking = arg("tracking") == "1";
    number = m_writer.material(m_version, m, id);
  } else if (kind == "fog") {
    std::vector<float> c = numbers("color");
    uint8_t rgb[3] = {0, 0, 0};
    for (size_t i = 0; i < c.size() && i < 3; ++i) rgb[i] = whole<uint8_t>(c[i]);
    number = m_writer.fog(m_version, rgb, this->number("near", 0.0f), this->number("far", 1.0f), id);
  } else if (kind == "appearance") {
    SceneWriter::Appearance a;
    a.layer = whole<uint8_t>(this->number("layer", 0));
    a.compositingMode = ref("compositing");
    a.polygonMode = ref("polygon");
    a.fog = ref("fog");
    a.material = ref("material");
    a.textures = refs("textures");
    number = m_writer.appearance(m_version, a, id);
  } else if (kind == "image") {
    SceneWriter::Image image;
    image.format = whole<uint32_t>(this->number("format", 99));
    image.isMutable = arg("mutable") == "1";
    image.width = whole<uint32_t>(this->number("width", 1));
    image.height = whole<uint32_t>(this->number("height", 1));
    for (float v : numbers("pixels")) image.pixels.push_back(whole<uint8_t>(v));
    for (float v : numbers("palette")) image.palette.push_back(whole<uint8_t>(v));
    number = m_writer.image2D(m_version, image, id);
  } else if (kind == "combiner") {
    SceneWriter::CombinerGroup groups[2];
    const char* keys[2] = {"color", "alpha"};
    for (int g = 0; g < 2; ++g) {
      std::vector<float> v = numbers(keys[g]);
      // The list is function, scale, then one or more sources: 3,1,5,6 sets function 3, scale 1
      // and sources 5 and 6. Both color= and alpha= are needed.
      if (v.size() < 3) refuse(std::string("a combiner's ") + keys[g] + " is function,scale,sources...");
      groups[g].function = whole<uint8_t>(v[0]);
      groups[g].scale = whole<uint8_t>(v[1]);
      groups[g].sources.clear();
      for (size_t i = 2; i < v.size(); ++i) groups[g].sources.push_back(whole<uint16_t>(v[i]));
    }
    number = m_writer.textureCombiner(m_version, groups[0], groups[1], id);
  } else if (kind == "texture") {
    SceneWriter::Texture t;
    t.image = ref("image");
    t.blending = whole<uint8_t>(this->number("blending", 228));
    std::vector<float> wrap = numbers("wrap");
    // Applied only when exactly two numbers are given; otherwise the texture keeps its defaults.
    // filters= below follows the same rule.
    if (wrap.size() == 2) {
      t.wrapS = whole<uint8_t>(wrap[0]);
      t.wrapT = whole<uint8_t>(wrap[1]);
    }
    std::vector<float> filters = numbers("filters");
    if (filters.size() == 2) {
      t.levelFilter = whole<uint8_t>(filters[0]);
      t.imageFilter = whole<uint8_t>(filters[1]);
    }
    std::vector<float> color = numbers("color");
    for (size_t i = 0; i < color.size() && i < 4; ++i) t.blendColor[i] = whole<uint8_t>(color[i]);
    if (!arg("combiner").empty() && m_version != 2) refuse("only version-2 textures name a combiner");
    t.combiner = ref("combiner");
    number = m_writer.texture2D(m_version, t, id);
  } else if (kind == "sprite") {
    int32_t crop[4] = {0, 0, 1, 1};
    std::vector<float> c = numbers("crop");
    for (size_t i = 0; i < c.size() && i < 4; ++i) crop[i] = whole<int32_t>(c[i]);
    const uint32_t image = ref("image"), appearance = ref("appearance");
    number = m_writer.sprite(m_version, arg("scaled", "1") == "1", image, appearance, crop, id, nodeProperties());
    isNode = true;
  } else if (kind == "sequence") {
    SceneWriter::KeyframeSequence k;
    k.interpolation = whole<uint8_t>(this->number("interpolation", 176));
    k.repeatMode = whole<uint8_t>(this->number("repeat", 192));
    k.duration = whole<int32_t>(this->number("duration", 1000));
    k.components = whole<int32_t>(this->number("components", 3));
    if (k.components < 1) refuse("components= is at least 1");
    std::vector<float> times = numbers("times");
    std::vector<float> values = numbers("values");
    // Each time needs a full set of values: 2 times with 3 components take 6.
    if (times.empty() || values.size() != times.size() * size_t(k.components))
      refuse("a sequence needs components values per time");
    // Key i takes the values from i * components up to the next key's first: with 3 components,
    // key 1 gets values 3 to 5.
    for (size_t i = 0; i < times.size(); ++i)
      k.keyframes.push_back(
          {whole<int32_t>(times[i]), std::vector<float>(values.begin() + long(i * size_t(k.components)),
                                                        values.begin() + long((i + 1) * size_t(k.components)))});
    number = m_writer.keyframeSequence(m_version, k, id);
  } else if (kind == "controller") {
    SceneWriter::AnimationController c;
    c.speed = this->number("speed", 1.0f);
    c.weight = this->number("weight", 1.0f);
    std::vector<float> interval = numbers("interval");
    if (interval.size() == 2) {
      c.activeStart = whole<int32_t>(interval[0]);
      c.activeEnd = whole<int32_t>(interval[1]);
    }
    number = m_writer.animationController(m_version, c, id);
  } else if (kind == "track") {
    const uint32_t sequence = ref("sequence"), controller = ref("controller");
    number =
        m_writer.animationTrack(m_version, sequence, controller, whole<uint32_t>(this->number("property", 275)), id);
  } else if (kind == "xref") {
    if (arg("file").empty()) refuse("an xref needs a file");
    // The two counts agree only until the first other object is written. Shapes, bones, poses,
    // clips and keys write nothing, so they may stand before an xref.
    if (m_writer.objects().size() != m_xrefs) refuse("references to other files come first");
    ++m_xrefs;
    m_options.externalReferences = true;
    // Not a node of its own: what it yields must be used by name.
    if (arg("image") == "1")
      number =
          m_writer.externalImageReference(arg("file"), uint32_t(std::strtoul(arg("flags", "0").c_str(), nullptr, 0)));
    else
      number = m_writer.externalReference(arg("file"));
  } else if (kind == "background") {
    std::vector<float> c = numbers("color");
    uint8_t rgba[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < c.size() && i < 4; ++i) rgba[i] = whole<uint8_t>(c[i]);
    number = m_writer.background(m_version, rgba, id);
  } else if (kind == "camera") {
    number =
        m_writer.perspectiveCamera(m_version, this->number("fovy", 60.0f), this->number("aspect", 1.0f),
                                   this->number("near", 0.1f), this->number("far", 100.0f), nodeProperties(true), id);
    isNode = true;
  } else if (kind == "light") {
    std::vector<float> c = numbers("color");
    uint8_t rgb[3] = {255, 255, 255};
    for (size_t i = 0; i < c.size() && i < 3; ++i) rgb[i] = whole<uint8_t>(c[i]);
    number = m_writer.light(m_version, whole<uint8_t>(this->number("mode", 129)), rgb, this->number("intensity", 1.0f),
                            id, nodeProperties());
    isNode = true;
  } else if (kind == "group") {
    // Children must be earlier lines, and being listed marks them as used, so they are not added
    // to the world a second time.
    const std::vector<uint32_t> children = refs("children");
    number = m_writer.group(m_version, children, id, {}, nodeProperties());
    isNode = true;
  } else if (kind == "mesh") {
    // A mesh comes in two forms: parts= builds its buffers from shapes, while buffer= and indices=
    // name objects already written. Mixing them is refused.
    if (has("parts")) {
      if (has("buffer") || has("indices")) refuse("a mesh of parts= names no buffer= or indices=");
      uint32_t vertexBuffer = 0;
      std::vector<uint32_t> indexBuffers;
      writeGeometry(arg("parts"), nullptr, vertexBuffer, indexBuffers);
      const std::vector<uint32_t> appearances = refs("appearance");
      number = m_writer.mesh(m_version, vertexBuffer, indexBuffers, appearances, id, nodeProperties());
    } else {
      const uint32_t buffer = ref("buffer");
      const std::vector<uint32_t> indices = refs("indices"), appearances = refs("appearance");
      number = m_writer.mesh(m_version, buffer, indices, appearances, id, nodeProperties());
    }
    isNode = true;
  } else if (kind == "skinmesh") {
    number = skinnedMesh(name);
    isNode = true;
  } else if (kind == "morphmesh") {
    const uint32_t buffer = ref("buffer");
    const std::vector<uint32_t> indices = refs("indices"), appearances = refs("appearance"), targets = refs("targets");
    number = m_writer.morphingMesh(m_version, buffer, indices, appearances, targets, numbers("weights"), id,
                                   nodeProperties());
    isNode = true;
  } else if (kind == "world") {
    // A copy is needed: args belongs to the line being read and is gone by the time write() runs.
    m_worldArgs = args;
    m_worldName = name;
    m_worldWhere = m_where;
    // Resolve the world's references now, so that they count as used.
    ref("camera");
    ref("background");
    refs("children");
    return;
  } else {
    refuse("unknown object kind '" + kind + "'");
  }
  // Filed only after the object is written, so a later line can refer to it by name.
  m_numbers[name] = number;
  if (isNode) m_nodes.insert(number);
}

// Completes the scene after the last line. It looks up the world's arguments again, gathers the
// loose nodes, checks that nothing was left unused, and writes the world and then the file.
// m_where and m_args are set back to the world line so that the helpers work and report it.
SceneDescription Description::write() {
  if (m_worldName.empty()) throw DescriptionError("the description has no world");
  m_where = m_worldWhere;
  m_args = &m_worldArgs;
  std::vector<uint32_t> children = refs("children");
  const uint32_t camera = ref("camera");
  const uint32_t background = ref("background");
  // Adds the loose nodes after the listed children, in ascending order of number. A node named
  // only by camera= counts as referenced and is not added; it becomes a child only when some
  // children= lists it.
  for (uint32_t node : m_nodes)
    if (m_referenced.count(node) == 0) {
      children.push_back(node);
      m_referenced.insert(node);
    }
  // Nodes were marked just above, so what can still fail here is an object that is no node, such
  // as a material no appearance names.
  for (const auto& [name, number] : m_numbers)
    if (m_referenced.count(number) == 0) throw DescriptionError("'" + name + "' is used by nothing");
  for (const auto& [name, shape] : m_shapes)
    if (!shape.used) throw DescriptionError("shape '" + name + "' is used by nothing");
  // A bone reaches the file only through a skinned mesh, so one left over would be lost without
  // notice.
  for (size_t b = 0; b < m_bones.size(); ++b)
    if (m_bonesWritten.count(int(b)) == 0)
      throw DescriptionError("bone '" + m_bones[b].name + "' is in no skinned mesh");
  m_writer.world(m_version, children, camera, background, idOfName(m_worldName));
  SceneDescription out;
  // The options go in only now, because xref lines may have changed them along the way.
  out.file = m_writer.write(m_options);
  out.clips = m_clips;
  return out;
}

}  // namespace

// The returned reader opens files in binary and passes the bytes on unchanged; readText deals with
// the carriage returns. It gives false when the file cannot be opened, and leaves text alone then.
TextReader fileReader() {
  return [](const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
  };
}

SceneDescription describeScene(const std::string& path, const TextReader& read) {
  std::string text;
  if (!read(path, text)) throw DescriptionError("cannot read " + path);
  return describeSceneText(text, path, read);
}

// path need not be a real file: it appears in messages and gives the folder that relative includes
// start from. Each call uses a fresh Description, so nothing carries over from one scene to the
// next.
SceneDescription describeSceneText(const std::string& text, const std::string& path, const TextReader& read) {
  Description description(read);
  description.readText(text, path, 0);
  return description.write();
}

// One name a line in the order of the clip lines, the same order as clipTableText, so line n of
// both texts describes the same clip.
std::string clipNamesText(const std::vector<AnimationClip>& clips) {
  std::string out;
  for (const AnimationClip& c : clips) out += c.name + "\n";
  return out;
}

// Start, length and loop flag, divided by blanks: a looping clip with start 100 and length -40
// gives "100 -40 1".
std::string clipTableText(const std::vector<AnimationClip>& clips) {
  std::string out;
  for (const AnimationClip& c : clips)
    out += std::to_string(c.start) + " " + std::to_string(c.length) + " " + (c.loop ? "1" : "0") + "\n";
  return out;
}

}  // namespace qvtool
