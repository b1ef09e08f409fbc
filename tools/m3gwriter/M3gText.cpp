/*
 * Turns a line-based scene description into the bytes of an M3G file. fromText makes one pass over
 * the lines: directives act on the File directly, while any other first word names an object type
 * and goes to addObject. There a Fields holds the line's key=value pairs, helpers such as object3D
 * and node read the keys that several types share, and finish adds the object to the File. The
 * index that comes back is stored under the line's label, so later lines can refer to it. Helpers
 * report mistakes by throwing Failure, which fromText turns into a message with the line number.
 */
#include "M3gText.h"

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "M3gWriter.h"

namespace m3gw {

namespace {

// Carries only the reason; fromText catches it and puts the line number in front. Other exception
// types are not caught there.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Keeps empty items, so that a count check on the result sees them: "1,,2" gives three items, the
// middle one empty. An empty text gives no items at all.
std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, by)) out.push_back(item);
  // getline yields nothing after a final separator, so the last empty item is added by hand:
  // "1,2," gives "1", "2" and "".
  if (!text.empty() && text.back() == by) out.emplace_back();
  return out;
}

// One object line: its key=value pairs, each taken once.
class Fields {
 public:
  // Takes words[from] onwards; what stands before is the type and the optional label. The label
  // map is kept by reference, so it must outlive this object.
  Fields(const std::vector<std::string>& words, std::size_t from, const std::map<std::string, uint32_t>& labels)
      : m_labels(labels) {
    for (std::size_t i = from; i < words.size(); ++i) {
      // Only the first '=' separates, so a value may contain more of them: name=a=b gives the
      // value "a=b". An empty value is accepted, an empty key is not.
      const std::size_t eq = words[i].find('=');
      if (eq == std::string::npos || eq == 0) throw Failure("expected key=value: " + words[i]);
      if (!m_values.emplace(words[i].substr(0, eq), words[i].substr(eq + 1)).second)
        throw Failure("key given twice: " + words[i].substr(0, eq));
    }
  }
  // Call it after the last read: a key counts as unknown when no reader has asked for it through
  // raw(). This is how a misspelled key is caught without a table of keys for each type.
  void done() const {
    for (const auto& [key, value] : m_values)
      if (m_used.count(key) == 0) throw Failure("unknown key: " + key);
  }
  bool has(const std::string& key) const { return m_values.count(key) != 0; }
  // The one way to a value, since it also marks the key as used. Returns null for an absent key;
  // the pointer stays good as long as this object lives, as m_values does not change after
  // construction.
  const std::string* raw(const std::string& key) {
    auto it = m_values.find(key);
    if (it == m_values.end()) return nullptr;
    m_used.insert(key);
    return &it->second;
  }

  // Base 0 lets the prefix choose: 16 and 0x10 are both sixteen, and 010 is octal eight.
  long long number(const std::string& text) const {
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    // Anything left after the number is refused, as in "12x". An empty text needs its own test,
    // because there the end pointer already stands on the terminator.
    if (text.empty() || *end != '\0') throw Failure("not a number: " + text);
    return v;
  }
  float real(const std::string& text) const {
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0') throw Failure("not a number: " + text);
    return v;
  }
  // An object index from one of three forms. 0 and null mean no object, and #N is passed on
  // without checking that such an object exists. @label is found only if an earlier line defined
  // it, since the map is filled as the lines are read.
  uint32_t ref(const std::string& text) const {
    if (text == "0" || text == "null") return 0;
    if (!text.empty() && text[0] == '#') return static_cast<uint32_t>(number(text.substr(1)));
    if (!text.empty() && text[0] == '@') {
      auto it = m_labels.find(text.substr(1));
      if (it == m_labels.end()) throw Failure("unknown label: " + text);
      return it->second;
    }
    throw Failure("expected @label, #index or 0: " + text);
  }

  // As with the other readers that take an out parameter, an absent key leaves out untouched, so
  // the object's own default stands. Going through long long lets 0xFFFFFFFF be read whole before
  // the cast to T.
  template <class T>
  void integer(const std::string& key, T& out) {
    if (const std::string* v = raw(key)) out = static_cast<T>(number(*v));
  }
  void boolean(const std::string& key, bool& out) {
    if (const std::string* v = raw(key)) out = number(*v) != 0;
  }
  void real(const std::string& key, float& out) {
    if (const std::string* v = raw(key)) out = real(*v);
  }
  void reference(const std::string& key, uint32_t& out) {
    if (const std::string* v = raw(key)) out = ref(*v);
  }
  // An absent key and an empty value both give an empty list; callers that must tell them apart
  // ask has() first.
  std::vector<std::string> list(const std::string& key) {
    const std::string* v = raw(key);
    return v != nullptr && !v->empty() ? split(*v, ',') : std::vector<std::string>();
  }
  template <std::size_t N>
  void reals(const std::string& key, float* out) {
    // Without this test an absent key would look like an empty list and fail the count. As it is,
    // absent keeps the defaults, while "key=" is refused.
    if (!has(key)) return;
    const std::vector<std::string> items = list(key);
    if (items.size() != N) throw Failure(key + " needs " + std::to_string(N) + " numbers");
    for (std::size_t i = 0; i < N; ++i) out[i] = real(items[i]);
  }
  // Exactly n comma-separated items (none when the key is absent).
  std::vector<std::string> fixed(const std::string& key, std::size_t n) {
    // Since a given key must supply n values, an empty result tells the caller that the key was
    // absent.
    if (!has(key)) return {};
    std::vector<std::string> items = list(key);
    if (items.size() != n) throw Failure(key + " needs " + std::to_string(n) + " values");
    return items;
  }
  std::vector<uint32_t> refs(const std::string& key) {
    std::vector<uint32_t> out;
    for (const std::string& item : list(key)) out.push_back(ref(item));
    return out;
  }
  // Items of the form a:b:c.
  std::vector<std::vector<std::string>> tuples(const std::string& key, std::size_t n) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& item : list(key)) {
      // With n 0 the number of parts is left for the caller to check. With n 2, "@a:1,@b:2" gives
      // {"@a","1"} and {"@b","2"}.
      out.push_back(split(item, ':'));
      if (n != 0 && out.back().size() != n) throw Failure(key + " items need " + std::to_string(n) + " parts");
    }
    return out;
  }

 private:
  std::map<std::string, std::string> m_values;
  // Keys that raw() has handed out; done() compares m_values with it.
  std::set<std::string> m_used;
  const std::map<std::string, uint32_t>& m_labels;
};

// The keys shared by all object types; the readers for the richer types call down to it.
void object3D(Fields& f, Object3D& o) {
  f.integer("id", o.userId);
  // Read after id, so name wins when both are given. Both are marked as used either way.
  if (const std::string* name = f.raw("name")) o.userId = nameHash(*name);
  o.tracks = f.refs("tracks");
  // A parameter is number:text. The text cannot hold a comma, a colon or white space, as each of
  // these already separates something.
  for (const auto& p : f.tuples("params", 2)) o.parameters.emplace_back(static_cast<uint32_t>(f.number(p[0])), p[1]);
}

void transformable(Fields& f, Transformable& o) {
  object3D(f, o);
  // One of the three keys is enough to set the flag; the parts not given keep the defaults of the
  // Transformable.
  if (f.has("translation") || f.has("scale") || f.has("orientation")) o.hasComponentTransform = true;
  f.reals<3>("translation", o.translation.data());
  f.reals<3>("scale", o.scale.data());
  f.reals<4>("orientation", o.orientation.data());
  if (f.has("matrix")) o.hasGeneralTransform = true;
  f.reals<16>("matrix", o.matrix.data());
}

void node(Fields& f, Node& o) {
  transformable(f, o);
  f.boolean("rendering", o.rendering);
  f.boolean("picking", o.picking);
  f.integer("alpha", o.alpha);
  f.integer("scope", o.scope);
  // The two targets come first, then the two references: align=1,2,@a,0 sets zTarget 1, yTarget 2,
  // zReference to the index of @a and yReference to none.
  if (const auto a = f.fixed("align", 4); !a.empty()) {
    o.hasAlignment = true;
    o.zTarget = static_cast<int32_t>(f.number(a[0]));
    o.yTarget = static_cast<int32_t>(f.number(a[1]));
    o.zReference = f.ref(a[2]);
    o.yReference = f.ref(a[3]);
  }
}

// Shared by the group and world types, as a world takes every key of a group.
void group(Fields& f, Group& o) {
  node(f, o);
  o.children = f.refs("children");
}

// Shared by mesh, morph and skinned, which add their own keys afterwards. Each submesh is a pair
// of references, such as @s:@a.
void mesh(Fields& f, Mesh& o) {
  node(f, o);
  f.reference("buffer", o.vertexBuffer);
  for (const auto& s : f.tuples("submeshes", 2)) o.submeshes.emplace_back(f.ref(s[0]), f.ref(s[1]));
}

// Checks for unread keys before adding, so a line with an unknown key never reaches the File. It
// must therefore come after every read. T keeps the concrete type for File::add.
template <class T>
uint32_t finish(File& file, Fields& f, const T& o) {
  f.done();
  return file.add(o);
}

// Each branch starts from a default object and overwrites only what the line gives. A new key
// needs just a read before finish(), which then no longer rejects it.
uint32_t addObject(File& file, const std::string& type, Fields& f) {
  if (type == "controller") {
    AnimationController o;
    object3D(f, o);
    f.real("speed", o.speed);
    f.real("weight", o.weight);
    int32_t active[2] = {0, 0};
    const auto a = f.fixed("active", 2);
    // Runs zero times when the key is absent, which leaves both ends at 0.
    for (std::size_t i = 0; i < a.size(); ++i) active[i] = static_cast<int32_t>(f.number(a[i]));
    o.activeStart = active[0];
    o.activeEnd = active[1];
    f.real("sequencetime", o.referenceSequenceTime);
    f.integer("worldtime", o.referenceWorldTime);
    return finish(file, f, o);
  }
  if (type == "track") {
    AnimationTrack o;
    object3D(f, o);
    f.reference("sequence", o.sequence);
    f.reference("controller", o.controller);
    f.integer("property", o.property);
    return finish(file, f, o);
  }
  if (type == "appearance") {
    Appearance o;
    object3D(f, o);
    f.integer("layer", o.layer);
    f.reference("compositing", o.compositingMode);
    f.reference("fog", o.fog);
    f.reference("polygon", o.polygonMode);
    f.reference("material", o.material);
    o.textures = f.refs("textures");
    return finish(file, f, o);
  }
  if (type == "background") {
    Background o;
    object3D(f, o);
    f.integer("color", o.color);
    f.reference("image", o.image);
    if (const auto m = f.fixed("mode", 2); !m.empty()) {
      o.modeX = static_cast<int32_t>(f.number(m[0]));
      o.modeY = static_cast<int32_t>(f.number(m[1]));
    }
    const auto c = f.fixed("crop", 4);
    for (std::size_t i = 0; i < c.size(); ++i) o.crop[i] = static_cast<int32_t>(f.number(c[i]));
    f.boolean("depthclear", o.depthClear);
    f.boolean("colorclear", o.colorClear);
    return finish(file, f, o);
  }
  if (type == "camera") {
    Camera o;
    node(f, o);
    f.integer("projection", o.projection);
    f.reals<16>("generic", o.generic.data());
    // Seeded with the camera's own defaults, because all four are copied back below even when the
    // line has no frustum key.
    float p[4] = {o.fovy, o.aspect, o.nearPlane, o.farPlane};
    f.reals<4>("frustum", p);
    o.fovy = p[0];
    o.aspect = p[1];
    o.nearPlane = p[2];
    o.farPlane = p[3];
    return finish(file, f, o);
  }
  if (type == "compositing") {
    CompositingMode o;
    object3D(f, o);
    f.boolean("depthtest", o.depthTest);
    f.boolean("depthwrite", o.depthWrite);
    f.boolean("colorwrite", o.colorWrite);
    f.boolean("alphawrite", o.alphaWrite);
    f.integer("blending", o.blending);
    f.integer("threshold", o.alphaThreshold);
    // Starts at zero, so without the key both offset members are set to 0, whatever the object
    // began with.
    float offset[2] = {0, 0};
    f.reals<2>("offset", offset);
    o.depthOffsetFactor = offset[0];
    o.depthOffsetUnits = offset[1];
    return finish(file, f, o);
  }
  if (type == "fog") {
    Fog o;
    object3D(f, o);
    f.integer("color", o.color);
    f.integer("mode", o.mode);
    f.real("density", o.density);
    f.real("near", o.nearPlane);
    f.real("far", o.farPlane);
    return finish(file, f, o);
  }
  if (type == "polygon") {
    PolygonMode o;
    object3D(f, o);
    f.integer("culling", o.culling);
    f.integer("shading", o.shading);
    f.integer("winding", o.winding);
    f.boolean("twosided", o.twoSided);
    f.boolean("localcamera", o.localCamera);
    f.boolean("perspective", o.perspective);
    return finish(file, f, o);
  }
  if (type == "group") {
    Group o;
    group(f, o);
    return finish(file, f, o);
  }
  if (type == "strips") {
    TriangleStripArray o;
    object3D(f, o);
    f.integer("encoding", o.encoding);
    f.integer("first", o.first);
    for (const std::string& i : f.list("indices")) o.indices.push_back(static_cast<int32_t>(f.number(i)));
    for (const std::string& l : f.list("lengths")) o.lengths.push_back(static_cast<int32_t>(f.number(l)));
    return finish(file, f, o);
  }
  if (type == "light") {
    Light o;
    node(f, o);
    f.reals<3>("attenuation", o.attenuation);
    f.integer("color", o.color);
    f.integer("mode", o.mode);
    f.real("intensity", o.intensity);
    f.real("spotangle", o.spotAngle);
    f.real("spotexponent", o.spotExponent);
    return finish(file, f, o);
  }
  if (type == "material") {
    Material o;
    object3D(f, o);
    f.integer("ambient", o.ambient);
    f.integer("diffuse", o.diffuse);
    f.integer("emissive", o.emissive);
    f.integer("specular", o.specular);
    f.real("shininess", o.shininess);
    f.boolean("tracking", o.vertexColorTracking);
    return finish(file, f, o);
  }
  if (type == "mesh") {
    Mesh o;
    mesh(f, o);
    return finish(file, f, o);
  }
  if (type == "morph") {
    MorphingMesh o;
    mesh(f, o);
    for (const auto& t : f.tuples("targets", 2)) o.targets.emplace_back(f.ref(t[0]), f.real(t[1]));
    return finish(file, f, o);
  }
  if (type == "skinned") {
    SkinnedMesh o;
    mesh(f, o);
    f.reference("skeleton", o.skeleton);
    // A reference followed by three integers, stored in that order: @b:0:4:1 gives the index of
    // @b, then 0, 4 and 1.
    for (const auto& b : f.tuples("bones", 4))
      o.bones.push_back({f.ref(b[0]), static_cast<int32_t>(f.number(b[1])), static_cast<int32_t>(f.number(b[2])),
                         static_cast<int32_t>(f.number(b[3]))});
    return finish(file, f, o);
  }
  if (type == "texture") {
    Texture2D o;
    transformable(f, o);
    f.reference("image", o.image);
    f.integer("blendcolor", o.blendColor);
    f.integer("blending", o.blending);
    f.integer("wraps", o.wrapS);
    f.integer("wrapt", o.wrapT);
    f.integer("levelfilter", o.levelFilter);
    f.integer("imagefilter", o.imageFilter);
    return finish(file, f, o);
  }
  if (type == "keyframes") {
    KeyframeSequence o;
    object3D(f, o);
    f.integer("interpolation", o.interpolation);
    f.integer("repeat", o.repeatMode);
    f.integer("encoding", o.encoding);
    f.integer("duration", o.duration);
    if (const auto v = f.fixed("valid", 2); !v.empty()) {
      o.validFirst = static_cast<uint32_t>(f.number(v[0]));
      o.validLast = static_cast<uint32_t>(f.number(v[1]));
    }
    // Must be read before the keys, whose length is checked against it. The order on the text line
    // does not matter, since Fields has already collected all pairs.
    f.integer("components", o.components);
    for (const auto& k : f.tuples("keys", 0)) {
      // With components=3 a key has four parts: 0:1:2:3 is time 0 with the values 1, 2 and 3.
      if (k.size() != static_cast<std::size_t>(o.components) + 1) throw Failure("keys need a time and the components");
      std::vector<float> values;
      for (std::size_t i = 1; i < k.size(); ++i) values.push_back(f.real(k[i]));
      o.keyframes.emplace_back(static_cast<int32_t>(f.number(k[0])), values);
    }
    for (const std::string& b : f.list("bias")) o.bias.push_back(f.real(b));
    for (const std::string& s : f.list("scale")) o.scale.push_back(f.real(s));
    return finish(file, f, o);
  }
  if (type == "vertexarray") {
    VertexArray o;
    object3D(f, o);
    f.integer("size", o.componentSize);
    f.integer("components", o.components);
    f.integer("encoding", o.encoding);
    for (const std::string& v : f.list("values")) o.values.push_back(static_cast<int32_t>(f.number(v)));
    return finish(file, f, o);
  }
  if (type == "vertexbuffer") {
    VertexBuffer o;
    object3D(f, o);
    f.integer("color", o.defaultColor);
    f.reference("positions", o.positions);
    f.reals<3>("bias", o.positionBias);
    f.real("scale", o.positionScale);
    f.reference("normals", o.normals);
    f.reference("colors", o.colors);
    // Five parts: the reference, three floats that are grouped together, and one last float, as in
    // @uv:0:0:0:1.
    for (const auto& t : f.tuples("texcoords", 5))
      o.texCoords.push_back({f.ref(t[0]), {f.real(t[1]), f.real(t[2]), f.real(t[3])}, f.real(t[4])});
    return finish(file, f, o);
  }
  if (type == "world") {
    World o;
    group(f, o);
    f.reference("camera", o.activeCamera);
    f.reference("background", o.background);
    return finish(file, f, o);
  }
  // Also reached by a misspelled directive, since fromText sends every first word it does not know
  // here.
  throw Failure("unknown object type: " + type);
}

}  // namespace

// On failure *out is left alone and *error is set if a pointer was given; out itself must not be
// null. The bytes are written only after every line has been accepted.
bool fromText(const std::string& text, std::string* out, std::string* error) {
  File file;
  std::map<std::string, uint32_t> labels;
  std::istringstream lines(text);
  std::string line;
  // Counts blank and comment lines too, so the number in a message matches the text.
  int number = 0;
  try {
    while (std::getline(lines, line)) {
      ++number;
      const std::size_t hash = line.find('#');
      // '#' starts a comment only at the start of a word (#N is an index).
      if (hash != std::string::npos && (hash == 0 || line[hash - 1] == ' ') &&
          (hash + 1 >= line.size() || !std::isdigit(static_cast<unsigned char>(line[hash + 1]))))
        line.erase(hash);
      std::vector<std::string> words;
      std::istringstream in(line);
      // Splitting on white space means that no value can contain a blank; it also drops the
      // carriage return of a CRLF line.
      for (std::string w; in >> w;) words.push_back(w);
      if (words.empty()) continue;
      const std::string& verb = words[0];
      if (verb == "section") {
        if (words.size() != 2 || (words[1] != "plain" && words[1] != "zlib")) throw Failure("section plain|zlib");
        file.section(words[1] == "zlib");
      } else if (verb == "corrupt") {
        static const std::map<std::string, Corruption> kinds = {{"checksum", Corruption::HeaderChecksum},
                                                                {"version", Corruption::Version},
                                                                {"forward", Corruption::ForwardIndex},
                                                                {"boolean", Corruption::BadBoolean},
                                                                {"type", Corruption::UnknownType}};
        if (words.size() != 2 || kinds.count(words[1]) == 0)
          throw Failure("corrupt checksum|version|forward|boolean|type");
        // The last corrupt line wins, as there is a single setting for the whole File.
        file.corruption = kinds.at(words[1]);
      } else if (verb == "authoring") {
        // Only the first word after the directive is kept; the bare directive sets an empty
        // string.
        file.authoring = words.size() > 1 ? words[1] : "";
      } else if (verb == "external") {
        // Looking at the first character is fine here, as >> never yields an empty word.
        if (words.size() != 3 || words[1][0] != '@') throw Failure("external @label NAME");
        labels[words[1].substr(1)] = file.external(words[2]);
      } else {
        std::size_t from = 1;
        std::string label;
        if (words.size() > 1 && words[1][0] == '@') {
          label = words[1].substr(1);
          from = 2;
        }
        // The line's own label is not in the map yet, so an object cannot name itself by @label.
        Fields fields(words, from, labels);
        const uint32_t index = addObject(file, verb, fields);
        if (!label.empty()) {
          // The object is already in the File at this point, but that has no effect, as the
          // failure ends the run before anything is written.
          if (labels.count(label) != 0) throw Failure("label given twice: @" + label);
          labels[label] = index;
        }
      }
    }
  } catch (const Failure& f) {
    if (error != nullptr) *error = "line " + std::to_string(number) + ": " + f.what();
    return false;
  }
  *out = file.write();
  return true;
}

}  // namespace m3gw
