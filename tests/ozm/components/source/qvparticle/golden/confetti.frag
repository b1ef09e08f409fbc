precision highp float;

uniform vec2 g_vWH;
uniform sampler2D g_sTexture;
uniform float g_fAlpha;

varying vec4 g_vOutColor;
varying vec2 g_vSinCos;
varying vec2 g_vPointRotation;

varying vec2 g_vOffs;
varying vec2 g_vPart;

void main()
{
vec2 coord = gl_PointCoord.xy * g_vPart + g_vOffs;
    vec2 text_coord = coord - g_vPointRotation;
    
    vec3 mat = vec3(text_coord.xy, 1.0) *
    mat3(1.0, 0.0, 0.0, 0.0, 1.0 / g_vSinCos.x, 0.0, 0.0, 0.0, 1.0) *
    mat3(g_vSinCos.y, -g_vSinCos.x, 0.0, g_vSinCos.x, g_vSinCos.y, 0.0, 0.0, 0.0, 1.0);
    text_coord = mat.xy;
    text_coord += g_vPointRotation;
    vec4 tex_color = vec4(0.0);    
    if (gl_PointCoord.y > 0.5 - abs(g_vSinCos.x) / 2.0 && gl_PointCoord.y < 0.5 + abs(g_vSinCos.x) / 2.0) 
    tex_color = texture2D( g_sTexture, text_coord);
    if (tex_color.a < 0.01)
        discard;
    vec4 color = g_vOutColor;
    color.a *= tex_color.a * g_fAlpha;
    color.rgb *= tex_color.rgb;
    color.xyz = color.xyz * (abs(g_vSinCos.x) + 0.25) + vec3(pow(abs(g_vSinCos.x) * 0.98, 30.0));
    gl_FragColor = color;
}