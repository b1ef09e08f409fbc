/*
 * Loads the game's texts, resource names and fonts for the phone's locale, and fits 3D drawing to
 * the screen. The functions share one file-wide state, which init fills and release empties. init
 * loads the text table first, because font names carry a locale suffix, then works out the used
 * area and the vertical offset. fitCamera applies both to a camera and records its slope, which
 * the two compensate functions need, so it has to run before them. The rest convert between
 * points, pixels and normalized coordinates, or set up viewports and stereo eyes.
 */
#include "ap_RES.h"

#include <cmath>

#include "ap_APGameCanvas.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "jgp_FontGlyph.h"
#include "jgp_RasterFont.h"
#include "jgp_Window.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_World.h"
#include "m3g/mid_Graphics.h"
#include "midp/mid_Class.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_InputStream.h"
#include "midp/mid_Object.h"
#include "midp/mid_String.h"
#include "midp/mid_StringBuffer.h"
#include "midp/mid_System.h"

namespace {

struct ResourceName {
  int32_t id;
  const char* name;
};

// The built-in resource file names; ids not listed have none.
const ResourceName ResourceNames[] = {
    {0, "/dbg.r2x"},
    {1, "/ttl_"},
    {2, "/menu_"},
    {3, "/txt_"},
    {4, "/special.r2x"},
    {5, "/menu_up"},
    {6, "/kw.ctx"},
    {7, "/zan02.ctx"},
    {8, "/bt1.ctx"},
    {9, "/bt2.ctx"},
    {10, "/kls.ctx"},
    {11, "/klt.ctx"},
    {12, "/rop.ctx"},
    {13, "/shd.ctx"},
    {14, "/top.ctx"},
    {15, "/zan.ctx"},
    {16, "/znb.ctx"},
    {17, "/bt3.ctx"},
    {18, "/sky.ctx"},
    {19, "/zan01.ctx"},
    {20, "/zan03.ctx"},
    {21, "/bt4.ctx"},
    {22, "/lck.ctx"},
    {23, "/bt3.ctx"},
    {24, "/ppr.ctx"},
    {25, "/ml0.ctx"},
    {26, "/ml1.ctx"},
    {27, "/ml1_1.ctx"},
    {28, "/ml1_2.ctx"},
    {29, "/ml2_0.ctx"},
    {30, "/ml2.ctx"},
    {31, "/ml3.ctx"},
    {32, "/ml4.ctx"},
    {33, "/ml5.ctx"},
    {34, "/ml6.ctx"},
    {35, "/ml7.ctx"},
    {36, "/ppg.ctx"},
    {37, "/op.ctx"},
    {38, "/lse.ctx"},
    {39, "/bn2.ctx"},
    {40, "/op2.ctx"},
    {41, "/hlp.ctx"},
    {42, "/hl2.ctx"},
    {43, "/hl1.ctx"},
    {44, "/hlpNo3D.ctx"},
    {45, "/logo_00.ctx"},
    {46, "/rob.ctx"},
    {47, "/bow.ctx"},
    {48, "/kw1_0.ctx"},
    {49, "/wiz.ctx"},
    {50, "/bt5.ctx"},
    {51, "/lck.ctx"},
    {57, "/digits.r2x"},
    {58, "/digits_add.r2x"},
    {65, "/mbk.m3g"},
    {66, "/mm.m3g"},
    {67, "/ml.m3g"},
    {68, "/mig.m3g"},
    {69, "/mq.m3g"},
    {70, "/mmc.m3g"},
    {71, "/mvk.m3g"},
    {72, "/mop.m3g"},
    {73, "/mbr.m3g"},
    {74, "/mhs.m3g"},
    {75, "/mh.m3g"},
    {76, "/mhc.m3g"},
    {77, "/mhsc.m3g"},
    {78, "/mhb.m3g"},
    {79, "/mha.m3g"},
    {80, "/mom.m3g"},
    {230, "/msm.mp3"},
    {231, "/mb0.mp3"},
    {232, "/mbn.mp3"},
    {233, "/level_01_env.mp3"},
    {234, "/level_02_env.mp3"},
    {235, "/level_03_env.mp3"},
    {236, "/level_05_env.mp3"},
    {237, "/level_06_env.mp3"},
    {238, "/level_07_env.mp3"},
    {239, "/level_08_env.mp3"},
    {240, "/level_09_env.mp3"},
    {241, "/level_11_env.mp3"},
    {242, "/level_12_env.mp3"},
    {244, "/clk.ivt"},
    {245, "/pht.ivt"},
    {246, "/stringing_bow_0.ivt"},
    {247, "/stringing_bow_1.ivt"},
    {248, "/stringing_bow_2.ivt"},
    {249, "/stringing_bow_3.ivt"},
    {250, "/stringing_bow_4.ivt"},
    {251, "/shooting_bow.ivt"},
    {252, "/collapse_stone_01.ivt"},
    {253, "/collapse_stone_02.ivt"},
    {254, "/collapse_wood_01.ivt"},
    {255, "/collapse_wood_02.ivt"},
    {256, "/dragon_chains.ivt"},
    {257, "/dragon_scare.ivt"},
    {258, "/tree_death.ivt"},
    {259, "/tree_idle.ivt"},
    {262, "/splash.m3g"},
};

// Locale prefixes in the order they are tried: language, script group and
// whether the font locale becomes the language.
struct LocaleRule {
  const char16_t* prefix;
  const char* language;
  const char* script;
  bool ownFonts;
};

// Matching is by prefix and the first hit wins, so pt-BR has to stand before pt: "pt-BR" gives
// pt-br, while "pt-PT" goes on to pt.
const LocaleRule LocaleRules[] = {
    {u"ko", "ko", "ko", false},       {u"it", "it", "eu", false}, {u"es", "es", "eu", false},
    {u"fr", "fr", "eu", false},       {u"de", "de", "eu", false}, {u"ru", "ru", "ru", false},
    {u"pt-BR", "pt-br", "eu", false}, {u"pt", "pt", "eu", false}, {u"ja", "ja", "ja", true},
    {u"ar", "ar", "ar", false},
};

// Fonts by resource name, in the order they are loaded.
const int32_t FontLoadOrder[] = {0, 1, 2, 5, 3, 4};
// The ids in FontLoadOrder index the fonts array directly, so each has to stay below this count.
constexpr int32_t FontCount = 6;

// The object pointers are counted references, so release clears them one by one before it
// overwrites the struct with a fresh one.
struct State {
  mid_String* fontLocale = nullptr;
  mid_String* language = nullptr;
  mid_String* scriptGroup = nullptr;
  com_RefArray* texts = nullptr;
  com_RefArray* names = nullptr;
  mid_String* emptyText = nullptr;
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  int32_t usedWidth = 0;
  int32_t usedHeight = 0;
  float usedAspect = 0.0f;
  // Added to normalized y by the fitted projection; the used height spans 2 such units.
  float verticalOffset = 0.0f;
  // Half the view's height at distance 1, from the last fitCamera. It is 0 until then, which makes
  // the shift in shiftNode 0 as well.
  float viewSlope = 0.0f;
  float viewExtent = 0.0f;
  jgp_RasterFont* fonts[FontCount] = {};
  // The toolkit's shared text styles: made, kept and dropped here.
  jgp_FontGlyphCommon* common = nullptr;
  // Depth and convergence are in thousandths: applyEyeOffset scales both by 0.001, so the defaults
  // mean 0.14 between the eyes and a convergence distance of 11.
  int32_t stereoDepth = 140;
  int32_t stereoConvergence = 11000;
  bool stereoSkew = true;
};

State res;

void setString(mid_String** slot, const char* text) {
  com_Ref<mid_String> s;
  mid_String::create(s.slot(), text);
  com_store(slot, s.get());
}

// A null b adds nothing, so a name asked for before the locale is known simply stays without its
// suffix.
com_Ref<mid_String> concat(const mid_String* a, const mid_String* b) {
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer(a));
  if (b != nullptr) buffer->append(b);
  com_Ref<mid_String> out;
  buffer->toString(out.slot());
  return out;
}

// The language "de" gives "/lang_de.res".
com_Ref<mid_String> tableName(const mid_String* language) {
  com_Ref<mid_String> prefix;
  mid_String::create(prefix.slot(), "/lang_");
  com_Ref<mid_String> withLanguage = concat(prefix.get(), language);
  com_Ref<mid_String> suffix;
  mid_String::create(suffix.slot(), ".res");
  return concat(withLanguage.get(), suffix.get());
}

void openResource(mid_InputStream** out, const mid_String* name) {
  com_Ref<mid_Class> anyClass(new mid_Class(mid_Object::getClassInfo()));
  anyClass->getResourceAsStream(out, name);
}

// The log takes single chars, so each UTF-16 unit from 0x80 up is written as a question mark.
void writeAscii(com_LogStream& log, const mid_String* text) {
  if (text == nullptr) {
    log.write("null");
    return;
  }
  for (int32_t i = 0; i < text->length(); ++i) {
    const char16_t c = text->charAt(i);
    log.write(static_cast<char>(c < 0x80 ? c : '?'));
  }
}

// The names table, made on first use, with the script and font suffixes.
void buildNames() {
  if (res.names != nullptr) return;
  com_store(&res.names, com_RefArray::create(ap_RES::ResourceNameCount));
  com_Ref<mid_String> empty;
  mid_String::create(empty.slot());
  for (const ResourceName& entry : ResourceNames) {
    com_Ref<mid_String> name;
    mid_String::create(name.slot(), entry.name);
    if (entry.name[0] == 0) name = empty;
    // The title, menu and text fonts are shared by script: German and French both use "/ttl_eu",
    // Russian uses "/ttl_ru".
    if (entry.id == 1 || entry.id == 2 || entry.id == 3) name = concat(name.get(), res.scriptGroup);
    // This one follows the font locale instead, so it ends in "ja" for Japanese and in "ko" for
    // the other languages.
    if (entry.id == 5) name = concat(name.get(), res.fontLocale);
    res.names->set(entry.id, name.get());
  }
}

// Made on demand, because detectLocale may need the styles to set the text direction. The toolkit
// is given the same object, so both sides see one set.
jgp_FontGlyphCommon* sharedStyles() {
  if (res.common == nullptr) {
    com_store(&res.common, new jgp_FontGlyphCommon());
    jgp_FontGlyphCommon::setInstance(res.common);
  }
  return res.common;
}

bool startsWith(const mid_String* text, const char16_t* prefix) {
  int32_t i = 0;
  for (; prefix[i] != 0; ++i)
    if (i >= text->length() || text->charAt(i) != prefix[i]) return false;
  return true;
}

}  // namespace

// The steps depend on each other: the texts fix the locale, the locale fixes the font names, and
// the styles can only take fonts that are loaded. Returns the vertical offset.
float ap_RES::init(int32_t screenWidth, int32_t screenHeight) {
  sharedStyles();
  loadTexts();
  res.screenWidth = screenWidth;
  res.screenHeight = screenHeight;
  com_LogStream::get(com_LogStream::Information)
      .write("=== Used screen size : ")
      .write(screenWidth)
      .write(" x ")
      .write(screenHeight)
      .write("\n");
  // The resource id doubles as the index in the fonts array. The old font is let go before its
  // slot is handed to the loader.
  for (int32_t id : FontLoadOrder) {
    com_Ref<mid_String> name;
    getResName(name.slot(), id);
    com_clear(&res.fonts[id]);
    jgp_RasterFont::load(&res.fonts[id], name.get(), 0, 0, 0);
  }
  jgp_FontGlyphCommon* presets = sharedStyles();
  presets->defaultPreset_.set(true, static_cast<int32_t>(0xFF000000u), res.fonts[0]);
  // Font 0 belongs to the default preset, so style i takes font i + 1, up to font 5.
  for (int32_t i = 0; i < 5; ++i) presets->styles[i].set(false, -1, res.fonts[i + 1]);
  jgp_RootWindow::create(screenWidth, screenHeight);

  res.usedWidth = screenWidth;
  const float width = static_cast<float>(screenWidth);
  // A screen narrower than MaxAspect is cut in height instead of being filled. If width /
  // MaxAspect is 300.5 on a screen 400 high, the used height is 300 - 1 = 299. The test for a
  // positive height comes first to keep the division valid.
  res.usedHeight = screenHeight > 0 && width / static_cast<float>(screenHeight) < MaxAspect
                       ? static_cast<int32_t>(width / MaxAspect) - 1
                       : screenHeight;
  // The height is a divisor in the next lines, so it must not be 0.
  if (res.usedHeight < 1) res.usedHeight = 1;
  res.usedAspect = width / static_cast<float>(res.usedHeight);
  // Equals usedAspect / MaxAspect - 1. With the 299 above it is 1.5 / 299, about 0.005; a screen
  // whose aspect is 1.5 times MaxAspect gets 0.5.
  res.verticalOffset = (width / MaxAspect - static_cast<float>(res.usedHeight)) / static_cast<float>(res.usedHeight);
  return res.verticalOffset;
}

void ap_RES::release() {
  com_clear(&res.texts);
  com_clear(&res.emptyText);
  com_clear(&res.language);
  com_clear(&res.scriptGroup);
  com_clear(&res.fontLocale);
  com_clear(&res.names);
  // The toolkit's pointer is taken back only if it still names our object; styles installed by
  // someone else stay in place.
  if (jgp_FontGlyphCommon::getInstance() == res.common) jgp_FontGlyphCommon::setInstance(nullptr);
  com_clear(&res.common);
  // Fonts have to be unloaded before the cache they belong to is destroyed below.
  for (jgp_RasterFont*& font : res.fonts) {
    jgp_RasterFont::unload(font);
    com_clear(&font);
  }
  // The resources own the font cache: nothing loads a font after them.
  jgp_RasterFont::destroyCache();
  jgp_RootWindow::destroy();
  // The counted pointers are null by now, so nothing is lost by overwriting them. This also puts
  // sizes, view values and stereo settings back to their defaults.
  res = State();
}

// Gives null for an id outside the table, before the texts are loaded, and for entries that a
// table cut short never filled.
void ap_RES::getText(mid_String** out, int32_t id) {
  com_clear(out);
  if (res.texts != nullptr && id >= 0 && id < res.texts->length())
    com_store(out, static_cast<mid_String*>(res.texts->get(id)));
}

// Ids inside the table that have no listed name give null too.
void ap_RES::getResName(mid_String** out, int32_t id) {
  com_clear(out);
  buildNames();
  if (id >= 0 && id < res.names->length()) com_store(out, static_cast<mid_String*>(res.names->get(id)));
}

// Sets language, script group and font locale together. With no locale property, or one that
// matches no rule, they are en, eu and ko.
void ap_RES::detectLocale() {
  com_Ref<mid_String> key;
  mid_String::create(key.slot(), "microedition.locale");
  com_Ref<mid_String> locale;
  mid_System::getProperty(locale.slot(), key.get());
  com_LogStream& log = com_LogStream::get(com_LogStream::Information);
  log.write("doh_RES::detectLocale(): phone locale : ");
  writeAscii(log, locale.get());
  log.write("\n");

  const char* language = "en";
  const char* script = "eu";
  bool ownFonts = false;
  bool arabic = false;
  if (locale) {
    for (const LocaleRule& rule : LocaleRules)
      if (startsWith(locale.get(), rule.prefix)) {
        language = rule.language;
        script = rule.script;
        ownFonts = rule.ownFonts;
        // Among the rules only "ar" begins with an a, so the first letter is enough.
        arabic = rule.language[0] == 'a';
        break;
      }
  }
  setString(&res.language, language);
  setString(&res.scriptGroup, script);
  setString(&res.fontLocale, ownFonts ? language : "ko");
  if (arabic) sharedStyles()->rightToLeft = true;

  com_Ref<mid_InputStream> table;
  // Opened only to see whether the language has a text table. If not, all three settings go back
  // to English, so texts and fonts still match each other; loadTexts opens the table again to read
  // it.
  openResource(table.slot(), tableName(res.language).get());
  if (!table) {
    setString(&res.language, "en");
    setString(&res.scriptGroup, "eu");
    setString(&res.fontLocale, "ko");
  }
  log.write("ap_RES::detectLocale(): using locale: ");
  writeAscii(log, locale.get());
  log.write("\n");
}

// The table is a count followed by that many texts in readUTF form, and a text's id is its
// position. With no table or a bad count the game runs with an empty list.
void ap_RES::loadTexts() {
  detectLocale();
  com_clear(&res.texts);
  com_clear(&res.emptyText);
  mid_String::create(&res.emptyText);
  com_Ref<mid_InputStream> source;
  openResource(source.slot(), tableName(res.language).get());
  int32_t count = 0;
  com_Ref<mid_DataInputStream> in;
  if (source) {
    in.reset(new mid_DataInputStream(source.get()));
    count = in->readInt();
    // Every text takes at least its two length bytes: a count the file
    // cannot hold is damage, not a reason to allocate.
    const int32_t room = in->available() / 2;
    // With 100 bytes left after the count, 50 texts is the highest count accepted.
    if (in->hasError() || count < 0 || count > room) {
      com_LogStream::get(com_LogStream::Error).write("ap_RES::loadTexts(): bad text count ").write(count).write("\n");
      count = 0;
    }
  }
  // A count of 0 also covers the case without a source, where the loop must not run because there
  // is no reader.
  com_store(&res.texts, com_RefArray::create(count));
  for (int32_t id = 0; id < count; ++id) {
    com_Ref<mid_String> text;
    in->readUTF(text.slot());
    // The texts read so far are kept; the remaining entries stay null.
    if (in->hasError()) {
      com_LogStream::get(com_LogStream::Error).write("ap_RES::loadTexts(): table ends at text ").write(id).write("\n");
      break;
    }
    // A text of just two quote characters stands for an empty one, and all such entries share one
    // string.
    if (text->length() == 2 && text->charAt(0) == u'"' && text->charAt(1) == u'"') {
      res.texts->set(id, res.emptyText);
      continue;
    }
    // The check only logs, and the text is stored whatever its result. Ids start at 0 and logged
    // lines at 1.
    checkMarkup(id + 1, text.get());
    res.texts->set(id, text.get());
  }
  // Names built earlier may carry the suffixes of another locale, so they are dropped and made
  // again now that the locale is settled.
  com_clear(&res.names);
  buildNames();
}

// Tags are a character in angle brackets, closed by the same one after a slash, and cannot nest.
// "<2>Hi</2>" passes; "<2>Hi</1>", "<2>Hi" and "<2>a<3>" fail with 2 blamed. failedPreset is
// written only on failure, and null or empty text passes.
bool ap_RES::checkMarkup(int32_t line, const mid_String* text, int32_t* failedPreset) {
  if (text == nullptr || text->length() == 0) return true;
  int32_t open = -1;
  int32_t tagStart = -1;
  const int32_t n = text->length();
  bool good = true;
  int32_t blamed = -1;
  for (int32_t i = 0; i < n && good; ++i) {
    const char16_t c = text->charAt(i);
    if (tagStart < 0) {
      if (c == u'<') tagStart = i;
      continue;
    }
    // A '<' inside an unfinished tag gives up that tag; the tag read from
    // here on is the one that counts.
    if (c == u'<') {
      tagStart = i;
      continue;
    }
    if (c != u'>') continue;
    // Only the character right after the bracket counts, or the one after the slash in a closing
    // tag; the rest of the tag is ignored. A closing tag with nothing open is accepted.
    const char16_t first = tagStart + 1 < n ? text->charAt(tagStart + 1) : 0;
    if (first == u'/') {
      if (open >= 0) {
        const char16_t closing = tagStart + 2 < n ? text->charAt(tagStart + 2) : 0;
        if (closing != static_cast<char16_t>(u'0' + open)) {
          good = false;
          blamed = open;
        } else {
          open = -1;
        }
      }
    } else if (open >= 0) {
      // A second opening tag before the first is closed: the blame goes to the one still open.
      good = false;
      blamed = open;
    } else {
      open = first - u'0';
    }
    tagStart = -1;
  }
  if (good && open >= 0) {
    good = false;
    blamed = open;
  }
  if (!good) {
    com_LogStream& log = com_LogStream::get(com_LogStream::Error);
    log.write("Line: ").write(line).write("; tag <").write(blamed).write("> not closed in the string => ");
    writeAscii(log, text);
    log.write("\n");
    if (failedPreset != nullptr) *failedPreset = blamed;
  }
  return good;
}

int32_t ap_RES::getStereoDepth() { return res.stereoDepth; }
int32_t ap_RES::getStereoConvergence() { return res.stereoConvergence; }
bool ap_RES::getStereoSkew() { return res.stereoSkew; }
void ap_RES::setStereoSkew(bool skew) { res.stereoSkew = skew; }

// The graphics object is told only of a real change. Without a canvas or its graphics the value is
// still stored, and applyEyeOffset reads it on its next call.
void ap_RES::setStereoDepth(int32_t depth) {
  if (depth == res.stereoDepth) return;
  res.stereoDepth = depth;
  if (ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance())
    if (mid_Graphics* graphics = canvas->getScreenGraphics()) graphics->stereoSettingChanged();
}

void ap_RES::setStereoConvergence(int32_t convergence) {
  if (convergence == res.stereoConvergence) return;
  res.stereoConvergence = convergence;
  if (ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance())
    if (mid_Graphics* graphics = canvas->getScreenGraphics()) graphics->stereoSettingChanged();
}

// Eye 1 is moved to negative x and eye 2 to positive x; with another eye value or no graphics the
// transform stays as it is.
void ap_RES::applyEyeOffset(const mid_Graphics* graphics, m3g_Transform* cameraTransform) {
  const int32_t eye = graphics != nullptr ? graphics->getStereoEye() : 0;
  if (eye != 1 && eye != 2) return;
  // Each eye takes half the distance: a depth of 140 gives 0.07.
  const float x = static_cast<float>(res.stereoDepth) * 0.001f * 0.5f;
  const float sign = eye == 1 ? -1.0f : 1.0f;
  cameraTransform->postTranslate(sign * x, 0.0f, 0.0f);
  if (res.stereoSkew && res.stereoConvergence != 0) {
    m3g_Transform skew;
    // Shears x by depth so that the two eyes' axes meet at the convergence distance. With the
    // defaults the factor is 0.07 / 11, which at z = -11 cancels the 0.07 of the translation.
    skew.m[2] = sign * x / (static_cast<float>(res.stereoConvergence) * 0.001f);
    // The matrix was written directly, so its identity mark has to be cleared by hand.
    skew.identity = 0;
    cameraTransform->postMultiply(skew);
  }
}

// Keeps the camera's horizontal view and adapts the vertical one to the used aspect, then adds the
// vertical offset. Needs init first, as a used aspect of 0 makes it return at once.
void ap_RES::fitCamera(m3g_Camera* camera, bool storeExtent, bool invert) {
  if (camera == nullptr || res.usedAspect <= 0.0f) return;
  float params[4] = {};
  // Only a perspective camera is fitted. The result is stored as a generic projection, so a second
  // call on the same camera changes nothing.
  if (camera->getProjectionParams(params) != 50) return;
  // The half-angle's tangent times the old aspect is the half width, and dividing by the new
  // aspect gives the half height. A 90 degree view of aspect 1.5 on a used aspect of 1 gives slope
  // 1.5, about 112.6 degrees.
  const float slope = std::tan(params[0] / 57.29578f * 0.5f) / res.usedAspect * params[1];
  camera->setPerspective(2.0f * std::atan(slope) * 57.29578f, res.usedAspect, params[2], params[3]);
  res.viewSlope = slope;
  if (storeExtent) res.viewExtent = res.usedAspect * slope;
  m3g_Transform projection;
  camera->getProjection(&projection);
  // Translating after the projection moves the picture by the same normalized amount at each
  // depth, which a moved camera would not do.
  projection.preTranslate(0.0f, invert ? -res.verticalOffset : res.verticalOffset, 0.0f);
  camera->setGeneric(projection);
}

namespace {

// Moves the node along y by what the shifted projection moves a point at
// its depth in the reference's space; `after` post-translates its
// transform, else pre-translates it.
void shiftNode(m3g_Node* node, m3g_Node* reference, bool after) {
  m3g_Transform toReference;
  // Without a path between the two nodes there is no depth to work with, and the node is left
  // alone.
  if (!node->getTransformTo(reference, &toReference)) return;
  float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  toReference.transform(position);
  // The shift grows with depth: z = -10, slope 0.5 and offset 0.1 give -10 * 0.5 * 2 * 0.1 = -1.
  // Each call adds to the node's current transform, so calling twice shifts twice.
  const float shift = position[2] * res.viewSlope * 2.0f * res.verticalOffset;
  m3g_Transform transform;
  node->getTransform(&transform);
  if (after)
    transform.postTranslate(0.0f, shift, 0.0f);
  else
    transform.preTranslate(0.0f, shift, 0.0f);
  node->setTransform(transform);
}

}  // namespace

// The shift is applied after the node's own transform, so it runs along the node's local y axis.
void ap_RES::compensateCameraShift(m3g_Node* node, m3g_Node* reference) {
  if (node != nullptr && reference != nullptr) shiftNode(node, reference, true);
}

// Nodes are looked up by the hash of their name, used as the object id. Here the shift is along
// the parent's y axis, and depth is measured from the world's active camera.
void ap_RES::compensateNamedNodeShift(m3g_World* world, const mid_String* name) {
  if (world == nullptr) return;
  com_Ref<m3g_Object3D> found;
  world->find(ap_UtilsAlg::hashString(name), found.slot());
  com_Ref<m3g_Node> node;
  castObject3DToNode(node.slot(), found.get());
  m3g_Camera* camera = world->getActiveCamera();
  if (node && camera != nullptr) shiftNode(node.get(), camera, false);
}

void ap_RES::setViewport3D(mid_Graphics* graphics) {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  if (renderer == nullptr || graphics == nullptr) return;
  renderer->bindTargetAndFlush(graphics->getSurface());
  // Centres the used area: a used height of 640 on a screen 800 high starts at y = 80.
  renderer->setViewport((res.screenWidth - res.usedWidth) / 2, (res.screenHeight - res.usedHeight) / 2, res.usedWidth,
                        res.usedHeight);
}

// Leaves the bound target as it is and only widens the viewport to the whole screen, then flushes.
void ap_RES::setViewportFull() {
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  if (renderer == nullptr) return;
  renderer->setViewport(0, 0, res.screenWidth, res.screenHeight);
  renderer->flush();
}

// Converts in place from pixels of the used area, y down, to -1..1 with y up. In an area of 400 by
// 200, the point (300, 50) becomes (0.5, 0.5). The sizes come from init, which has to run first.
void ap_RES::toNormalizedPoint(float point[2]) {
  point[0] = (point[0] / static_cast<float>(res.usedWidth) - 0.5f) * 2.0f;
  point[1] = (0.5f - point[1] / static_cast<float>(res.usedHeight)) * 2.0f;
}

void ap_RES::toPixelRect(const float n[4], int32_t pixels[4]) {
  const float w = static_cast<float>(res.usedWidth);
  const float h = static_cast<float>(res.usedHeight);
  const int32_t left = static_cast<int32_t>(w * (n[0] * 0.5f + 0.5f) + 0.5f);
  const int32_t top = static_cast<int32_t>(h * (-n[1] * 0.5f + 0.5f) + 0.5f);
  const int32_t width = static_cast<int32_t>(w * n[2] * 0.5f + 0.5f);
  const int32_t height = static_cast<int32_t>(h * n[3] * 0.5f + 0.5f);
  pixels[0] = left;
  // The converted y is the lower edge, so the height is taken off to reach the upper one.
  pixels[1] = top - height;
  pixels[2] = width;
  pixels[3] = height;
}

namespace {

// Takes the point to camera space, then through the projection, and divides by w to get normalized
// coordinates. The point must not end up with a w of 0.
void project(m3g_Camera* camera, const m3g_Transform& toCamera, const float point[4], float out[2]) {
  float v[4] = {point[0], point[1], point[2], point[3]};
  toCamera.transform(v);
  m3g_Transform projection;
  camera->getProjection(&projection);
  projection.transform(v);
  out[0] = v[0] / v[3];
  out[1] = v[1] / v[3];
}

}  // namespace

// When a node is missing or no path leads to the camera, out keeps what the caller put there.
void ap_RES::projectPoint(m3g_Camera* camera, m3g_Node* node, const float point[4], float out[2]) {
  if (camera == nullptr || node == nullptr) return;
  m3g_Transform toCamera;
  if (!node->getTransformTo(camera, &toCamera)) return;
  project(camera, toCamera, point, out);
}

// For a camera and object outside a common scene: matrix places the camera and transform the
// object, both in the same space. out is left untouched if matrix cannot be inverted.
void ap_RES::projectPointWithTransform(m3g_Camera* camera, const m3g_Transform* matrix, const m3g_Transform* transform,
                                       const float point[4], float out[2]) {
  if (camera == nullptr || matrix == nullptr || transform == nullptr) return;
  // Inverted on a copy, so the caller's matrix keeps its value.
  m3g_Transform toCamera = *matrix;
  if (!toCamera.invert()) return;
  toCamera.postMultiply(*transform);
  project(camera, toCamera, point, out);
}

int32_t ap_RES::getScreenWidth() { return res.screenWidth; }
int32_t ap_RES::getScreenHeight() { return res.screenHeight; }
int32_t ap_RES::getUsedWidth() { return res.usedWidth; }
int32_t ap_RES::getUsedHeight() { return res.usedHeight; }
float ap_RES::getUsedAspect() { return res.usedAspect; }
float ap_RES::getVerticalCameraOffset() { return res.verticalOffset; }
float ap_RES::getViewSlope() { return res.viewSlope; }
float ap_RES::getViewExtent() { return res.viewExtent; }
// The string is not counted for the caller and is replaced when the locale is detected again, so
// take a reference to keep it.
const mid_String* ap_RES::getLanguage() { return res.language; }
const mid_String* ap_RES::getScriptGroup() { return res.scriptGroup; }
const mid_String* ap_RES::getFontLocale() { return res.fontLocale; }
jgp_RasterFont* ap_RES::getFont(int32_t i) { return i >= 0 && i < FontCount ? res.fonts[i] : nullptr; }
int32_t ap_RES::getTextCount() { return res.texts != nullptr ? res.texts->length() : 0; }
