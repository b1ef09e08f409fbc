/*
 * Assembles the GLSL source of the two particle shader stages from text slots. Setters append
 * snippets to slots, and getProgram joins the slots with fixed text in a fixed order, so a setter
 * called twice puts its text in twice. Some setters copy another slot at the moment they run:
 * Cartesian motion takes the direction and extension code, tiled texturing the tile index code,
 * rotated sampling the rotate and clamp code. Whatever they copy has to be set before them. A
 * fragment program that uses spin needs a vertex program that writes the same varying.
 */
#include "ps_Program.h"

#include "ozm_Error.h"

namespace {

void appendText(ozm_BasicString<char>& slot, const char* text) {
  OZM_REQUIRE(slot.append(text, -1), KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!slot.append(text)");
}

void appendSlot(ozm_BasicString<char>& slot, const ozm_BasicString<char>& other) {
  // Optional parts stay empty when their setter was not called and then add nothing.
  if (other.length() == 0) return;
  OZM_REQUIRE(slot.append(other, 0, other.length()), KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!slot.append(other)");
}

}  // namespace

namespace qv {

void VertexProgram::setDeclarationMotionCartesian() {
  appendText(motionDeclarations,
             "attribute vec3 g_vVecDirection;\n"
             "attribute vec3 g_vSAG;  // Speed\n"
             "                        // Acceleration\n"
             "                        // Gravity\n"
             "uniform vec3 g_vUniformDirection; // X offset\n"
             "                                  // Y offset\n");
}

void VertexProgram::setDeclarationMotionSpherical() {
  appendText(motionDeclarations,
             "attribute vec3 g_vRadius;\n"
             "attribute vec3 g_vInclination;\n"
             "attribute vec3 g_vAzimut;\n");
}

void VertexProgram::setImplemetsMotionCatresian() {
  // Defines dir and vecVelocity for the text below, so setImplementsDirection has to run before
  // this method.
  appendSlot(motionCode, directionCode);
  // Constant acceleration, with gravity pulling down y. For dir (0, 1, 0), speed 10, acceleration
  // 0 and gravity 4, a particle of age 2 has risen 20 - 8 = 12. dir is not normalised, so its
  // length scales speed and acceleration alike.
  appendText(
      motionCode,
      "    \n"
      "    vec3 vecAcceleration = dir * g_vSAG.y;\n"
      "    \n"
      "    vecAcceleration += vec3(0.0, -g_vSAG.z, 0.0);\n"
      "    \n"
      "    vec4 position = vec4(g_vLocation.xyz + vecVelocity * fAge + vecAcceleration * fAge * fAge * 0.5, 1.0);\n");
  // Placed between the computation of position and its projection, so the extension text can read
  // fAge and still change position.
  appendSlot(motionCode, motionExtensionCode);
  appendText(motionCode, "    gl_Position = qv_ModelViewProjectionMatrix * position;\n");
}

void VertexProgram::setImplemetsMotionSpherical() {
  // Each attribute holds a start value, a rate and an acceleration, evaluated at age t by the dot
  // product: (1, 2, 4) at age 3 gives 1 + 6 + 18 = 25. Inclination is measured from the z axis.
  // Direction and motion extension code play no part here.
  appendText(motionCode,
             "    vec3 time_coeff = vec3(1, fAge, fAge * fAge * 0.5);\n"
             "    float radius = dot(g_vRadius, time_coeff);\n"
             "    float inclination = dot(g_vInclination, time_coeff);\n"
             "    float azimuth = dot(g_vAzimut, time_coeff);\n"
             "    \n"
             "    float x = g_vLocation.x + radius * sin(inclination) * cos(azimuth);\n"
             "    float y = g_vLocation.y + radius * sin(inclination) * sin(azimuth);\n"
             "    float z = g_vLocation.z + radius * cos(inclination);\n"
             "    \n"
             "    gl_Position = qv_ModelViewProjectionMatrix * vec4(x, y, z, 1.0);\n");
}

void VertexProgram::setImplementsDirection(bool fromLocation) {
  appendText(directionCode, "   vec3 dir;\n");
  // From the location, particles fly away from the point -g_vUniformDirection, which is the local
  // origin when that offset is zero.
  if (fromLocation)
    appendText(directionCode,
               "    dir = g_vLocation.xyz + g_vUniformDirection;\n"
               "    vec3 vecVelocity = dir * g_vSAG.x;\n");
  else
    appendText(directionCode,
               "    dir = g_vVecDirection + g_vUniformDirection;\n"
               "    vec3 vecVelocity = dir * g_vSAG.x;\n");
}

void VertexProgram::setDeclarationMotionExtentions(const char* text) { appendText(motionExtensionDeclarations, text); }

void VertexProgram::setImplemetsMotionExtentions(const char* text) { appendText(motionExtensionCode, text); }

void VertexProgram::setDeclarationColorAttribute() {
  // The uniform variant declares the same two names with another qualifier, so a program takes one
  // colour variant, with the setColor body that belongs to it.
  appendText(colorDeclarations,
             "attribute vec4 g_vColorStart;\n"
             "attribute vec4 g_vColorEnd;\n");
}

void VertexProgram::setImplemetsColorAttribute() {
  appendText(colorCode, "    g_vOutColor = mix(g_vColorStart, g_vColorEnd, f);\n");
}

void VertexProgram::setDeclarationColorUniform() {
  appendText(colorDeclarations,
             "attribute vec4 g_vColor;      // Color variation start\n"
             "                              // Color variation end\n"
             "                              // Alpha variation start\n"
             "                              // Alpha variation end\n"
             "\n"
             "uniform vec4 g_vColorStart;\n"
             "uniform vec4 g_vColorEnd;\n");
}

void VertexProgram::setImplemetsColorUniform() {
  // x and y scale the rgb of start and end, z and w their alpha: a start alpha of 0.8 with
  // g_vColor.z = 0.5 begins at 0.4.
  appendText(colorCode,
             "    vec4 colorStart = vec4(g_vColorStart.rgb * g_vColor.x, g_vColorStart.a * g_vColor.z);\n"
             "    vec4 colorEnd = vec4(g_vColorEnd.rgb * g_vColor.y, g_vColorEnd.a * g_vColor.w);\n"
             "    g_vOutColor = mix(colorStart, colorEnd, f);\n");
}

void VertexProgram::declarationTexture() {
  appendText(textureDeclarations,
             "uniform vec2 g_vCRCnt;  // count columns\n"
             "                        // count rows\n");
}

// No line end: the template's next piece starts with one.
void VertexProgram::declarationTileUniform() { appendText(tileDeclarations, "uniform float g_fTile;"); }

// Tile numbers count from 1, while the column and row arithmetic needs an index from 0.
void VertexProgram::calculationTileUniform() { appendText(tileIndexCode, "        float index = (g_fTile - 1.0);\n"); }

void VertexProgram::calculationTileAttribute() {
  // The motion code reads only xyz of the location, which leaves w free to give each particle its
  // own tile.
  appendText(tileIndexCode, "        float index = (g_vLocation.w - 1.0);\n");
}

void VertexProgram::calculationTiledTexture() {
  appendText(textureCode,
             "        g_vPart.x = 1.0 / g_vCRCnt.x;\n"
             "        g_vPart.y = 1.0 / g_vCRCnt.y;\n"
             "        \n");
  // Declares index for the lines below, so one of the two tile index methods has to be called
  // first.
  appendSlot(textureCode, tileIndexCode);
  // Tiles run row by row. Tile 6 of a 4 x 2 sheet has index 5, hence column 1 and row 1; times the
  // tile size (0.25, 0.5) the offset is (0.25, 0.5) and the tile's centre, about which a rotated
  // sprite turns, is (0.375, 0.75).
  appendText(textureCode,
             "        g_vOffs.x = mod(index, g_vCRCnt.x);\n"
             "        g_vOffs.y = floor(index / g_vCRCnt.x);\n"
             "        g_vOffs *= g_vPart;\n"
             "        g_vPointRotation = g_vPart * 0.5 + g_vOffs;\n");
}

void VertexProgram::calculationEntierTexture() {
  // Acts as a single tile over the whole texture, so the fragment shader's coordinate arithmetic
  // needs no special case.
  appendText(textureCode,
             "        g_vPart = vec2(1.0);\n"
             "        g_vOffs = vec2(0.0);\n"
             "        g_vPointRotation = vec2(0.5);\n");
}

void VertexProgram::spinDeclaration() {
  appendText(spinDeclarations,
             "uniform float g_fSpinSpeed;\n"
             "varying vec2 g_vSinCos;\n");
}

void VertexProgram::calculationSpin() {
  // The angle is in radians and starts from 0 in each life. Working out sine and cosine here
  // spares the fragment shader the trigonometry for every pixel.
  appendText(spinCode,
             "        float spinAngle = fAge * g_vSSL.z;\n"
             "        g_vSinCos.x = sin(spinAngle * g_fSpinSpeed);\n"
             "        g_vSinCos.y = cos(spinAngle * g_fSpinSpeed);\n");
}

// Both emission snippets leave one `if` open: the template closes it.
void VertexProgram::calculationEmissionPeriod() {
  // The period is the life span rounded up to a multiple of the uniform, so a new cycle does not
  // cut a life short. Life 2.5 and uniform 1 give period 3: at time 7.2 the age is 1.2, at 8.7 it
  // is 2.7 and the particle stays hidden until 9. With a uniform of 0 or less it lives once.
  appendText(emissionCode,
             "    float lifeSpan = g_vLife.y;\n"
             "    if (g_fEmissionUniform > 0.0)\n"
             "    {\n"
             "        float period = ceil(lifeSpan / g_fEmissionUniform) * g_fEmissionUniform;\n");
}

void VertexProgram::calculationEmissionLife() {
  // The roles are swapped: the uniform is the life span and g_vLife.y the particle's own period.
  // Life span 2 with period 5 shows it for 2 and hides it for 3.
  appendText(emissionCode,
             "    float lifeSpan = g_fEmissionUniform;\n"
             "    if (g_vLife.y > 0.0)\n"
             "    {\n"
             "        float period = g_vLife.y;\n");
}

ozm_BasicString<char> VertexProgram::getProgram() const {
  ozm_BasicString<char> text;
  appendText(text, "precision highp float;\n");
  appendSlot(text, motionDeclarations);
  appendSlot(text, motionExtensionDeclarations);
  appendText(text, "\n");
  appendSlot(text, colorDeclarations);
  appendText(text,
             "\n"
             "attribute vec2 g_vLife; // StartTime\n"
             "                        // LifeSpan or period\n"
             "attribute vec4 g_vLocation;\n"
             "\n"
             "attribute vec3 g_vSSL;  // SizeStart\n"
             "                        // SizeEnd\n"
             "                        // Spin\n"
             "\n"
             "uniform vec2 g_vWH;\n"
             "uniform float g_fTime;\n"
             "uniform float g_fEmissionUniform;\n"
             "uniform float g_fPSSScale;\n"
             "\n");
  appendSlot(text, textureDeclarations);
  appendSlot(text, tileDeclarations);
  appendText(text, "\nvarying vec4 g_vOutColor;\n");
  appendSlot(text, spinDeclarations);
  appendText(text,
             "varying vec2 g_vPointRotation;\n"
             "\n"
             "varying vec2 g_vOffs;\n"
             "varying vec2 g_vPart;\n"
             "\n"
             "void setMotion(float fAge)\n"
             "{\n");
  appendSlot(text, motionCode);
  appendText(text,
             "}\n"
             "\n"
             "void setColor(float f)\n"
             "{\n");
  appendSlot(text, colorCode);
  // setSize divides by gl_Position.w to shrink distant particles, so main has to call setMotion
  // before it.
  appendText(text,
             "}\n"
             "\n"
             "void setSize(float f)\n"
             "{\n"
             "    float sizeStart = g_vSSL.x;\n"
             "    float sizeEnd = g_vSSL.y;\n"
             "    gl_PointSize = g_fPSSScale * mix(sizeStart, sizeEnd, f) / gl_Position.w;\n"
             "}\n"
             "\n"
             "void main()\n"
             "{\n"
             "    qv_ffunction();\n"
             "    \n"
             "    float time = g_fTime - g_vLife.x;\n"
             "    float startTime = 0.0;\n");
  // Supplies lifeSpan and period as well as the open block, so the shader needs one of the two
  // emission methods.
  appendSlot(text, emissionCode);
  // Without a repeat startTime stays 0, and a particle whose start time lies ahead has a negative
  // age, which hides it just as an age past lifeSpan does.
  appendText(text,
             "        startTime = floor(time / period) * period;\n"
             "    }\n"
             "    \n"
             "    float fAge = time - startTime;\n"
             "    if (fAge >= 0.0 && fAge <= lifeSpan)\n"
             "    {\n"
             "        setMotion(fAge);\n"
             "\n"
             "        float f = fAge / lifeSpan;\n"
             "        setSize(f);\n"
             "        setColor(f);\n"
             "        \n");
  appendSlot(text, spinCode);
  appendText(text, "        \n");
  appendSlot(text, textureCode);
  appendText(text,
             "    }\n"
             "    else\n"
             "    {\n"
             "        gl_PointSize = 0.0;\n"
             "        g_vOutColor = vec4(0.0);\n"
             "    }\n"
             "}");
  return text;
}

void FragmentProgram::spinDeclaration() { appendText(spinVaryings, "varying vec2 g_vSinCos;\n"); }

void FragmentProgram::alphaCalculate() {
  // Declares tex_color, which the text in getProgram reads, so a program takes exactly one of the
  // two sampling methods.
  appendText(samplingCode, "    vec4 tex_color = texture2D( g_sTexture, coord);\n");
}

void FragmentProgram::alphaCalculateRotate() {
  appendText(samplingCode,
             "    vec2 text_coord = coord - g_vPointRotation;\n"
             "    \n"
             "    vec3 mat = vec3(text_coord.xy, 1.0) *\n");
  // A row vector meets its factors from left to right, so the optional squeeze acts before the
  // turn.
  appendSlot(samplingCode, spinRotateCode);
  // Gives x cos - y sin and x sin + y cos: with sine 1 and cosine 0 the offset (0.5, 0) becomes
  // (0, 0.5). tex_color starts at zero so that a pixel the clamp skips has alpha 0 and is
  // discarded.
  appendText(samplingCode,
             "    mat3(g_vSinCos.y, -g_vSinCos.x, 0.0, g_vSinCos.x, g_vSinCos.y, 0.0, 0.0, 0.0, 1.0);\n"
             "    text_coord = mat.xy;\n"
             "    text_coord += g_vPointRotation;\n"
             "    vec4 tex_color = vec4(0.0);    \n");
  appendSlot(samplingCode, spinClampCode);
  appendText(samplingCode, "    tex_color = texture2D( g_sTexture, text_coord);\n");
}

void FragmentProgram::setSpinRotate() {
  // Dividing y by the sine flattens the picture: at sine 0.5 an offset of 0.2 samples at 0.4, so
  // the picture fills half the height. The text ends in an operator because the rotation matrix
  // follows.
  appendText(spinRotateCode, "    mat3(1.0, 0.0, 0.0, 0.0, 1.0 / g_vSinCos.x, 0.0, 0.0, 0.0, 1.0) *\n");
}

// Guards the texture read that alphaCalculateRotate appends after it.
void FragmentProgram::setSpinClamp() {
  // At sine 0.5 the band runs from 0.25 to 0.75, at sine 0 it is empty. The if has no braces, so
  // nothing may come between it and the read.
  appendText(spinClampCode,
             "    if (gl_PointCoord.y > 0.5 - abs(g_vSinCos.x) / 2.0 && gl_PointCoord.y < 0.5 + abs(g_vSinCos.x) / "
             "2.0) \n");
}

void FragmentProgram::setSpinLight() {
  // At |sin| = 1 the colour is scaled by 1.25 and gains about 0.55 of white; at 0.5 it is scaled
  // by 0.75 and the high power leaves almost no highlight.
  appendText(spinLightCode,
             "    color.xyz = color.xyz * (abs(g_vSinCos.x) + 0.25) + vec3(pow(abs(g_vSinCos.x) * 0.98, 30.0));\n");
}

void FragmentProgram::setDeclarationColorController(const char* text) { appendText(colorControllerDeclarations, text); }

void FragmentProgram::setImplementColorController(const char* text) { appendText(colorControllerCode, text); }

ozm_BasicString<char> FragmentProgram::getProgram() const {
  ozm_BasicString<char> text;
  appendText(text,
             "precision highp float;\n"
             "\n"
             "uniform vec2 g_vWH;\n"
             "uniform sampler2D g_sTexture;\n"
             "uniform float g_fAlpha;\n");
  appendSlot(text, colorControllerDeclarations);
  appendText(text, "\nvarying vec4 g_vOutColor;\n");
  appendSlot(text, spinVaryings);
  appendText(text,
             "varying vec2 g_vPointRotation;\n"
             "\n"
             "varying vec2 g_vOffs;\n"
             "varying vec2 g_vPart;\n"
             "\n"
             "void main()\n"
             "{\n"
             "vec2 coord = gl_PointCoord.xy * g_vPart + g_vOffs;\n");
  appendSlot(text, samplingCode);
  // The threshold looks at the texture's alpha alone, so a particle that fades through its own
  // colour is not discarded by it.
  appendText(text,
             "    if (tex_color.a < 0.01)\n"
             "        discard;\n"
             "    vec4 color = g_vOutColor;\n"
             "    color.a *= tex_color.a * g_fAlpha;\n"
             "    color.rgb *= tex_color.rgb;\n");
  appendSlot(text, spinLightCode);
  // Comes after tinting and lighting, so the controller text has the last word on color.
  appendSlot(text, colorControllerCode);
  appendText(text, "    gl_FragColor = color;\n}");
  return text;
}

}  // namespace qv
