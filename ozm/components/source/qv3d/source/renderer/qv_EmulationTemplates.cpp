// The GLSL ES 1.00 templates of the generated fixed-pipeline programs. The
// generator inserts defines, light calls and texture code at the marker
// comments; everything else is read only through system uniforms and the
// engine's attribute names, so a generated program needs no user uniform.
#include "renderer/qv_EmulationShader.h"

namespace qv {

// The generated light calls land at the marker in main and add to the globals Ambient, Diffuse and
// Specular, so these are zeroed just before it and combined with the material just after. Skinning
// runs first because position, normal and fog all start from its result. Attenuation (1, 0, 0.25)
// at distance 2 gives 1 / (1 + 0 + 1) = 0.5. A spot's sp.w is compared with a dot product, so it
// holds a cosine, not an angle. Linear fog from 10 to 50 at distance 20 gives 30 / 40 = 0.75; it
// may leave 0..1 here, since the fragment text clamps it.
const char* const g_szFixedVSSource = R"GLSL(// fixed pipeline default emulation shader
//<put_defines_here>
uniform mat4 qv_ModelViewProjectionMatrix;
uniform mat4 qv_ModelViewMatrix;
attribute vec4 qv_position;
attribute vec4 qv_color;
varying vec4 out_color;
uniform float qv_alphaFactor;
attribute float qv_pointsize;
#ifdef USE_TWO_SIDE_LIGHTING
varying vec4 out_back_color;
#endif
#ifdef USE_TEXTURE0
attribute vec4 qv_texcoord0;
varying vec4 out_texcoord_0;
uniform mat4 qv_textureMatrix_0;
#endif
#ifdef USE_TEXTURE1
attribute vec4 qv_texcoord1;
varying vec4 out_texcoord_1;
uniform mat4 qv_textureMatrix_1;
#endif
#ifdef USE_LIGHTING
uniform mat3 qv_NormalMatrix;
attribute vec3 qv_normal;
uniform vec4 qv_light0_position;
uniform vec4 qv_light0_color;
uniform vec4 qv_light0_attenuation_exponent;
uniform vec4 qv_light0_spotDirection_cutoff;
uniform vec4 qv_light1_position;
uniform vec4 qv_light1_color;
uniform vec4 qv_light1_attenuation_exponent;
uniform vec4 qv_light1_spotDirection_cutoff;
uniform vec4 qv_light2_position;
uniform vec4 qv_light2_color;
uniform vec4 qv_light2_attenuation_exponent;
uniform vec4 qv_light2_spotDirection_cutoff;
uniform vec4 qv_light3_position;
uniform vec4 qv_light3_color;
uniform vec4 qv_light3_attenuation_exponent;
uniform vec4 qv_light3_spotDirection_cutoff;
uniform vec4 qv_light4_position;
uniform vec4 qv_light4_color;
uniform vec4 qv_light4_attenuation_exponent;
uniform vec4 qv_light4_spotDirection_cutoff;
uniform vec4 qv_light5_position;
uniform vec4 qv_light5_color;
uniform vec4 qv_light5_attenuation_exponent;
uniform vec4 qv_light5_spotDirection_cutoff;
uniform vec4 qv_light6_position;
uniform vec4 qv_light6_color;
uniform vec4 qv_light6_attenuation_exponent;
uniform vec4 qv_light6_spotDirection_cutoff;
uniform vec4 qv_light7_position;
uniform vec4 qv_light7_color;
uniform vec4 qv_light7_attenuation_exponent;
uniform vec4 qv_light7_spotDirection_cutoff;
uniform vec4 qv_material_ambient;
uniform vec4 qv_material_diffuse;
uniform vec4 qv_material_specular;
uniform vec4 qv_material_emissive;
uniform float qv_material_shininess;
vec4 Ambient;
vec4 Diffuse;
vec4 Specular;
#ifdef USE_TWO_SIDE_LIGHTING
vec4 DiffuseBack;
vec4 SpecularBack;
#endif

// pow(0, 0) is undefined in GLSL: the half-vector term never goes below 0.01.
float powerFactor(float diffuseTerm, vec3 normal, vec3 halfVector) {
  if (diffuseTerm == 0.0) return 0.0;
  return pow(max(0.01, dot(normal, halfVector)), qv_material_shininess);
}

void ambientLight(in vec4 colour) {
  Ambient += colour;
}

void pointLight(in vec4 position, in vec4 colour, in vec4 a, in vec3 normal, in vec3 eye, in vec3 ecPosition3) {
  vec3 VP = position.xyz - ecPosition3;
  float d = length(VP);
  VP = normalize(VP);
  float att = 1.0 / (a.x + a.y * d + a.z * d * d);
  vec3 halfVector = normalize(VP + eye);
  float nDotVP = max(0.0, dot(normal, VP));
  Diffuse += colour * nDotVP * att;
  Specular += colour * powerFactor(nDotVP, normal, halfVector) * att;
#ifdef USE_TWO_SIDE_LIGHTING
  float backDotVP = max(0.0, dot(-normal, VP));
  DiffuseBack += colour * backDotVP * att;
  SpecularBack += colour * powerFactor(backDotVP, -normal, halfVector) * att;
#endif
}

void directionalLight(in vec4 position, in vec4 colour, in vec3 normal, in vec3 eye) {
  vec3 halfVector = normalize(position.xyz + eye);
  vec3 L = normalize(position.xyz);
  float nDotVP = max(0.0, dot(normal, L));
  Diffuse += colour * nDotVP;
  Specular += colour * powerFactor(nDotVP, normal, halfVector);
#ifdef USE_TWO_SIDE_LIGHTING
  float backDotVP = max(0.0, dot(-normal, L));
  DiffuseBack += colour * backDotVP;
  SpecularBack += colour * powerFactor(backDotVP, -normal, halfVector);
#endif
}

void spotLight(in vec4 position, in vec4 colour, in vec4 a, in vec4 sp, in vec3 normal, in vec3 eye,
               in vec3 ecPosition3) {
  vec3 L = position.xyz - ecPosition3;
  float d = length(L);
  L = normalize(L);
  float att = 1.0 / (a.x + a.y * d + a.z * d * d);
  float spotDot = dot(-L, normalize(sp.xyz));
  if (spotDot < sp.w) {
    att = 0.0;
  } else {
    att *= pow(spotDot, a.w);
  }
  float nDotVP = max(0.0, dot(normal, L));
  vec3 halfVector = normalize(L + eye);
  Diffuse += colour * nDotVP * att;
  Specular += colour * powerFactor(nDotVP, normal, halfVector) * att;
#ifdef USE_TWO_SIDE_LIGHTING
  float backDotVP = max(0.0, dot(-normal, L));
  DiffuseBack += colour * backDotVP * att;
  SpecularBack += colour * powerFactor(backDotVP, -normal, halfVector) * att;
#endif
}
#endif
#ifdef USE_FOG
uniform float qv_fogDensity;
uniform float qv_fogStart;
uniform float qv_fogEnd;
varying float out_fog;

void calcFog(in float ecDistance) {
  float dist = abs(ecDistance);
#if defined(USE_FOG_EXP)
  out_fog = exp(-dist * qv_fogDensity);
#elif defined(USE_FOG_EXP2)
  out_fog = exp(-2.0 * dist * qv_fogDensity);
#else
  out_fog = (qv_fogEnd - dist) / (qv_fogEnd - qv_fogStart);
#endif
}
#endif
#ifdef USE_SKINNING
attribute vec4 bone_indices;
attribute vec4 bone_weights;
uniform mat4 qv_skinned_bones[SKINNED_BONE_COUNT];
uniform int qv_skinned_influence_count;

// Attributes cannot be indexed by a variable in GLSL ES 1.00: copy first.
void skin(in vec4 position, in vec3 normal, out vec4 p, out vec3 n) {
  float weights[4];
  float indices[4];
  weights[0] = bone_weights.x;
  weights[1] = bone_weights.y;
  weights[2] = bone_weights.z;
  weights[3] = bone_weights.w;
  indices[0] = bone_indices.x;
  indices[1] = bone_indices.y;
  indices[2] = bone_indices.z;
  indices[3] = bone_indices.w;
  p = vec4(0.0);
  vec4 skinnedNormal = vec4(0.0);
  for (int i = 0; i < 4; ++i) {
    if (i < qv_skinned_influence_count) {
      mat4 B = qv_skinned_bones[int(indices[i])];
      p += weights[i] * (B * position);
      skinnedNormal += weights[i] * (B * vec4(normal, 0.0));
    }
  }
  n = skinnedNormal.xyz;
}
#endif

void main() {
#ifdef USE_LIGHTING
  vec3 normalSource = qv_normal;
#else
  vec3 normalSource = vec3(1.0);
#endif
  vec4 position = qv_position;
#ifdef USE_SKINNING
  skin(qv_position, normalSource, position, normalSource);
#endif
  gl_Position = qv_ModelViewProjectionMatrix * position;
  vec4 ecPosition = qv_ModelViewMatrix * position;
  vec3 ecPosition3 = ecPosition.xyz / ecPosition.w;
#ifdef USE_FOG
  calcFog(ecPosition3.z);
#endif
#ifdef USE_POINTSIZE
  gl_PointSize = qv_pointsize;
#endif
  vec4 c = qv_color;
#ifdef USE_TWO_SIDE_LIGHTING
  vec4 cb = qv_color;
#endif
#ifdef USE_LIGHTING
  vec3 eye = vec3(0.0, 0.0, 1.0);
  vec3 normal = normalize(qv_NormalMatrix * normalSource);
  Ambient = vec4(0.0);
  Diffuse = vec4(0.0);
  Specular = vec4(0.0);
#ifdef USE_TWO_SIDE_LIGHTING
  DiffuseBack = vec4(0.0);
  SpecularBack = vec4(0.0);
#endif
//<put_light_calculations>
#ifdef USE_COLOR_TRACKING
  c = qv_material_emissive + Ambient * qv_color + Diffuse * qv_color + Specular * qv_material_specular;
  c.a = qv_color.a;
#ifdef USE_TWO_SIDE_LIGHTING
  cb = qv_material_emissive + Ambient * qv_color + DiffuseBack * qv_color + SpecularBack * qv_material_specular;
  cb.a = qv_color.a;
#endif
#else
  c = qv_material_emissive + Ambient * qv_material_ambient + Diffuse * qv_material_diffuse +
      Specular * qv_material_specular;
  c.a = qv_material_diffuse.a;
#ifdef USE_TWO_SIDE_LIGHTING
  cb = qv_material_emissive + Ambient * qv_material_ambient + DiffuseBack * qv_material_diffuse +
       SpecularBack * qv_material_specular;
  cb.a = qv_material_diffuse.a;
#endif
#endif
#endif
  c.a *= qv_alphaFactor;
  out_color = clamp(c, 0.0, 1.0);
#ifdef USE_TWO_SIDE_LIGHTING
  cb.a *= qv_alphaFactor;
  out_back_color = clamp(cb, 0.0, 1.0);
#endif
#ifdef USE_TEXTURE0
  out_texcoord_0 = qv_textureMatrix_0 * qv_texcoord0;
#endif
#ifdef USE_TEXTURE1
  out_texcoord_1 = qv_textureMatrix_1 * qv_texcoord1;
#endif
}
)GLSL";

const char* const g_szFixedFSSource = R"GLSL(precision mediump float;
//<put_defines_here>
#ifdef USE_TEXTURE0
uniform sampler2D qv_texUnit0;
uniform vec4 qv_envColor0;
varying vec4 out_texcoord_0;
#endif
#ifdef USE_TEXTURE1
uniform sampler2D qv_texUnit1;
uniform vec4 qv_envColor1;
varying vec4 out_texcoord_1;
#endif
uniform vec3 qv_fogColor;
varying float out_fog;
uniform float qv_alphaRef;
varying vec4 out_color;
#ifdef USE_TWO_SIDE_LIGHTING
varying vec4 out_back_color;
#endif

void main() {
#ifdef USE_TWO_SIDE_LIGHTING
  vec4 c = gl_FrontFacing ? out_color : out_back_color;
#else
  vec4 c = out_color;
#endif
//<put_tex_processing_here>
#ifdef USE_FOG
  c = vec4(mix(qv_fogColor, c.rgb, clamp(out_fog, 0.0, 1.0)), c.a);
#endif
  gl_FragColor = c;
}
)GLSL";

// Places the quad around the projected model origin, so the sprite faces the viewer whatever the
// node's rotation. When scaled, the lengths of the model's x and y units are measured in eye
// space, laid along the eye axes and projected to get the size. Multiplying by clip.w cancels the
// later perspective divide: with size 1, clip.w 4 and crop x and y of 0.5 and -0.25, corner x = 1
// moves by 4 * 0.25 = 1, which is 0.25 after the divide. Depth and fog come from the origin alone,
// so both are constant over the sprite.
const char* const g_szFixedSpriteVSSource = R"GLSL(// fixed pipeline billboard emulation shader
//<put_defines_here>
uniform mat4 qv_ModelViewProjectionMatrix;
uniform mat4 qv_ModelViewMatrix;
uniform mat4 qv_ProjectionMatrix;
attribute vec4 qv_position;
attribute vec4 qv_color;
varying vec4 out_color;
varying vec4 out_texcoord_0;
uniform vec4 qv_spriteCrop;
uniform bool qv_spriteScaled;
#ifdef USE_FOG
uniform float qv_fogDensity;
uniform float qv_fogStart;
uniform float qv_fogEnd;
varying float out_fog;

void calcFog(in float ecDistance) {
  float dist = abs(ecDistance);
#if defined(USE_FOG_EXP)
  out_fog = exp(-dist * qv_fogDensity);
#elif defined(USE_FOG_EXP2)
  out_fog = exp(-2.0 * dist * qv_fogDensity);
#else
  out_fog = (qv_fogEnd - dist) / (qv_fogEnd - qv_fogStart);
#endif
}
#endif

void main() {
  out_color = qv_color;
  vec4 origin = qv_ModelViewMatrix * vec4(0.0, 0.0, 0.0, 1.0);
#ifdef USE_FOG
  calcFog(origin.z / origin.w);
#endif
  vec2 size = vec2(1.0, 1.0);
  if (qv_spriteScaled) {
    vec4 o1 = origin;
    vec4 x1 = qv_ModelViewMatrix * vec4(1.0, 0.0, 0.0, 1.0);
    vec4 y1 = qv_ModelViewMatrix * vec4(0.0, 1.0, 0.0, 1.0);
    float dx = distance(o1 / o1.w, x1 / x1.w);
    float dy = distance(o1 / o1.w, y1 / y1.w);
    vec4 o2 = qv_ProjectionMatrix * o1;
    vec4 x2 = qv_ProjectionMatrix * (o1 + vec4(dx, 0.0, 0.0, 0.0));
    vec4 y2 = qv_ProjectionMatrix * (o1 + vec4(0.0, dy, 0.0, 0.0));
    o2 /= o2.w;
    x2 /= x2.w;
    y2 /= y2.w;
    size = vec2(distance(o2, x2), distance(o2, y2));
  }
  vec4 clip = qv_ModelViewProjectionMatrix * vec4(0.0, 0.0, 0.0, 1.0);
  size *= clip.w;
  vec2 p = qv_position.xy;
  gl_Position = vec4(clip.x + size.x * (p.x * qv_spriteCrop.x + qv_spriteCrop.y),
                     clip.y + size.y * (p.y * qv_spriteCrop.z + qv_spriteCrop.w), clip.z, clip.w);
  out_texcoord_0 = vec4(p.x, p.y, 0.0, 1.0);
}
)GLSL";

// Starts from the plain vertex colour, since the sprite vertex text computes no lighting, and lets
// the inserted code change c before fog is mixed in. out_texcoord_0 is declared without a define
// here because the sprite vertex text writes it in every variant; the two declarations must stay
// in step or the program won't link. With out_fog 0.25 the result is a quarter of the sprite's
// colour and three quarters of qv_fogColor, at the sprite's own alpha. The fog block must stay
// after the marker, or the texture would be applied over the fog.
const char* const g_szFixedSpriteFSSource = R"GLSL(precision mediump float;
//<put_defines_here>
uniform sampler2D qv_texUnit0;
uniform vec4 qv_envColor0;
varying vec4 out_texcoord_0;
uniform vec3 qv_fogColor;
varying float out_fog;
uniform float qv_alphaRef;
varying vec4 out_color;

void main() {
  vec4 c = out_color;
//<put_tex_processing_here>
#ifdef USE_FOG
  c = vec4(mix(qv_fogColor, c.rgb, clamp(out_fog, 0.0, 1.0)), c.a);
#endif
  gl_FragColor = c;
}
)GLSL";

// Works straight in clip space without any matrix: x and y of qv_backgroundParams scale and shift
// the horizontal position, z and w the vertical one. With (2, -1, 2, -1), a corner at 0 goes to -1
// and one at 1 goes to 1, so a unit quad fills the viewport. The fixed z of 0.5 with w = 1 puts
// every pixel at one depth, 0.75 in a depth range of 0 to 1. There is no marker for defines here,
// so the capability bits can't change this text.
const char* const g_szFixedBackgroundVSSource = R"GLSL(// fixed pipeline background emulation shader
attribute vec4 qv_position;
uniform vec4 qv_backgroundParams;
varying vec4 out_texcoord_0;

void main() {
  gl_Position = vec4(qv_position.x * qv_backgroundParams.x + qv_backgroundParams.y,
                     qv_position.y * qv_backgroundParams.z + qv_backgroundParams.w, 0.5, 1.0);
  out_texcoord_0 = vec4(qv_position.x, qv_position.y, 0.0, 1.0);
}
)GLSL";

// Begins with opaque white, because the background vertex text passes on no colour; what is drawn
// therefore depends on the code inserted at the texture marker, and with nothing inserted the quad
// comes out white. Neither fog nor a second texture is declared, as the vertex text writes only
// out_texcoord_0, so inserted code may not refer to out_color, out_fog or out_texcoord_1.
// qv_envColor0 and qv_alphaRef are read by nothing in the template itself and are there for the
// inserted code.
const char* const g_szFixedBackgroundFSSource = R"GLSL(precision mediump float;
//<put_defines_here>
uniform sampler2D qv_texUnit0;
uniform vec4 qv_envColor0;
varying vec4 out_texcoord_0;
uniform float qv_alphaRef;

void main() {
  vec4 c = vec4(1.0);
//<put_tex_processing_here>
  gl_FragColor = c;
}
)GLSL";

}  // namespace qv
