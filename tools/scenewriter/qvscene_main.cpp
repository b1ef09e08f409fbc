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
//   appearance app material=mat compositing=cm polygon=pm fog=fg layer=0
//   light sun mode=129 color=255,255,255 intensity=1
//   group g children=a,b
//   mesh m buffer=vb indices=tri appearance=app
//   morphmesh mm buffer=vb indices=tri appearance=app targets=vb2 weights=0.5
//   world w camera=cam background=bg children=g
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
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
  // The world is written last, with every unreferenced node as a child.
  std::map<std::string, std::string> m_worldArgs;
  std::string m_worldName;
  const std::map<std::string, std::string>* m_args = nullptr;
  int m_line = 0;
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
    number = m_writer.appearance(m_version, a, id);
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
    number = m_writer.group(m_version, refs("children"), id);
    isNode = true;
  } else if (kind == "mesh") {
    number = m_writer.mesh(m_version, ref("buffer"), refs("indices"), refs("appearance"), id);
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
