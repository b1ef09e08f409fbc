/*
 * Converts between YAML text and a tree of YamlNode values, using libyaml's event interface in
 * both directions. For reading, loadYamlText wraps memory in a DataSource and loadYamlDocument
 * drives a Reader, whose methods recurse once per nested collection. The first failure is
 * remembered, unwinds the recursion and turns the whole result into an empty node. For writing,
 * NodeSaver walks the tree and emits matching events into a byte vector. Ordered mappings survive
 * the round trip through a tag that both sides share.
 */
#include "pool_Yaml.h"

#include <yaml.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "ozm_Log.h"

namespace pool {

// ---- node ---------------------------------------------------------------------------------

YamlNode& YamlNode::operator[](const char* key) {
  // Unlike std::map's own operator, a missing key throws and is not inserted, so a lookup cannot
  // change the tree.
  auto it = map.find(key);
  if (it == map.end()) throw std::out_of_range("map::at");
  return it->second;
}

const YamlNode& YamlNode::operator[](const char* key) const {
  auto it = map.find(key);
  if (it == map.end()) throw std::out_of_range("map::at");
  return it->second;
}

// Lets a caller test for an optional key before using operator[], which throws without it.
bool YamlNode::has_key(const std::string& key) const { return map.find(key) != map.end(); }

void YamlNode::set(const char* key, const YamlNode& node) {
  // Copied first: `node` may be this node's own child.
  YamlNode copy = node;
  // Adds the child or replaces an existing one. Only map changes here; type and keys stay as they
  // were.
  map[key] = std::move(copy);
}

YamlNode YamlNode::makeScalar(const std::string& text) {
  YamlNode node;
  node.type = Scalar;
  node.value = text;
  return node;
}

YamlNode YamlNode::makeScalar(float x) {
  char text[64];
  // Six decimals are kept: 0.5 becomes "0.500000", and 0.0000001 becomes "0.000000". The largest
  // float needs 47 characters with its sign, so the buffer is big enough.
  std::snprintf(text, sizeof text, "%f", static_cast<double>(x));
  return makeScalar(std::string(text));
}

bool YamlNode::operator==(const YamlNode& other) const {
  // Compares the whole subtree. Scalars are compared as text, so "1" and "1.0" differ, and the
  // order in keys counts.
  return type == other.type && value == other.value && keys == other.keys && list == other.list && map == other.map;
}

int32_t DataSource::read(void* buffer, int32_t length) {
  // Rejecting lengths of zero or less first makes the unsigned cast below valid; the position test
  // keeps the subtraction from wrapping.
  if (length <= 0 || m_position >= m_size) return 0;
  uint32_t count = m_size - m_position;
  // With 10 bytes, position 8 and a length of 5, count is cut to 2; the next call then returns 0.
  if (static_cast<uint32_t>(length) < count) count = static_cast<uint32_t>(length);
  std::memcpy(buffer, m_data + m_position, count);
  m_position += count;
  return static_cast<int32_t>(count);
}

// ---- reader -------------------------------------------------------------------------------

namespace {

const char kOrderedMappingTag[] = "tag:yaml.org,2002:omap";

int readFromProvider(void* data, unsigned char* buffer, size_t size, size_t* sizeRead) {
  auto* provider = static_cast<qv::IDataProvider*>(data);
  // Capped at 65536 so that a size_t request fits the provider's int32_t length. libyaml simply
  // asks again when it needs more.
  int32_t want = size > 0x10000 ? 0x10000 : static_cast<int32_t>(size);
  int32_t got = provider->read(buffer, want);
  // A failed read ends the input like its end does.
  *sizeRead = got > 0 ? static_cast<size_t>(got) : 0;
  // Returning 1 with a size of 0 is how libyaml's read handler reports the end of input.
  return 1;
}

// One parse: the parser and the first failure. Every event taken is
// released by its Event holder.
class Reader {
 public:
  explicit Reader(yaml_parser_t& parser) : m_parser(parser) {}

  // Owns one libyaml event for the length of a scope, so the early breaks and returns in the
  // reading methods need no cleanup of their own.
  struct Event {
    yaml_event_t event{};
    bool taken = false;
    ~Event() {
      // An event is deleted only once the parser has filled it; a failed parse leaves taken false.
      if (taken) yaml_event_delete(&event);
    }
  };

  // False (and the reader failed) on a parse error, or when the stream ends
  // inside a node: the parser answers nothing but empty events after its
  // stream end, so a reader waiting for a closing event would never stop.
  bool next(Event& e, bool endAllowed = false) {
    // Failure is final: later calls return at once and do not touch the parser again.
    if (m_failed) return false;
    if (!yaml_parser_parse(&m_parser, &e.event)) {
      m_failed = true;
      m_parseError = true;
      return false;
    }
    // Set before the end test, so that an event rejected there is still released.
    e.taken = true;
    if (!endAllowed && (e.event.type == YAML_STREAM_END_EVENT || e.event.type == YAML_NO_EVENT)) {
      m_failed = true;
      return false;
    }
    return true;
  }

  bool enter() {
    // Bounds the recursion, and with it the stack that deeply nested input can use. A depth of
    // exactly kYamlMaxDepth is accepted. On failure the callers return without leave, which does
    // no harm because the parse is already over.
    if (++m_depth > kYamlMaxDepth) {
      m_failed = true;
      m_tooDeep = true;
    }
    return !m_failed;
  }
  void leave() { --m_depth; }

  static std::string scalarText(const yaml_event_t& e) {
    // Uses the stored length, not a terminator, so a zero byte inside the text is kept.
    return std::string(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
  }

  // Call it only for a sequence start event, as the event data is a union. Untagged sequences have
  // a null tag, which strcmp must not receive.
  static bool isOrderedMappingStart(const yaml_event_t& e) {
    return e.data.sequence_start.tag != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(e.data.sequence_start.tag), kOrderedMappingTag) == 0;
  }

  // The rest of a mapping whose start was just taken.
  YamlNode mapping() {
    YamlNode node;
    node.type = YamlNode::Mapping;
    if (!enter()) return node;
    for (;;) {
      Event key;
      if (!next(key)) break;
      if (key.event.type == YAML_MAPPING_END_EVENT) break;
      if (key.event.type != YAML_SCALAR_EVENT) continue;
      // The entry is created before its value is read. A repeated key finds the same entry, and
      // its new value overwrites the earlier one.
      YamlNode& child = node.map[scalarText(key.event)];
      // False means a failure or a closing event that value has already consumed. Either way this
      // mapping must not read on, or it would take events belonging to its parent.
      if (!value(child)) break;
    }
    leave();
    return node;
  }

  // Reads events until one gives the value. False when the mapping ended
  // instead (an alias skipped before a closing event leaves no value): the
  // key keeps an empty node and the caller's mapping is complete.
  bool value(YamlNode& out) {
    for (;;) {
      Event e;
      if (!next(e)) return false;
      switch (e.event.type) {
        case YAML_SCALAR_EVENT: out = YamlNode::makeScalar(scalarText(e.event)); return true;
        // The nested call returns a node even when it failed, so the flag, not the node, decides
        // the answer.
        case YAML_MAPPING_START_EVENT: out = mapping(); return !m_failed;
        case YAML_SEQUENCE_START_EVENT:
          out = isOrderedMappingStart(e.event) ? orderedMapping() : sequence();
          return !m_failed;
        case YAML_MAPPING_END_EVENT:
        case YAML_SEQUENCE_END_EVENT: return false;
        default: break;
      }
    }
  }

  YamlNode orderedMapping() {
    YamlNode node;
    node.type = YamlNode::OrderedMapping;
    if (!enter()) return node;
    for (;;) {
      Event e;
      if (!next(e) || e.event.type == YAML_SEQUENCE_END_EVENT) break;
      if (e.event.type != YAML_MAPPING_START_EVENT) continue;
      YamlNode pair = mapping();
      // Leaves before a half-read pair can enter the node.
      if (m_failed) break;
      if (pair.map.empty()) continue;
      auto first = pair.map.begin();
      node.map[first->first] = std::move(first->second);
      // keys records each mention in document order while map holds one value per key. Pairs a: 1,
      // b: 2, a: 3 give keys a, b, a, and map has a = 3 and b = 2.
      node.keys.push_back(first->first);
    }
    leave();
    return node;
  }

  // Scalars, sequences and mappings become items in their order; an alias adds no item. A tagged
  // ordered mapping nested directly in a sequence is read as a plain sequence of mappings.
  YamlNode sequence() {
    YamlNode node;
    node.type = YamlNode::Sequence;
    if (!enter()) return node;
    for (;;) {
      Event e;
      if (!next(e) || e.event.type == YAML_SEQUENCE_END_EVENT) break;
      if (e.event.type == YAML_SCALAR_EVENT)
        node.list.push_back(YamlNode::makeScalar(scalarText(e.event)));
      else if (e.event.type == YAML_SEQUENCE_START_EVENT)
        node.list.push_back(sequence());
      else if (e.event.type == YAML_MAPPING_START_EVENT)
        node.list.push_back(mapping());
      if (m_failed) break;
    }
    leave();
    return node;
  }

  // The last mapping completed at this level wins, so a stream of several documents gives the
  // mapping of the last one that has one.
  YamlNode document() {
    YamlNode result;
    for (;;) {
      Event e;
      // The one place where the stream may end normally, hence endAllowed.
      if (!next(e, true)) break;
      if (e.event.type == YAML_STREAM_END_EVENT || e.event.type == YAML_NO_EVENT) break;
      if (e.event.type == YAML_MAPPING_START_EVENT) {
        YamlNode read = mapping();
        if (m_failed) break;
        result = std::move(read);
      }
    }
    // After a failure even a mapping that was completed earlier is discarded, so the caller never
    // gets part of a stream.
    return m_failed ? YamlNode() : result;
  }

  // Must run before the parser is deleted, since the message and positions are read from it.
  // libyaml counts lines and columns from 0, so 1 is added. With neither reason flag set, the
  // stream ended inside a node.
  void logFailure(const char* sourceName) const {
    if (m_parseError) {
      ozm_log_internal(0, "yaml: %s: parse error at line %lu, column %lu: %s\n", sourceName,
                       static_cast<unsigned long>(m_parser.problem_mark.line + 1),
                       static_cast<unsigned long>(m_parser.problem_mark.column + 1),
                       m_parser.problem != nullptr ? m_parser.problem : "unknown");
    } else if (m_tooDeep) {
      ozm_log_internal(0, "yaml: %s: nesting deeper than %d at line %lu, column %lu\n", sourceName, kYamlMaxDepth,
                       static_cast<unsigned long>(m_parser.mark.line + 1),
                       static_cast<unsigned long>(m_parser.mark.column + 1));
    } else {
      ozm_log_internal(0, "yaml: %s: the stream ended inside a node at line %lu, column %lu\n", sourceName,
                       static_cast<unsigned long>(m_parser.mark.line + 1),
                       static_cast<unsigned long>(m_parser.mark.column + 1));
    }
  }

  bool failed() const { return m_failed; }

 private:
  // Borrowed: loadYamlDocument creates the parser and deletes it after the Reader's last use.
  yaml_parser_t& m_parser;
  bool m_failed = false;
  bool m_parseError = false;
  bool m_tooDeep = false;
  // The number of collections currently open, raised by enter and lowered by leave.
  int m_depth = 0;
};

}  // namespace

YamlNode loadYamlDocument(qv::IDataProvider& provider, const char* sourceName) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) {
    ozm_log_internal(0, "yaml: %s: the parser could not be made\n", sourceName);
    return YamlNode();
  }
  // The parser pulls its input through the callback while it parses, so the provider must stay
  // alive until the document has been read.
  yaml_parser_set_input(&parser, &readFromProvider, &provider);
  Reader reader(parser);
  YamlNode result = reader.document();
  if (reader.failed()) reader.logFailure(sourceName);
  yaml_parser_delete(&parser);
  return result;
}

YamlNode loadYamlText(const void* data, size_t size, const char* sourceName) {
  // DataSource counts in 32 bits, so a longer text would be cut by the cast below.
  if (size > UINT32_MAX) {
    ozm_log_internal(0, "yaml: %s: text too long\n", sourceName);
    return YamlNode();
  }
  DataSource source(data, static_cast<uint32_t>(size));
  return loadYamlDocument(source, sourceName);
}

// ---- writer -------------------------------------------------------------------------------

namespace {

int appendToVector(void* data, unsigned char* buffer, size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(data);
  // Appends, so bytes already in the vector stay in front of the YAML text.
  out->insert(out->end(), buffer, buffer + size);
  return 1;
}

// libyaml's initialisers take non-const text but copy it, so the string is not modified and need
// only live through the call.
yaml_char_t* chars(const std::string& text) { return reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.c_str())); }

class NodeSaver {
 public:
  explicit NodeSaver(yaml_emitter_t& emitter) : m_emitter(emitter) {}

  // The emitter takes over the event whether or not it succeeds, so callers must not delete it
  // afterwards.
  bool emit(yaml_event_t& event) { return yaml_emitter_emit(&m_emitter, &event) != 0; }

  bool scalar(const std::string& text) {
    yaml_event_t event;
    // The two 1s let the tag be left out in plain and in quoted form. Plain style is only a
    // request: the emitter switches to quotes where the text could not stand plain.
    if (!yaml_scalar_event_initialize(&event, nullptr, nullptr, chars(text), static_cast<int>(text.size()), 1, 1,
                                      YAML_PLAIN_SCALAR_STYLE))
      return false;
    return emit(event);
  }

  // A failed child shows at the next emit of its parent, which then fails.
  bool save(const YamlNode& node) {
    yaml_event_t event;
    switch (node.type) {
      case YamlNode::Scalar: return scalar(node.value);
      case YamlNode::Sequence:
        if (!yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1, YAML_ANY_SEQUENCE_STYLE)) return false;
        if (!emit(event)) return false;
        for (const YamlNode& item : node.list) save(item);
        yaml_sequence_end_event_initialize(&event);
        return emit(event);
      case YamlNode::OrderedMapping: {
        // The tagged sequence of one-pair mappings the reader understands,
        // in document order; a repeated key is written once per mention.
        std::string tag = kOrderedMappingTag;
        // The 0 marks the tag as not implied, so it is written out. Without it the reader would
        // take this for a plain sequence and lose the ordered form.
        if (!yaml_sequence_start_event_initialize(&event, nullptr, chars(tag), 0, YAML_ANY_SEQUENCE_STYLE))
          return false;
        if (!emit(event)) return false;
        for (const std::string& key : node.keys) {
          auto child = node.map.find(key);
          // A key listed in keys but absent from map is skipped whole, before its one-pair mapping
          // is opened.
          if (child == node.map.end()) continue;
          yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
          if (!emit(event)) return false;
          if (!scalar(key)) return false;
          save(child->second);
          yaml_mapping_end_event_initialize(&event);
          if (!emit(event)) return false;
        }
        yaml_sequence_end_event_initialize(&event);
        return emit(event);
      }
      // Any type other than the three above is written as a mapping, in map's own iteration order;
      // keys is not consulted.
      default:
        if (!yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE)) return false;
        if (!emit(event)) return false;
        for (const auto& [key, child] : node.map) {
          if (!scalar(key)) return false;
          save(child);
        }
        yaml_mapping_end_event_initialize(&event);
        return emit(event);
    }
  }

 private:
  yaml_emitter_t& m_emitter;
};

}  // namespace

int saveYamlDocument(std::vector<uint8_t>& out, const YamlNode& root) {
  yaml_emitter_t emitter;
  if (!yaml_emitter_initialize(&emitter)) return 0;
  yaml_emitter_set_output(&emitter, &appendToVector, &out);
  NodeSaver saver(emitter);
  yaml_event_t event;
  // Each step runs only if the one before it succeeded, which keeps the events in the order
  // libyaml demands. The 0 arguments ask for explicit document start and end markers.
  bool ok = yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING) && saver.emit(event) &&
            yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 0) && saver.emit(event) &&
            saver.save(root) && yaml_document_end_event_initialize(&event, 0) && saver.emit(event) &&
            yaml_stream_end_event_initialize(&event) && saver.emit(event);
  // Reached on success and failure alike, as the chain above only sets ok. After a failure the
  // vector may already hold part of the text.
  yaml_emitter_delete(&emitter);
  return ok ? 1 : 0;
}

bool scalarAsFloat(const std::string& text, float& value) {
  // strtod would skip leading white space by itself, so such text is refused here. The unsigned
  // cast matters because isspace is undefined for negative values.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  // strtod sets errno only on a range error and never clears it, so an old value would look like a
  // failure.
  errno = 0;
  const double read = std::strtod(text.c_str(), &end);
  // The whole text must be used: "1.5" passes and "1.5x" does not.
  if (end != text.c_str() + text.size() || errno == ERANGE) return false;
  // A float cannot hold what lies beyond its range: the conversion itself
  // would be undefined.
  if (!std::isfinite(read) || std::fabs(read) > double(FLT_MAX)) return false;
  // Written only on success, so a default the caller placed in value survives a refusal.
  value = static_cast<float>(read);
  return true;
}

}  // namespace pool
