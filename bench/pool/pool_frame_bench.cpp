// The pool picture's frame, drawn by the program's own frame into the TV
// window (run under xvfb-run, 1280 x 720, Mesa's software GL).
//
// BM_Engine_Frame / BM_Peer_Frame: one frame of a full table while aiming
// (two 64 x 64 reflection passes and the window pass, presented) through
// the picture, against a bare GL loop that issues the same draws with the
// same programs, textures and uniform values, computing its corners and
// matrices with GLM: the table, the shadows, the cue's shadow, the chalk
// HUD of an aiming frame (power bar, turn banner, score panel, the aim
// assistance's dotted lines and ghost ball), the balls, the rails and the
// cue. Wall time; the counter draws gives the draws of one frame.
// BM_Engine_FrameOutsideGL / BM_Peer_FrameOutsideGL: the same frames with
// the do-nothing GL table installed after the programs were linked and the
// textures uploaded, into a target that binds no surface: the CPU time of
// everything but GL and the window's buffer swap (EGL, which under Mesa's
// software GL copies the whole picture to the screen).
// BM_Engine_BotsPlayFrame: the whole update of a --bots-play match (pacing
// on a stepped clock, the computer player, physics, drawing, present),
// 600 frames 20 ms apart. Wall time; no peer (it is the program). Its
// counter drawn_frames counts the frames that drew.
// BM_Engine_ClearAndPresent / BM_Peer_ClearAndPresent: the window cleared
// and presented, nothing drawn: the display path's own cost under every
// frame above, through the renderer and the platform's present against a
// bare GL clear and EGL swap on the same window and context.
//
// Each benchmark reports the median and the 99th percentile of its frames
// as the counters p50_ms and p99_ms; the frame pairs also the number of
// draws of one frame (draws), so that both sides are seen to do the work.
#include <EGL/egl.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "FrameTimes.h"
#include "dk_Main.h"
#include "kw_hal_m3g_OpenGLES.h"
#include "pool_AimAssist.h"
#include "pool_BallDrawing.h"
#include "pool_GLRecorder.h"
#include "pool_MainFrame.h"
#include "pool_Options.h"
#include "pool_ScreenLayers.h"
#include "pool_SteppedClock.h"
#include "qv_GL.h"
#include "qv_Renderer.h"
#include "qv_ViewportCleaner.h"
#include "zelb.h"

namespace {

using pool::Picture;

constexpr int kFrames = 600;

double wallNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double threadCpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The program's frame on the generated data, loaded inline, in a window.
struct Setup {
  kw_vm_tagRenderTargetInfo window{};
  // The window's size with no surface behind it: binding and releasing it
  // do nothing, so no buffer is swapped.
  kw_vm_tagRenderTargetInfo noSurface{};
  ozm_Context context{dk_ApplicationMemoryUser, nullptr};
  pool_test::SteppedClock clock{10'000'000};
  std::string saveDirectory;
  std::unique_ptr<pool::MainFrame> frame;

  bool botsPlay;

  explicit Setup(bool botsPlay_) : botsPlay(botsPlay_) {
    static const ZELB_CALLBACKS_T callbacks = {nullptr, nullptr, nullptr, nullptr};
    ZELB_SYSTEM_Initialize(0, nullptr, &callbacks);
    int displayId = 0;
    ZELB_SYSTEM_GetDisplayId(&displayId);
    window.width = 1280;
    window.height = 720;
    window.targetType = 1;
    window.pSurface = uintptr_t(uint32_t(displayId));
    noSurface = window;
    noSurface.targetType = 3;
    noSurface.pSurface = 0;
    qv::gl::useSystemGL();
    pool::resetStartOptions();
    durnsey_load_async = false;
    durnsey_bots_test = botsPlay;
    char folder[] = "/tmp/pool_frame_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    saveDirectory = folder;
    frame = std::make_unique<pool::MainFrame>(&context);
    frame->dataDirectory = std::string(POOL_DATA_DIR) + "/";
    frame->saveDirectory = saveDirectory;
    frame->setClock(clock);
    frame->onCreate();
    if (!frame->picture || !frame->picture->loaded()) std::abort();
    pool::Match& match = frame->match;
    match.resetGame();
    if (!botsPlay) match.startAiming();
    match.shot.cue_angle = 2.2f;
  }
  ~Setup() {
    frame.reset();
    std::error_code ignored;
    std::filesystem::remove_all(saveDirectory, ignored);
  }
};

// One frame of the full table through the picture, as the frame draws it.
void engineFrame(Setup& s, const kw_vm_tagRenderTargetInfo& target) {
  Picture& picture = *s.frame->picture;
  picture.setDisplaySize(target.width, target.height);
  picture.updateBalls(s.frame->match, 0.02f);
  picture.drawFrame(target, true, nullptr);
}

// The same frame in a bare GL loop: the engine's programs, textures and
// reflection pictures by their GL names, its own framebuffer, client-side
// corners and one element buffer, the uniform values computed per frame.
class BareLoop {
 public:
  explicit BareLoop(Setup& s) : m_setup(s), m_picture(*s.frame->picture) {
    qv::gl::Functions& gl = qv::gl::functions();
    auto programOf = [](const boost::intrusive_ptr<qv::ExteriorImpl>& exterior) {
      return GLuint(exterior->getShaderProgram()->getNameGL());
    };
    m_poly = locate(programOf(m_picture.polyShader.getExterior()), {"g_matProj", "g_vColor", "texture"});
    m_cueShadow = locate(programOf(m_picture.cueShadowShader.getExterior()), {"g_matProj"});
    m_shadow = locate(programOf(m_picture.ballShadows[0].shader->getExterior()), {"g_matProj", "light_dir", "opacity"});
    m_ball = locate(programOf(m_picture.ballVisuals[0].shader->getExterior()),
                    {"g_matProj", "base_tex", "highlight_texture", "opacity", "highlight_tint", "rotation", "light_pos",
                     "light_dir"});
    auto& blurLayer = static_cast<pool::QVSceneLayer&>(*m_picture.reflectionStack.front());
    m_blur = locate(programOf(blurLayer.meshes.front()->getExterior(0)), {"qv_ModelViewProjectionMatrix", "base_tex"});
    m_blurPosition = GLuint(gl.glGetAttribLocation(m_blur.program, "qv_position"));
    for (int i = 0; i < 16; ++i)
      m_cubes[size_t(i)] = m_picture.ballVisuals[size_t(i)].shader->getMainTexture()->getImageBase()->getNameGL();
    m_table0 = m_picture.texture("table/layer0.png")->getImageBase()->getNameGL();
    m_table1 = m_picture.texture("table/layer1.png")->getImageBase()->getNameGL();
    m_cue = m_picture.texture("cue/stick.png")->getImageBase()->getNameGL();
    m_cueSize = Picture::sizeOf(*m_picture.texture("cue/stick.png"));
    for (int k = 0; k < 2; ++k) m_reflections[size_t(k)] = m_picture.reflectionTargets[size_t(k)].bitmap->getNameGL();
    m_masked = locate(programOf(m_picture.polyMaskedShader.getExterior()),
                      {"g_matProj", "g_vColor", "texture", "mask_texture", "power"});
    for (const auto& dot : m_picture.dots) {
      m_dots.push_back(dot->getImageBase()->getNameGL());
      m_dotSizes.push_back(Picture::sizeOf(*dot));
    }
    m_chalkBall = m_picture.chalkBall->getImageBase()->getNameGL();
    gl.glGenFramebuffers(1, &m_framebuffer);
    const uint16_t indices[6] = {0, 1, 2, 3, 2, 1};
    gl.glGenBuffers(1, &m_indices);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indices);
    gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    const glm::mat4 camera = glm::perspective(glm::radians(90.0f), 1280.0f / 720.0f, 360.0f, 1440.0f);
    m_blurMatrix = camera * glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -720.0f)) *
                   glm::scale(glm::mat4(1.0f), glm::vec3(1920.0f, 1080.0f, 1080.0f));
  }
  ~BareLoop() {
    qv::gl::Functions& gl = qv::gl::functions();
    gl.glDeleteFramebuffers(1, &m_framebuffer);
    gl.glDeleteBuffers(1, &m_indices);
  }

  void frame(const kw_vm_tagRenderTargetInfo& target) {
    qv::gl::Functions& gl = qv::gl::functions();
    const pool::Match& match = m_setup.frame->match;
    for (int k = 0; k < 2; ++k) {
      gl.glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
      gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_reflections[size_t(k)], 0);
      gl.glViewport(0, 0, 64, 64);
      clear(gl);
      if (k == 0)
        table(gl, match, 0.0f);
      else
        blur(gl);
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    kw_vm_tagRenderTargetInfo record = target;
    kw_hal_m3g_OpenGLES_bindTarget(&record, qv::IRenderer::DEPTH_BUFFER);
    gl.glViewport(0, 0, 1280, 720);
    clear(gl);
    table(gl, match, 1.0f);
    kw_hal_m3g_OpenGLES_releaseTarget(&record);
  }

 private:
  struct Program {
    GLuint program = 0;
    std::vector<GLint> uniforms;
    GLuint position = 0;
    GLuint texcoord = 0;
  };

  static Program locate(GLuint program, std::initializer_list<const char*> names) {
    qv::gl::Functions& gl = qv::gl::functions();
    Program p;
    p.program = program;
    for (const char* name : names) p.uniforms.push_back(gl.glGetUniformLocation(program, name));
    p.position = GLuint(gl.glGetAttribLocation(program, "g_vPosition"));
    p.texcoord = GLuint(gl.glGetAttribLocation(program, "in_texcoord"));
    return p;
  }

  static void uniform1i(qv::gl::Functions& gl, GLint location, GLint value) { gl.glUniform1iv(location, 1, &value); }
  static void uniform1f(qv::gl::Functions& gl, GLint location, GLfloat value) { gl.glUniform1fv(location, 1, &value); }

  static void clear(qv::gl::Functions& gl) {
    gl.glClearColor(1, 0, 1, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // One rectangle: corners from the frame and the rectangle, the program's
  // matrix, the quad from client memory.
  void quad(qv::gl::Functions& gl, const Program& p, const pool::D2DFrame& frame, const pool::DrawRectParams& rect) {
    const std::array<glm::vec2, 4> corners = pool::rectCorners(frame, rect);
    gl.glUniformMatrix4fv(p.uniforms[0], 1, GL_FALSE, glm::value_ptr(frame.projection));
    gl.glVertexAttribPointer(p.position, 2, GL_FLOAT, GL_FALSE, 0, corners.data());
    gl.glVertexAttribPointer(p.texcoord, 2, GL_FLOAT, GL_FALSE, 0, rect.texCoords.data());
    gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
  }

  void use(qv::gl::Functions& gl, const Program& p) {
    gl.glUseProgram(p.program);
    gl.glEnableVertexAttribArray(p.position);
    gl.glEnableVertexAttribArray(p.texcoord);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indices);
  }

  void picture(qv::gl::Functions& gl, GLuint texture) {
    const float white[4] = {1, 1, 1, 1};
    gl.glUniform4fv(m_poly.uniforms[1], 1, white);
    uniform1i(gl, m_poly.uniforms[2], 0);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    quad(gl, m_poly, pool::getPixelPerfectFrame(pool::kCanvasWidth, pool::kCanvasHeight),
         pool::pixelPerfectRect({0, 0}, {pool::kCanvasWidth, pool::kCanvasHeight}));
  }

  void table(qv::gl::Functions& gl, const pool::Match& match, float tint) {
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.glDisable(GL_DEPTH_TEST);
    const pool::D2DFrame balls = pool::ballSpaceFrame(match.view);
    const float radius = match.physics.ballRadius;
    use(gl, m_poly);
    picture(gl, m_table0);
    use(gl, m_shadow);
    for (int i = 0; i < 16; ++i) {
      const glm::vec2 at = match.physical(i).position;
      const glm::vec3 light = pool::ballLightDirection(at);
      gl.glUniform3fv(m_shadow.uniforms[1], 1, glm::value_ptr(light));
      uniform1f(gl, m_shadow.uniforms[2], 1.0f);
      quad(gl, m_shadow, balls, pool::shadowSquare(at, radius));
    }
    use(gl, m_cueShadow);
    const pool::CueRect shadow = pool::cueRect(match, {m_cueSize.x, 2.0f * m_cueSize.y});
    quad(gl, m_cueShadow, shadow.frame, shadow.rect);
    hud(gl, match);
    use(gl, m_ball);
    uniform1i(gl, m_ball.uniforms[1], 0);
    uniform1i(gl, m_ball.uniforms[2], 1);
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glBindTexture(GL_TEXTURE_2D, m_reflections[1]);
    for (int i = 15; i >= 0; --i) {
      const glm::vec2 at = match.physical(i).position;
      const glm::vec3 light = pool::ballLightDirection(at);
      const std::array<float, 9> rotation = pool::rotationColumns(match.physical(i).rotation);
      const float lightPos[3] = {0, 0, -1};
      const float tints[3] = {tint, tint, tint};
      uniform1f(gl, m_ball.uniforms[3], 1.0f);
      gl.glUniform3fv(m_ball.uniforms[4], 1, tints);
      gl.glUniformMatrix3fv(m_ball.uniforms[5], 1, GL_FALSE, rotation.data());
      gl.glUniform3fv(m_ball.uniforms[6], 1, lightPos);
      gl.glUniform3fv(m_ball.uniforms[7], 1, glm::value_ptr(light));
      gl.glActiveTexture(GL_TEXTURE0);
      gl.glBindTexture(GL_TEXTURE_CUBE_MAP, m_cubes[size_t(i)]);
      quad(gl, m_ball, balls, pool::ballSquare(at, radius));
    }
    use(gl, m_poly);
    picture(gl, m_table1);
    const pool::CueRect cue = pool::cueRect(match, m_cueSize);
    gl.glBindTexture(GL_TEXTURE_2D, m_cue);
    quad(gl, m_poly, cue.frame, cue.rect);
    gl.glDisableVertexAttribArray(m_poly.position);
    gl.glDisableVertexAttribArray(m_poly.texcoord);
  }

  static GLuint nameOf(const pool::UiPicture* shown) {
    const auto* texture = dynamic_cast<const pool::TexturePicture*>(shown);
    return texture != nullptr && texture->texture() ? texture->texture()->getImageBase()->getNameGL() : 0;
  }

  // A picture at its own size at a canvas position, tinted (poly program in use).
  void canvasPicture(qv::gl::Functions& gl, const pool::UiPicture* shown, glm::vec2 position, glm::vec4 colour) {
    const GLuint name = nameOf(shown);
    if (name == 0) return;
    gl.glUniform4fv(m_poly.uniforms[1], 1, glm::value_ptr(colour));
    gl.glBindTexture(GL_TEXTURE_2D, name);
    quad(gl, m_poly, pool::getPixelPerfectFrame(pool::kCanvasWidth, pool::kCanvasHeight),
         pool::pixelPerfectRect(position, shown->size()));
  }

  // A chalk line: the dots of each picture together, as few texture
  // changes as there are pictures (poly program in use).
  void dottedLine(qv::gl::Functions& gl, const pool::D2DFrame& frame, glm::vec2 start, glm::vec2 end, float thickness,
                  glm::vec4 colour) {
    const pool::DottedLine line = pool::planDottedLine(frame, start, end, thickness, m_dotSizes);
    gl.glUniform4fv(m_poly.uniforms[1], 1, glm::value_ptr(colour));
    for (uint32_t shown = 0; shown < m_dots.size(); ++shown) {
      bool bound = false;
      for (const pool::DotPiece& dot : line.dots) {
        if (dot.picture != shown) continue;
        if (!bound) gl.glBindTexture(GL_TEXTURE_2D, m_dots[shown]);
        bound = true;
        quad(gl, m_poly, line.frame, dot.rect);
      }
    }
  }

  // The chalk HUD of an aiming frame, laid out as the program lays it out.
  void hud(qv::gl::Functions& gl, const pool::Match& match) {
    pool::UiScreens& ui = m_setup.frame->ui;
    const pool::EightBallRules& rules = match.rules;
    const pool::UIResources_Localized& words = ui.current();
    const glm::vec4 faded(1.0f, 1.0f, 1.0f, ui.config.values.text_opacity);
    gl.glActiveTexture(GL_TEXTURE0);
    use(gl, m_poly);
    uniform1i(gl, m_poly.uniforms[2], 0);
    canvasPicture(gl, ui.loaded("powerbar/frame.png"), {1600.0f, 300.0f}, faded);
    const pool::UiPicture* fill = ui.loaded("powerbar/fill.png");
    const GLuint mask = nameOf(ui.loaded("powerbar/mask.png"));
    if (nameOf(fill) != 0 && mask != 0) {
      use(gl, m_masked);
      gl.glUniform4fv(m_masked.uniforms[1], 1, glm::value_ptr(faded));
      uniform1i(gl, m_masked.uniforms[2], 0);
      uniform1i(gl, m_masked.uniforms[3], 1);
      uniform1f(gl, m_masked.uniforms[4], match.shot.shot_power);
      gl.glActiveTexture(GL_TEXTURE1);
      gl.glBindTexture(GL_TEXTURE_2D, mask);
      gl.glActiveTexture(GL_TEXTURE0);
      gl.glBindTexture(GL_TEXTURE_2D, nameOf(fill));
      quad(gl, m_masked, pool::getPixelPerfectFrame(pool::kCanvasWidth, pool::kCanvasHeight),
           pool::pixelPerfectRect({1600.0f, 300.0f}, fill->size()));
      use(gl, m_poly);
    }
    // The turn banner, centred.
    std::vector<const pool::UiPicture*> row;
    if (rules.ball_kind_determined_between_players) {
      const pool::KindCounts counts = match.countsInGame();
      const int32_t kind = rules.ball_kind[rules.whos_turn];
      if (kind == pool::kSolid)
        row.push_back(ui.loaded(counts[pool::kSolid] != 0 ? "ui/ball_solid.png" : "ui/ball_eight.png"));
      if (kind == pool::kStripe)
        row.push_back(ui.loaded(counts[pool::kStripe] != 0 ? "ui/ball_striped.png" : "ui/ball_eight.png"));
    }
    row.push_back(words.get(ui.playerWordName(rules.whos_turn)));
    if (!rules.break_done) row.push_back(words.get("words/breaks"));
    float width = 0.0f;
    for (const pool::UiPicture* p : row) width += p != nullptr ? p->size().x : 0.0f;
    float x = 960.0f - width / 2.0f;
    for (const pool::UiPicture* p : row) {
      if (p == nullptr) continue;
      canvasPicture(gl, p, {x, 100.0f}, faded);
      x += p->size().x;
    }
    // The score panel.
    const float y = 855.0f;
    canvasPicture(gl, words.get(ui.playerWordName(0)), {435.0f, y}, faded);
    canvasPicture(gl, words.get(ui.playerWordName(1)), {1225.0f, y}, faded);
    const float scoreX[2] = {813.0f, 1028.0f};
    for (int player = 0; player < 2; ++player)
      canvasPicture(gl, ui.numberPicture(rules.rounds_score[player]).slots[0].get(), {scoreX[player], y}, faded);
    canvasPicture(gl, ui.loaded("ui/parentheses.png"), {905.0f, y}, faded);
    canvasPicture(gl, ui.numberPicture(match.options.rack_number).slots[0].get(), {930.0f, y}, faded);
    // The aim assistance.
    if (!match.options.hints_enabled || m_dots.empty()) return;
    const pool::AimPrediction prediction =
        pool::predictShot(match.physics, match.physicalBalls, m_scratch, m_scratchContext, match.shot.getShotVelocity(),
                          10, m_dotSizes[0].x / m_dotSizes[0].y);
    const float r = match.physics.ballRadius;
    const float thickness = r * 0.15f * 1.5f;
    const pool::D2DFrame plane = pool::ballSpaceFrame(match.view);
    if (prediction.struck)
      dottedLine(gl, plane, prediction.struckLine.start, prediction.struckLine.end, thickness,
                 prediction.struckLine.colour);
    if (prediction.ghost && m_chalkBall != 0) {
      pool::D2DFrame frame = plane;
      frame.lengthAxis = prediction.ghostAxis;
      frame.thicknessAxis = {-prediction.ghostAxis.y, prediction.ghostAxis.x};
      pool::DrawRectParams params;
      params.length = 2.0f * r;
      params.thickness = 2.0f * r;
      const glm::vec2 anchor = prediction.ghostCentre - r * prediction.ghostAxis;
      params.anchorX = anchor.x;
      params.anchorY = anchor.y;
      const glm::vec4 white(1.0f);
      gl.glUniform4fv(m_poly.uniforms[1], 1, glm::value_ptr(white));
      gl.glBindTexture(GL_TEXTURE_2D, m_chalkBall);
      quad(gl, m_poly, frame, params);
    }
    for (const pool::AimLine& line : prediction.pathLines)
      dottedLine(gl, plane, line.start, line.end, thickness, glm::vec4(1.0f));
  }

  void blur(qv::gl::Functions& gl) {
    static const float corners[12] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    gl.glUseProgram(m_blur.program);
    gl.glUniformMatrix4fv(m_blur.uniforms[0], 1, GL_FALSE, glm::value_ptr(m_blurMatrix));
    uniform1i(gl, m_blur.uniforms[1], 0);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, m_reflections[0]);
    gl.glEnableVertexAttribArray(m_blurPosition);
    gl.glVertexAttribPointer(m_blurPosition, 3, GL_FLOAT, GL_FALSE, 0, corners);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indices);
    gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    gl.glDisableVertexAttribArray(m_blurPosition);
  }

  Setup& m_setup;
  Picture& m_picture;
  Program m_poly, m_cueShadow, m_shadow, m_ball, m_blur, m_masked;
  std::vector<GLuint> m_dots;
  std::vector<glm::vec2> m_dotSizes;
  GLuint m_chalkBall = 0;
  pool::BallList m_scratch;
  pool::SimulateContext m_scratchContext;
  GLuint m_blurPosition = 0;
  std::array<GLuint, 16> m_cubes{};
  GLuint m_table0 = 0, m_table1 = 0, m_cue = 0;
  glm::vec2 m_cueSize{0.0f};
  std::array<GLuint, 2> m_reflections{};
  GLuint m_framebuffer = 0;
  GLuint m_indices = 0;
  glm::mat4 m_blurMatrix{1.0f};
};

// One program at a time, as on the TV: the next kind's program is made after
// the last one ended (its renderer with it).
Setup& setupFor(bool botsPlay) {
  static std::unique_ptr<Setup> current;
  if (!current || current->botsPlay != botsPlay) {
    current.reset();
    current = std::make_unique<Setup>(botsPlay);
  }
  return *current;
}

Setup& aimingSetup() {
  Setup& s = setupFor(false);
  // Programs linked, textures uploaded.
  for (int i = 0; i < 3; ++i) engineFrame(s, s.window);
  return s;
}

template <class Frame>
void timeFrames(benchmark::State& state, Frame frame, double (*now)()) {
  bench_support::FrameTimes times;
  for (auto _ : state) {
    const double start = now();
    frame();
    times.add(now() - start);
  }
  times.report(state);
}

// Runs `frame` once through the recording table (over whatever table is
// active) and reports its draws.
template <class Frame>
void countDraws(benchmark::State& state, Frame frame) {
  pool_test::GLRecorder recorder;
  frame();
  state.counters["draws"] = double(recorder.draws.size());
}

void BM_Engine_Frame(benchmark::State& state) {
  Setup& s = aimingSetup();
  timeFrames(
      state, [&] { engineFrame(s, s.window); }, wallNow);
  countDraws(state, [&] { engineFrame(s, s.window); });
}
BENCHMARK(BM_Engine_Frame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kFrames);

void BM_Peer_Frame(benchmark::State& state) {
  Setup& s = aimingSetup();
  BareLoop loop(s);
  timeFrames(
      state, [&] { loop.frame(s.window); }, wallNow);
  countDraws(state, [&] { loop.frame(s.window); });
}
BENCHMARK(BM_Peer_Frame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kFrames);

void BM_Engine_FrameOutsideGL(benchmark::State& state) {
  Setup& s = aimingSetup();
  qv::gl::ScopedFunctions noGL(const_cast<qv::gl::Functions*>(&qv::gl::noGLFunctions()));
  timeFrames(
      state, [&] { engineFrame(s, s.noSurface); }, threadCpuNow);
  countDraws(state, [&] { engineFrame(s, s.noSurface); });
}
BENCHMARK(BM_Engine_FrameOutsideGL)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);

void BM_Peer_FrameOutsideGL(benchmark::State& state) {
  Setup& s = aimingSetup();
  BareLoop loop(s);
  qv::gl::ScopedFunctions noGL(const_cast<qv::gl::Functions*>(&qv::gl::noGLFunctions()));
  timeFrames(
      state, [&] { loop.frame(s.noSurface); }, threadCpuNow);
  countDraws(state, [&] { loop.frame(s.noSurface); });
}
BENCHMARK(BM_Peer_FrameOutsideGL)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);

void BM_Engine_BotsPlayFrame(benchmark::State& state) {
  Setup& s = setupFor(true);
  bench_support::FrameTimes times;
  int drawnFrames = 0;
  for (auto _ : state) {
    s.clock.now += 20'000;
    const double start = wallNow();
    s.frame->onUpdate(s.window);
    times.add(wallNow() - start);
    // Cleared by each bind of a target, set by its first draw.
    if ((s.frame->renderer->getFlags() & qv::RendererImpl::FLAG_isDrawn) != 0) ++drawnFrames;
  }
  times.report(state);
  state.counters["state"] = double(s.frame->match.state);
  // A frame that cannot bind its window draws nothing and looks fast.
  state.counters["drawn_frames"] = drawnFrames;
  if (drawnFrames == 0) state.SkipWithError("no frame drew anything");
}
BENCHMARK(BM_Engine_BotsPlayFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kFrames);

// The floor under every frame here: the window cleared and presented,
// nothing drawn.
void BM_Engine_ClearAndPresent(benchmark::State& state) {
  Setup& s = aimingSetup();
  qv::RendererImpl& renderer = *s.frame->renderer;
  auto background = qv::makeObject<qv::ViewportCleanerImpl>();
  timeFrames(
      state,
      [&] {
        renderer.bindTarget(&s.window, qv::IRenderer::DEPTH_BUFFER);
        renderer.clear(background.get());
        renderer.releaseTarget();
      },
      wallNow);
}
BENCHMARK(BM_Engine_ClearAndPresent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kFrames);

// The same with EGL alone: the window's surface made current once, then a
// clear and a swap per frame.
void BM_Peer_ClearAndPresent(benchmark::State& state) {
  Setup& s = aimingSetup();
  kw_vm_tagRenderTargetInfo record = s.window;
  kw_hal_m3g_OpenGLES_bindTarget(&record, qv::IRenderer::DEPTH_BUFFER);
  const EGLDisplay display = eglGetCurrentDisplay();
  const EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
  if (display == EGL_NO_DISPLAY || surface == EGL_NO_SURFACE) {
    state.SkipWithError("no window surface is current");
    return;
  }
  qv::gl::Functions& gl = qv::gl::functions();
  gl.glViewport(0, 0, 1280, 720);
  gl.glClearColor(0, 0, 0, 1);
  timeFrames(
      state,
      [&] {
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        eglSwapBuffers(display, surface);
      },
      wallNow);
}
BENCHMARK(BM_Peer_ClearAndPresent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kFrames);

}  // namespace

BENCHMARK_MAIN();
