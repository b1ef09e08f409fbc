precision highp float;

uniform vec2 g_vWH;
uniform sampler2D g_sTexture;
uniform float g_fAlpha;

varying vec4 g_vOutColor;
varying vec2 g_vPointRotation;

varying vec2 g_vOffs;
varying vec2 g_vPart;

void main()
{
vec2 coord = gl_PointCoord.xy * g_vPart + g_vOffs;
    vec4 tex_color = texture2D( g_sTexture, coord);
    if (tex_color.a < 0.01)
        discard;
    vec4 color = g_vOutColor;
    color.a *= tex_color.a * g_fAlpha;
    color.rgb *= tex_color.rgb;
    gl_FragColor = color;
}