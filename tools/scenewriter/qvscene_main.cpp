// qvscene DESCRIPTION OUT.qv — writes a scene file from a text description,
// one object a line, each named; later lines refer to earlier objects by
// name, and every name becomes the object's user id (the engine's id of
// the name). Scene nodes that nothing refers to become children of the
// world, so that the world is the file's only root; other objects that
// nothing refers to are refused.
//
//   file version=3 identifier=qv3d compress=1 objectversion=1
//   camera cam fovy=60 aspect=1.7778 near=0.1 far=100 at=0,0,5
//   background bg color=0,0,64,255
//   array pos size=2 components=3 values=-1,-1,0,1,-1,0,0,1,0
//   buffer vb positions=pos
//   indices tri values=0,1,2                 (an index buffer of triangles)
//   strips tri values=0,1,2 lengths=3        (a triangle strip array)
//   compositing cm blending=68
//   polygon pm culling=162 shading=165 winding=168
//   material mat diffuse=200,40,40,255
//   fog fg color=0,0,0 near=1 far=10
//   appearance app material=mat compositing=cm polygon=pm fog=fg layer=0 textures=tex
//   image img format=99 width=2 height=2 pixels=255,0,0,... palette=... (mutable=1: no pixels)
//   combiner cmb color=20,1,31,30,28 alpha=22,1,31   (function, scale, sources)
//   texture tex image=img blending=228 wrap=241,241 filters=208,210 combiner=cmb
//   sprite sp image=img appearance=app scaled=1 crop=0,0,2,2
//   sequence seq interpolation=176 repeat=192 duration=1000 components=3 times=0,1000 values=0,0,0,10,0,0
//   controller ctl speed=1 weight=1 interval=0,0
//   track trk sequence=seq controller=ctl property=275
//   xref ball file=ball.qv                   (the first root of another scene file)
//   light sun mode=129 color=255,255,255 intensity=1
//   group g children=a,b tracks=trk
//   mesh m buffer=vb indices=tri appearance=app
//   (groups and meshes may add at=x,y,z scale=x,y,z rotate=degrees,ax,ay,az:
//   their transform components; scale and rotate default to 1,1,1 and
//   0,0,0,1)
//   morphmesh mm buffer=vb indices=tri appearance=app targets=vb2 weights=0.5
//   world w camera=cam background=bg children=g
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qv_SceneFormat.h"
#include "qv_SceneWriter.h"

namespace {

struct Failure {
  std::string text;
};

[[noreturn]] void refuse(int line, const std::string& text) {
  throw Failure{"line " + std::to_string(line) + ": " + text};
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

class Description {
 public:
  void statement(int line, const std::string& kind, const std::string& name,
                 const std::map<std::string, std::string>& args);
  qvtool::Bytes write() const;

 private:
  std::string arg(const std::string& key, const std::string& fallback = "") const {
    auto it = m_args->find(key);
    return it != m_args->end() ? it->second : fallback;
  }
  float number(const std::string& key, float fallback) const {
    std::string v = arg(key);
    return v.empty() ? fallback : std::strtof(v.c_str(), nullptr);
  }
  std::vector<float> numbers(const std::string& key) const {
    std::vector<float> out;
    for (const std::string& v : split(arg(key), ',')) out.push_back(std::strtof(v.c_str(), nullptr));
    return out;
  }
  // The transform components of a group or mesh line, or none when the
  // line names none of at, scale and rotate.
  const qvtool::SceneWriter::Placement* placement() {
    if (arg("at").empty() && arg("scale").empty() && arg("rotate").empty()) return nullptr;
    m_placement = qvtool::SceneWriter::Placement();
    const std::pair<const char*, float*> parts[] = {
        {"at", m_placement.translation}, {"scale", m_placement.scale}, {"rotate", m_placement.orientation}};
    for (const auto& [key, values] : parts) {
      std::vector<float> given = numbers(key);
      const size_t count = std::string(key) == "rotate" ? 4 : 3;
      if (!given.empty() && given.size() != count)
        refuse(m_line, std::string(key) + " needs " + std::to_string(count) + " numbers");
      for (size_t i = 0; i < given.size(); ++i) values[i] = given[i];
    }
    return &m_placement;
  }
  uint32_t ref(const std::string& key) {
    std::string target = arg(key);
    if (target.empty()) return 0;
    auto it = m_numbers.find(target);
    if (it == m_numbers.end()) refuse(m_line, "'" + target + "' is not an earlier object");
    m_referenced.insert(it->second);
    return it->second;
  }
  std::vector<uint32_t> refs(const std::string& key) {
    std::vector<uint32_t> out;
    for (const std::string& name : split(arg(key), ',')) {
      auto it = m_numbers.find(name);
      if (it == m_numbers.end()) refuse(m_line, "'" + name + "' is not an earlier object");
      m_referenced.insert(it->second);
      out.push_back(it->second);
    }
    return out;
  }

  qvtool::FileOptions m_options;
  uint16_t m_version = 1;
  qvtool::SceneWriter m_writer;
  std::map<std::string, uint32_t> m_numbers;
  std::set<uint32_t> m_referenced;
  std::set<uint32_t> m_nodes;
  uint32_t m_world = 0;
  size_t m_xrefs = 0;
  // The world is written last, with every unreferenced node as a child.
  std::map<std::string, std::string> m_worldArgs;
  std::string m_worldName;
  const std::map<std::string, std::string>* m_args = nullptr;
  int m_line = 0;
  qvtool::SceneWriter::Placement m_placement;
};

void Description::statement(int line, const std::string& kind, const std::string& name,
                            const std::map<std::string, std::string>& args) {
  m_args = &args;
  m_line = line;
  if (kind == "file") {
    m_options.fileVersion = int32_t(number("version", 3));
    m_options.qv3dIdentifier = arg("identifier") == "qv3d";
    m_options.compress = arg("compress") == "1";
    m_version = uint16_t(number("objectversion", 1));
    if (m_options.fileVersion == 1) m_version = 1;
    return;
  }
  if (name.empty()) refuse(line, "a " + kind + " needs a name");
  if (m_numbers.count(name) != 0) refuse(line, "'" + name + "' is named twice");
  if (m_world != 0 || !m_worldName.empty()) refuse(line, "the world must be the last object");
  const int32_t id = qvtool::idOfName(name);
  uint32_t number = 0;
  bool isNode = false;
  if (kind == "array") {
    qvtool::SceneWriter::VertexArray a;
    a.componentSize = int32_t(this->number("size", 2));
    a.componentCount = int32_t(this->number("components", 3));
    a.values = numbers("values");
    if (a.values.empty() || a.values.size() % size_t(a.componentCount) != 0) refuse(line, "bad vertex values");
    number = m_writer.vertexArray(m_version, a, id);
  } else if (kind == "buffer") {
    qvtool::SceneWriter::VertexBuffer b;
    b.positions = ref("positions");
    b.normals = ref("normals");
    b.colors = ref("colors");
    b.positionScale = this->number("scale", 1.0f);
    std::vector<float> bias = numbers("bias");
    for (size_t i = 0; i < bias.size() && i < 3; ++i) b.positionBias[i] = bias[i];
    std::vector<float> color = numbers("color");
    for (size_t i = 0; i < color.size() && i < 4; ++i) b.defaultColor[i] = uint8_t(color[i]);
    b.immutable = arg("immutable") == "1";
    b.texCoords = ref("texcoords");
    number = m_writer.vertexBuffer(m_version, b, id);
  } else if (kind == "indices" || kind == "strips") {
    std::vector<uint32_t> indices;
    for (float v : numbers("values")) indices.push_back(uint32_t(v));
    if (kind == "indices") {
      number = m_writer.indexBuffer(indices, id);
    } else {
      std::vector<uint32_t> lengths;
      for (float v : numbers("lengths")) lengths.push_back(uint32_t(v));
      number = m_writer.triangleStrips(m_version, indices, lengths, id);
    }
  } else if (kind == "compositing") {
    qvtool::SceneWriter::CompositingMode c;
    c.blending = uint8_t(this->number("blending", 68));
    c.depthTest = arg("depthtest", "1") == "1";
    c.depthWrite = arg("depthwrite", "1") == "1";
    number = m_writer.compositingMode(m_version, c, id);
  } else if (kind == "polygon") {
    number = m_writer.polygonMode(m_version, uint8_t(this->number("culling", 160)),
                                  uint8_t(this->number("shading", 165)), uint8_t(this->number("winding", 168)), id);
  } else if (kind == "material") {
    std::vector<float> d = numbers("diffuse");
    uint8_t rgba[4] = {204, 204, 204, 255};
    for (size_t i = 0; i < d.size() && i < 4; ++i) rgba[i] = uint8_t(d[i]);
    number = m_writer.material(m_version, rgba, id);
  } else if (kind == "fog") {
    std::vector<float> c = numbers("color");
    uint8_t rgb[3] = {0, 0, 0};
    for (size_t i = 0; i < c.size() && i < 3; ++i) rgb[i] = uint8_t(c[i]);
    number = m_writer.fog(m_version, rgb, this->number("near", 0.0f), this->number("far", 1.0f), id);
  } else if (kind == "appearance") {
    qvtool::SceneWriter::Appearance a;
    a.layer = uint8_t(int32_t(this->number("layer", 0)));
    a.compositingMode = ref("compositing");
    a.polygonMode = ref("polygon");
    a.fog = ref("fog");
    a.material = ref("material");
    a.textures = refs("textures");
    number = m_writer.appearance(m_version, a, id);
  } else if (kind == "image") {
    qvtool::SceneWriter::Image image;
    image.format = uint32_t(this->number("format", 99));
    image.isMutable = arg("mutable") == "1";
    image.width = uint32_t(this->number("width", 1));
    image.height = uint32_t(this->number("height", 1));
    for (float v : numbers("pixels")) image.pixels.push_back(uint8_t(v));
    for (float v : numbers("palette")) image.palette.push_back(uint8_t(v));
    number = m_writer.image2D(m_version, image, id);
  } else if (kind == "combiner") {
    qvtool::SceneWriter::CombinerGroup groups[2];
    const char* keys[2] = {"color", "alpha"};
    for (int g = 0; g < 2; ++g) {
      std::vector<float> v = numbers(keys[g]);
      if (v.size() < 3) refuse(line, std::string("a combiner's ") + keys[g] + " is function,scale,sources...");
      groups[g].function = uint8_t(v[0]);
      groups[g].scale = uint8_t(v[1]);
      groups[g].sources.clear();
      for (size_t i = 2; i < v.size(); ++i) groups[g].sources.push_back(uint16_t(v[i]));
    }
    number = m_writer.textureCombiner(m_version, groups[0], groups[1], id);
  } else if (kind == "texture") {
    qvtool::SceneWriter::Texture t;
    t.image = ref("image");
    t.blending = uint8_t(this->number("blending", 228));
    std::vector<float> wrap = numbers("wrap");
    if (wrap.size() == 2) {
      t.wrapS = uint8_t(wrap[0]);
      t.wrapT = uint8_t(wrap[1]);
    }
    std::vector<float> filters = numbers("filters");
    if (filters.size() == 2) {
      t.levelFilter = uint8_t(filters[0]);
      t.imageFilter = uint8_t(filters[1]);
    }
    std::vector<float> color = numbers("color");
    for (size_t i = 0; i < color.size() && i < 4; ++i) t.blendColor[i] = uint8_t(color[i]);
    if (!arg("combiner").empty() && m_version != 2) refuse(line, "only version-2 textures name a combiner");
    t.combiner = ref("combiner");
    number = m_writer.texture2D(m_version, t, id);
  } else if (kind == "sprite") {
    int32_t crop[4] = {0, 0, 1, 1};
    std::vector<float> c = numbers("crop");
    for (size_t i = 0; i < c.size() && i < 4; ++i) crop[i] = int32_t(c[i]);
    number = m_writer.sprite(m_version, arg("scaled", "1") == "1", ref("image"), ref("appearance"), crop, id);
    isNode = true;
  } else if (kind == "sequence") {
    qvtool::SceneWriter::KeyframeSequence k;
    k.interpolation = uint8_t(this->number("interpolation", 176));
    k.repeatMode = uint8_t(this->number("repeat", 192));
    k.duration = int32_t(this->number("duration", 1000));
    k.components = int32_t(this->number("components", 3));
    std::vector<float> times = numbers("times");
    std::vector<float> values = numbers("values");
    if (times.empty() || values.size() != times.size() * size_t(k.components))
      refuse(line, "a sequence needs components values per time");
    for (size_t i = 0; i < times.size(); ++i)
      k.keyframes.push_back(
          {int32_t(times[i]), std::vector<float>(values.begin() + long(i * size_t(k.components)),
                                                 values.begin() + long((i + 1) * size_t(k.components)))});
    number = m_writer.keyframeSequence(m_version, k, id);
  } else if (kind == "controller") {
    qvtool::SceneWriter::AnimationController c;
    c.speed = this->number("speed", 1.0f);
    c.weight = this->number("weight", 1.0f);
    std::vector<float> interval = numbers("interval");
    if (interval.size() == 2) {
      c.activeStart = int32_t(interval[0]);
      c.activeEnd = int32_t(interval[1]);
    }
    number = m_writer.animationController(m_version, c, id);
  } else if (kind == "track") {
    number = m_writer.animationTrack(m_version, ref("sequence"), ref("controller"),
                                     uint32_t(this->number("property", 275)), id);
  } else if (kind == "xref") {
    if (arg("file").empty()) refuse(line, "an xref needs a file");
    if (m_writer.objects().size() != m_xrefs) refuse(line, "references to other files come first");
    ++m_xrefs;
    m_options.externalReferences = true;
    // Not a node of its own: what it yields must be used by name.
    number = m_writer.externalReference(arg("file"));
  } else if (kind == "background") {
    std::vector<float> c = numbers("color");
    uint8_t rgba[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < c.size() && i < 4; ++i) rgba[i] = uint8_t(c[i]);
    number = m_writer.background(m_version, rgba, id);
  } else if (kind == "camera") {
    std::vector<float> at = numbers("at");
    float translation[3] = {0.0f, 0.0f, 0.0f};
    for (size_t i = 0; i < at.size() && i < 3; ++i) translation[i] = at[i];
    number = m_writer.perspectiveCamera(m_version, this->number("fovy", 60.0f), this->number("aspect", 1.0f),
                                        this->number("near", 0.1f), this->number("far", 100.0f), translation, id);
    isNode = true;
  } else if (kind == "light") {
    std::vector<float> c = numbers("color");
    uint8_t rgb[3] = {255, 255, 255};
    for (size_t i = 0; i < c.size() && i < 3; ++i) rgb[i] = uint8_t(c[i]);
    number = m_writer.light(m_version, uint8_t(this->number("mode", 129)), rgb, this->number("intensity", 1.0f), id);
    isNode = true;
  } else if (kind == "group") {
    std::vector<uint32_t> children = refs("children");
    std::vector<uint32_t> tracks = refs("tracks");
    number = m_writer.group(m_version, children, id, tracks, placement());
    isNode = true;
  } else if (kind == "mesh") {
    const uint32_t buffer = ref("buffer");
    std::vector<uint32_t> indices = refs("indices");
    std::vector<uint32_t> appearances = refs("appearance");
    number = m_writer.mesh(m_version, buffer, indices, appearances, id, placement());
    isNode = true;
  } else if (kind == "morphmesh") {
    number = m_writer.morphingMesh(m_version, ref("buffer"), refs("indices"), refs("appearance"), refs("targets"),
                                   numbers("weights"), id);
    isNode = true;
  } else if (kind == "world") {
    m_worldArgs = args;
    m_worldName = name;
    // Resolve the world's references now, so that they count as used.
    ref("camera");
    ref("background");
    refs("children");
    return;
  } else {
    refuse(line, "unknown object kind '" + kind + "'");
  }
  m_numbers[name] = number;
  if (isNode) m_nodes.insert(number);
}

qvtool::Bytes Description::write() const {
  Description copy = *this;
  if (copy.m_worldName.empty()) throw Failure{"the description has no world"};
  copy.m_args = &copy.m_worldArgs;
  std::vector<uint32_t> children = copy.refs("children");
  const uint32_t camera = copy.ref("camera");
  const uint32_t background = copy.ref("background");
  for (uint32_t node : copy.m_nodes)
    if (copy.m_referenced.count(node) == 0) {
      children.push_back(node);
      copy.m_referenced.insert(node);
    }
  for (const auto& [name, number] : copy.m_numbers)
    if (copy.m_referenced.count(number) == 0) throw Failure{"'" + name + "' is used by nothing"};
  copy.m_writer.world(copy.m_version, children, camera, background, qvtool::idOfName(copy.m_worldName));
  return copy.m_writer.write(copy.m_options);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qvscene DESCRIPTION OUT.qv\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "qvscene: cannot read %s\n", argv[1]);
    return 1;
  }
  try {
    Description description;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
      ++line;
      std::string::size_type hash = text.find('#');
      if (hash != std::string::npos) text.erase(hash);
      std::vector<std::string> words = split(text, ' ');
      if (words.empty()) continue;
      std::map<std::string, std::string> args;
      std::string name;
      for (size_t i = 1; i < words.size(); ++i) {
        std::string::size_type eq = words[i].find('=');
        if (eq == std::string::npos) {
          if (!name.empty()) refuse(line, "two names");
          name = words[i];
        } else {
          args[words[i].substr(0, eq)] = words[i].substr(eq + 1);
        }
      }
      description.statement(line, words[0], name, args);
    }
    qvtool::Bytes bytes = description.write();
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "qvscene: cannot write %s\n", argv[2]);
      return 1;
    }
  } catch (const Failure& failure) {
    std::fprintf(stderr, "qvscene: %s\n", failure.text.c_str());
    return 1;
  }
  return 0;
}
