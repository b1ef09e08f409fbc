/*
 * Walks the bytes of a level file and reports the consistency rules it breaks. verifyLevel builds
 * a Reader over the bytes and a Verifier on top of it; the Verifier goes through the script groups
 * first, then through the objects and the bullets. Records are handled as plain byte offsets, with
 * field positions that match the kinds table of LevelWriter.cpp. The two classes share the
 * Reader's bad flag: a read outside the file sets it, the main loops stop on it, and verifyLevel
 * turns it into a failure.
 */
#include "LevelVerifier.h"

#include <set>

namespace levelwriter {
namespace {

// Bounds-checked access to little-endian words. A failed read sets bad and gives a harmless value
// instead of throwing, and bad is not reset, so callers can chain reads and test it later. The
// bytes are held by reference and must outlive the Reader.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : b(bytes) {}

  // The position is 64-bit so that adding 4 near the top of the int range cannot wrap.
  int32_t word(int64_t at) {
    if (at < 0 || at + 4 > static_cast<int64_t>(b.size())) {
      bad = true;
      return 0;
    }
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
  }
  // A record reference: -1 for null.
  int32_t ref(int64_t at) {
    // A reference must be a multiple of four with at least one whole word behind it. Once bad is
    // set, by this read or an earlier one, the result is -1.
    const int32_t v = word(at);
    if (v != -1 && (v < 0 || v % 4 != 0 || v + 4 > static_cast<int64_t>(b.size()))) bad = true;
    return bad ? -1 : v;
  }
  int32_t count(int64_t at) {
    const int32_t n = word(at);
    // Each list element takes four bytes, so a count above a quarter of the file size cannot be
    // real. The cap also keeps a damaged count from driving a very long loop.
    if (n < 0 || n > static_cast<int32_t>(b.size() / 4)) {
      bad = true;
      return 0;
    }
    return n;
  }
  // A list is a count word followed by the offset of its array. element(80, 2) reads the array's
  // offset at 84, then the reference at array + 8.
  int32_t element(int64_t countAt, int32_t i) { return ref(ref(countAt + 4) + int64_t{4} * i); }
  // The word at this position is the string's offset, not the string itself. Units are read up to
  // a zero unit; reaching the end of the file first sets bad.
  std::u16string text(int64_t at) {
    const int32_t s = word(at);
    std::u16string out;
    if (s == -1) return u"null";
    for (int64_t i = s; i >= 0 && i + 2 <= static_cast<int64_t>(b.size()); i += 2) {
      const char16_t c = static_cast<char16_t>(b[i] | b[i + 1] << 8);
      if (c == 0) return out;
      out.push_back(c);
    }
    bad = true;
    return out;
  }
  const std::vector<uint8_t>& b;
  bool bad = false;
};

std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Folds the units from last to first and keeps 30 bits of the magnitude. For "A" the sum is 65 +
// 1013904223 = 1013904288, which is already below the mask. Names are compared by this value, so
// two names with equal hashes count as the same one.
int32_t nameHash(const std::u16string& s) {
  if (s.empty()) return 0;
  uint32_t h = 0;
  for (std::size_t i = s.size(); i-- > 0;) h = h * 1664525u + s[i] + 1013904223u;
  // The negation is done unsigned, where it is defined even for 0x80000000.
  const uint32_t magnitude = static_cast<int32_t>(h) < 0 ? 0u - h : h;
  return static_cast<int32_t>(magnitude & 0x3FFFFFFFu);
}

// Runs the rules over offsets obtained from the Reader and appends one line per broken rule. It
// owns neither the Reader nor the output list.
class Verifier {
 public:
  Verifier(Reader& r, std::vector<std::string>* out) : r(r), out(out) {}

  void run() {
    placeholders();
    // The level record is at offset 0, so 80 and 88 are the absolute positions of its objects and
    // bullets lists.
    for (int64_t list : {80, 88}) {
      const int32_t n = r.count(list);
      for (int32_t i = 0; i < n && !r.bad; ++i) object(r.element(list, i));
    }
  }

 private:
  void say(const std::string& line) { out->push_back(line); }
  std::string objectName(int32_t o) { return narrow(r.text(o + 4)); }

  // Groups without an infinity record have no limits to check. With two entities, a max of 3 is
  // reported and a max of 2 passes.
  void group(int32_t g) {
    const int32_t inf = r.ref(g + 16);
    if (inf < 0) return;
    const std::string prefix = "ap_GameDataVerifier::verifyScriptGroup(): script group " + narrow(r.text(g + 4));
    if (r.word(inf + 4) < 1) say(prefix + " has infinity->maxActive->min <= 0");
    if (r.word(inf + 8) > r.count(g + 24)) say(prefix + " has infinity->maxActive->max which exceeds entities count");
    if (r.word(inf + 12) < 1) say(prefix + " has infinity->reachMaximumTime is expected to be positive");
  }

  // Works in two passes over the groups. The first gathers the objects of every placeholder entity
  // and checks their placeholder names against the entity's aliases; the second looks for the same
  // objects used as entities of their own. The passes can't be merged, because the separate entity
  // may come in an earlier group than the placeholder one.
  void placeholders() {
    const int32_t script = r.ref(120);
    if (script < 0) return;
    std::set<int32_t> grouped;
    const int32_t groups = r.count(script + 4);
    for (int32_t g = 0; g < groups && !r.bad; ++g) {
      const int32_t grp = r.element(script + 4, g);
      group(grp);
      const int32_t entities = r.count(grp + 24);
      for (int32_t e = 0; e < entities && !r.bad; ++e) {
        const int32_t entity = r.element(grp + 24, e);
        // Type 2 is PLACEHOLDERS in EntityCodes; the lists read below exist just for that type.
        if (r.word(entity + 24) != 2) continue;
        std::set<int32_t> aliases;
        for (int32_t p = 0; p < r.count(entity + 28) && !r.bad; ++p)
          aliases.insert(nameHash(r.text(r.element(entity + 28, p) + 4)));
        for (int32_t o = 0; o < r.count(entity + 36) && !r.bad; ++o) {
          const int32_t object = r.element(entity + 36, o);
          grouped.insert(object);
          for (int32_t n = 0; n < r.count(object + 20) && !r.bad; ++n) {
            // This is the position of the array slot, not of the string; r.text follows the offset
            // stored there.
            const int32_t name = r.ref(object + 24) + 4 * n;
            if (aliases.count(nameHash(r.text(name))) == 0)
              say("ap_GameDataVerifier::verifyScriptPlaceholders(): object " + objectName(object) +
                  " has unrenamed placeholder " + narrow(r.text(name)) + ", but belongs to placeholder group");
          }
        }
      }
    }
    for (int32_t g = 0; g < groups && !r.bad; ++g) {
      const int32_t grp = r.element(script + 4, g);
      for (int32_t e = 0; e < r.count(grp + 24) && !r.bad; ++e) {
        const int32_t entity = r.element(grp + 24, e);
        // The type is tested first because offset 28 holds an object reference for type 0, but an
        // effect number or a list count for other types, which ref could reject and so set bad.
        if (r.word(entity + 24) == 0 && grouped.count(r.ref(entity + 28)) != 0)
          say("ap_GameDataVerifier::verifyScriptPlaceholders(): object " + objectName(r.ref(entity + 28)) +
              " participates in both script placeholder and as a separate entity, which is incorrect");
      }
    }
  }

  // The word at object + 16 leads to a table of four lists, eight bytes each, so the DEAD routes
  // (3) start at byte 24 of it.
  int32_t routes(int32_t object, int32_t type) { return r.count(r.ref(object + 16) + 8 * type); }
  int32_t route(int32_t object, int32_t type, int32_t i) { return r.element(r.ref(object + 16) + 8 * type, i); }

  // True when some route is open whatever the flags are. A route without a condition settles it;
  // otherwise the flags required across the routes must be the same set as the flags forbidden.
  // One route requiring flag A and another forbidding A passes, the first alone fails, and no
  // routes at all fails. Each set stops growing at 100 flags.
  bool routeCheck(int32_t object, int32_t type) {
    const int32_t n = routes(object, type);
    if (n == 0) return false;
    std::set<int32_t> required, forbidden;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t condition = r.ref(route(object, type, i) + 20);
      if (condition < 0) return true;
      for (int32_t k = 0; k < r.count(condition + 4); ++k)
        if (required.size() < 100) required.insert(r.element(condition + 4, k));
      for (int32_t k = 0; k < r.count(condition + 12); ++k)
        if (forbidden.size() < 100) forbidden.insert(r.element(condition + 12, k));
    }
    return required == forbidden;
  }

  // True when every route of the type has a step of type 6, TERMINAL. It is also true for no
  // routes, so callers run routeCheck on that type first.
  bool terminal(int32_t object, int32_t type) {
    for (int32_t i = 0; i < routes(object, type); ++i) {
      const int32_t rt = route(object, type, i);
      bool found = false;
      for (int32_t s = 0; s < r.count(rt + 12); ++s) found = found || r.word(r.element(rt + 12, s) + 40) == 6;
      if (!found) return false;
    }
    return true;
  }

  // Types are matched by record offset, not by name: some object in the bullets list must use this
  // very type record.
  bool bulletFound(int32_t bulletType) {
    for (int32_t i = 0; i < r.count(88); ++i)
      if (r.ref(r.element(88, i) + 12) == bulletType) return true;
    return false;
  }

  // Checks one object together with its type record. A type shared by several objects is checked
  // again for each, so its findings can repeat.
  void object(int32_t o) {
    if (r.bad) return;
    const std::string name = objectName(o);
    const int32_t type = r.ref(o + 12);
    const std::string prefix = "ap_GameDataVerifier::verifyObj(): object " + name;
    const std::string typeName = narrow(r.text(type + 4));
    // A route finding ends the checks of this object, so the later rules are not reported until
    // its routes are in order.
    if (!routeCheck(o, 0)) return say(prefix + " may not have correct INITIAL route");
    // When each INITIAL route holds a terminal step, the object does not need NORMAL routes.
    if (!terminal(o, 0) && !routeCheck(o, 1)) return say(prefix + " may not have correct NORMAL route");
    const int32_t aims = r.count(type + 104);
    // allLethal is true for an empty list too, but is consulted just when some aim does damage.
    bool anyDamage = false, allLethal = true;
    for (int32_t i = 0; i < aims; ++i) {
      const int32_t aim = r.element(type + 104, i);
      anyDamage = anyDamage || r.word(aim + 20) > 0 || r.word(aim + 8) != 0;
      allLethal = allLethal && r.word(aim + 8) != 0;
    }
    if (anyDamage) {
      bool skipDead = false;
      // INJURED routes are needed as soon as one aim is not lethal. If all of them hold a terminal
      // step, the DEAD routes are not asked for.
      if (!allLethal) {
        if (!routeCheck(o, 2)) return say(prefix + " may not have correct INJURED route");
        skipDead = terminal(o, 2);
      }
      if (!skipDead && !routeCheck(o, 3)) return say(prefix + " may not have correct DEAD route");
    }
    // The unsigned cast catches negative values as well: -1 becomes 4294967295.
    if (static_cast<uint32_t>(r.word(type + 24)) > 100)
      say("ap_GameDataVerifier::verifyObj(): hitPoints for " + typeName + " are out of range [0; 100]");
    const int32_t anims = r.ref(type + 96);
    for (int32_t t = 0; t < 4; ++t)
      for (int32_t i = 0; i < routes(o, t); ++i) {
        const int32_t rt = route(o, t, i);
        for (int32_t s = 0; s < r.count(rt + 12); ++s) {
          const int32_t stepType = r.word(r.element(rt + 12, s) + 40);
          // The type's table has lists for step types 0 to 6; any other type would index outside
          // it.
          if (stepType < 0 || stepType > 6) continue;
          if (r.count(anims + 8 * stepType) == 0)
            say(prefix + " does not have animations for type = " + std::to_string(stepType));
          // Type 2 is SHOOTING, and anims + 16 is its list (8 * 2).
          if (stepType == 2)
            for (int32_t a = 0; a < r.count(anims + 16); ++a) {
              const int32_t anim = r.element(anims + 16, a);
              if (!bulletFound(r.ref(anim + 124)))
                say(prefix + " has incorrect animation " + narrow(r.text(anim + 8)) + ":  bullet is not found");
            }
        }
      }
    const int32_t meshes = r.count(type + 28);
    for (int32_t t = 0; t < 7; ++t)
      for (int32_t a = 0; a < r.count(anims + 8 * t); ++a) {
        const int32_t anim = r.element(anims + 8 * t, a);
        const int32_t mesh = r.word(anim + 12);
        // -1 is accepted as no mesh; otherwise the index must be below the mesh count.
        if (mesh < -1 || mesh >= meshes)
          say("ap_GameDataVerifier::verifyAnim(): object " + typeName + " has incorrect animation " +
              narrow(r.text(anim + 8)) + ":  mesh_ = << " + std::to_string(mesh) + " is out of bounds");
      }
    const bool node = r.word(type + 60) != -1;
    if (meshes == 0 && !node) {
      say("ap_GameDataVerifier::verifyMeshes(): object " + typeName +
          " has both empty meshes and null levelNodeName_, which is incorrect");
    } else {
      if (meshes > 0 && node)
        say("ap_GameDataVerifier::verifyMeshes(): object " + typeName +
            " has both non-empty meshes and non-null levelNodeName_, which is incorrect");
      // Starts false without meshes, so that an object drawn from a level node is not reported.
      // With meshes, at least one needs a minimum of zero or less.
      bool allAbove = meshes > 0;
      for (int32_t i = 0; i < meshes; ++i) allAbove = allAbove && r.word(r.element(type + 28, i) + 16) > 0;
      if (allAbove)
        say("ap_GameDataVerifier::verifyMeshes(): all minHitPoints_ of object meshes " + typeName +
            " are above zero, which is incorrect");
    }
    const int32_t frozenMesh = r.word(type + 48);
    // The frozen mesh matters just when a frozen texture is set at offset 36.
    if (r.word(type + 36) != -1 && (frozenMesh < 0 || frozenMesh >= meshes))
      say("ap_GameDataVerifier::verifyFrozen(): object " + typeName +
          ": obj->frozenBrokenAnimMesh_ = " + std::to_string(frozenMesh) + " is out of bounds");
    const int32_t behaviour = r.ref(o + 8);
    const int32_t typeBehaviour = r.word(type + 8);
    const std::string mismatch = "ap_GameDataVerifier::verifyObj(): object behaviour type of " + name +
                                 " does not correspond to its level behaviour";
    // A missing behaviour record stands for type 0, NONE; otherwise both types must agree. A
    // MARKER (3) also needs its show_life reference.
    if (behaviour < 0) {
      if (typeBehaviour != 0) say(mismatch);
    } else if (r.word(behaviour + 8) != typeBehaviour) {
      say(mismatch);
    } else if (typeBehaviour == 3 && r.word(behaviour + 12) == -1) {
      say("ap_GameDataVerifier::verifyObj(): object marker behaviour of " + name + " has null showLifeFor_ reference");
    }
  }

  Reader& r;
  std::vector<std::string>* out;
};

}  // namespace

// Old findings are dropped first. On failure the list may still hold lines found before the bad
// reference was met.
bool verifyLevel(const std::vector<uint8_t>& bytes, std::vector<std::string>* findings, std::string* error) {
  findings->clear();
  Reader reader(bytes);
  Verifier verifier(reader, findings);
  verifier.run();
  if (reader.bad) {
    *error = "the file is not a level the verifier can walk";
    return false;
  }
  return true;
}

}  // namespace levelwriter
