// Engine-internal: the GLSL ES 3.00 sources of the renderer's programs.
#pragma once

namespace wm::shaders {

// What the fragment programs of the 3D view and the resolve share, put after the version
// line and a variant's defines (see Fragment() in GlRenderer.cpp): the gamma curves, the
// screen effect's tone curve and where a colour goes. The 3D view is drawn in linear
// light, into the linear target that the resolve turns to the screen's gamma, or
// (DISPLAY) straight into the window, each pixel leaving in gamma; with TONE as well (the
// screen effect without glow) it leaves through the effect's tone curve, which the
// resolve would have applied, and the effect's grade follows in the window. A blended
// surface drawn straight into the window (FETCH) reads the pixel under it, takes it back
// to linear light (and back through the tone curve), blends as the target's blending
// would and writes the result back, so transparency looks the same either way.
inline const char* kFragmentPrelude = R"(
#ifdef FETCH
#extension GL_EXT_shader_framebuffer_fetch : require
#endif
precision highp float;
// Colour with a 2.2 gamma to linear light. x^2.2 as x^2 (a + b sqrt(x) + c x), fitted
// over [0, 1] to within 0.37 of a step of 255: a software rasteriser spends more on one
// pow per channel than on the rest of the lighting.
vec3 gammaToLinear(vec3 c) {
    return c * c * (0.41994114 + 0.77472675 * sqrt(c) - 0.19466789 * c);
}
// Linear light to the screen's 2.2 gamma, x^(1/2.2) for x in [0, 1], as a sum of roots
// fitted to within 0.23 of a step of 255, two square roots a channel instead of a pow.
vec3 toGamma(vec3 x) {
    vec3 r = sqrt(x);
    return 1.07188468 * r + 0.05426020 * sqrt(r) - 0.20197011 * x + 0.07582524 * x * r;
}
// The screen effect's tone curve after its exposure: straight up to 0.6, then a soft
// shoulder towards 1. It acts on the brightest channel and scales all three alike, so
// bright colours keep their hue and saturation: a blue sky stays blue instead of washing
// out to grey-white, and a red car stays red instead of clipping to orange. Below 0.6 the
// shoulder term is 0.
vec3 toneCurve(vec3 c, float exposure) {
    c = max(c, vec3(0.0));
    float peak = max(max(c.r, c.g), c.b) * exposure;
    float mapped = min(peak, 0.6) + 0.4 - 0.4 * exp2(max(peak - 0.6, 0.0) * -3.6067376);  // 1 / (0.4 ln 2)
    return c * (exposure * mapped / max(peak, 1e-6));
}
#if defined(FETCH) || defined(DISPLAY)
#ifdef TONE
uniform float uExposure;
vec3 display(vec3 c) {
    return toGamma(toneCurve(c, uExposure));
}
// The light that the tone curve took to `c` (its inverse; the window's last step of 255
// below white stands for the brightest it keeps apart, about 2.7 times white).
vec3 fromDisplay(vec3 g) {
    vec3 c = gammaToLinear(g);
    float peak = max(max(c.r, c.g), c.b);
    float light = peak > 0.6 ? 0.6 - 0.27725887 * log2(max(1.0 - peak, 0.5 / 255.0) * 2.5) : peak;
    return c * (light / (max(peak, 1e-6) * uExposure));
}
#else
vec3 display(vec3 c) {
    return toGamma(clamp(c, 0.0, 1.0));
}
vec3 fromDisplay(vec3 g) {
    return gammaToLinear(g);
}
#endif
#endif
#if defined(FETCH)
inout highp vec4 fragColor;
uniform float uAdditive;  // 1: adds its light (alpha-weighted); 0: covers by its alpha
vec4 toScreen(vec4 c) {
    vec3 blended = c.rgb * c.a + fromDisplay(fragColor.rgb) * mix(1.0 - c.a, 1.0, uAdditive);
    return vec4(display(blended), 1.0);
}
#elif defined(DISPLAY)
out vec4 fragColor;
vec4 toScreen(vec4 c) {
    return vec4(display(c.rgb), 1.0);
}
#else
out vec4 fragColor;
vec4 toScreen(vec4 c) {
    return c;
}
#endif
)";

// What every lit draw of a frame shares, sent once a frame (GlRenderer::Impl::LitFrame
// mirrors it); put before the lit programs' vertex and fragment sources.
inline const char* kLitFrameBlock = R"(
layout(std140) uniform LitFrame {
    mat4 uViewProj;
    mat4 uLightViewProj;
    vec3 uSunDir;
    float uShadowStrength;
    vec3 uSunColor;
    float uShadowTexel;
    vec3 uAmbient;
    vec3 uSkyTop;
    vec3 uSkyGround;
    vec3 uCameraPos;
    highp int uPointCount;
    vec3 uFogColor;
    vec2 uFogRange;
    vec4 uPointPos[4];    // position and range
    vec4 uPointColor[4];  // linear colour
    vec4 uShadowWindow;   // the shadowed area in the map: lower-left and upper-right
};
)";

// The lit programs' own switches and what both of their stages share, put before each of
// them after the variant's defines.
inline const char* kLitSwitches = R"(
#if !defined(LOW_QUALITY) && !defined(MATTE)
#define HIGHLIGHT 1
#endif
#if !defined(UNLIT) && (defined(HIGHLIGHT) || defined(FOG) || defined(NORMAL_MAP))
#define VIEW 1
#endif
// The ambient light on a surface facing n.y upwards: the sky's tint from above and the
// ground's from below added to the plain ambient, a little darker facing down.
vec3 ambientLight(vec3 ambient, vec3 fromSky, vec3 fromGround, float ny) {
    return (ambient + max(ny, 0.0) * fromSky - min(ny, 0.0) * fromGround) * (0.8 + 0.2 * ny);
}
)";

// The lit surface's vertices. A software rasteriser fetches every uniform again for every
// block of pixels it shades, and reads a flat value from the triangle for far less, so the
// vertices hand the fragments all the settings they use as flat values, folded as far as
// they go: the material's diffuse share and the sun's colour and direction, the sky's tint
// of the ambient light, the shadow's strength and window, the fog's colour and range.
// FLAT_NORMAL (a mesh whose every triangle has one normal, seen from the front only): the
// light does not vary across a triangle, so the vertices work it out whole (vLight,
// vSunLight) and the fragments add only the texture, the shadow and the highlight.
// Its variants are those of the fragment program (kLitFragment), from the same defines.
inline const char* kLitVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uModel;
uniform mat3 uNormalMat;
uniform vec4 uColor;  // linear light, alpha as it is
uniform vec4 uMainST;
uniform vec4 uNormalST;
uniform vec3 uEmission;
uniform vec4 uSurface;  // smoothness, shininess exp2(10 smoothness + 1), metallic, normal map strength
out vec2 vUv;  // main texture
flat out vec4 vColor;
flat out vec4 vEmission;  // rgb; the normal map's strength
#ifndef UNLIT
flat out vec4 vSun;  // towards the sun; the shadow's strength
#ifdef FLAT_NORMAL
flat out vec4 vNormal;     // the triangle's; shininess
flat out vec4 vLight;      // on the diffuse colour, under a full shadow; the diffuse share
flat out vec4 vSunLight;   // ... what the sun adds out of the shadow; metallic
flat out vec4 vHighlight;  // the sunlight on the highlight, its strength; unused
#else
out vec3 vNormal;
flat out vec4 vSunColor;   // rgb; metallic
flat out vec4 vAmbient;    // the ambient light on the diffuse colour; the diffuse share
flat out vec4 vSkyTop;     // what the sky adds to vAmbient on a face turned up; shininess
flat out vec4 vSkyGround;  // ... what the ground takes from it on a face turned down; the highlight's strength
#endif
#endif
#ifdef SHADOWS
out vec4 vShadow;  // in the sun's view (orthographic: w is 1); the depth's bias in the map
flat out vec4 vShadowWindow;
#endif
#ifdef VIEW
// From the surface to the camera, scaled to the fog's range (FOG: its length less
// vFog.w is the fog's share).
out vec3 vView;
#endif
#ifdef FOG
flat out vec4 vFog;  // rgb; the fog's start in its range
#endif
#ifdef NORMAL_MAP
out vec4 vNormalUv;  // the normal map's coordinate, and the mesh's
#endif
#ifdef POINT_LIGHTS
out vec3 vWorld;
#endif
void main() {
    vec4 w = uModel * vec4(aPos, 1.0);
    gl_Position = uViewProj * w;
    vUv = aUv * uMainST.xy + uMainST.zw;
    vColor = uColor;
    vEmission = vec4(uEmission, uSurface.w);
#ifdef FOG
    float fogScale = 1.0 / max(uFogRange.y - uFogRange.x, 1e-3);
    vFog = vec4(uFogColor, uFogRange.x * fogScale);
#else
    float fogScale = 1.0;
#endif
#ifdef VIEW
    vView = (uCameraPos - w.xyz) * fogScale;
#endif
#ifndef UNLIT
    vec3 n = normalize(uNormalMat * aNormal);
    float diffuse = 1.0 - 0.6 * uSurface.z;
    float highlight = uSurface.x * (uSurface.y + 8.0) / 25.0;
    vec3 ambient = uAmbient * diffuse, fromSky = ambient * (uSkyTop - 1.0), fromGround = ambient * (uSkyGround - 1.0);
    vSun = vec4(-uSunDir, uShadowStrength);
#ifdef FLAT_NORMAL
    float ndl = max(dot(n, -uSunDir), 0.0);
    vec3 sun = uSunColor * ndl;
#ifdef SHADOWS
    float shadowed = uShadowStrength;
#else
    float shadowed = 0.0;
#endif
    vNormal = vec4(n, uSurface.y);
    vLight = vec4(ambientLight(ambient, fromSky, fromGround, n.y) + sun * (diffuse * (1.0 - shadowed)), diffuse);
    vSunLight = vec4(sun * (diffuse * shadowed), uSurface.z);
    vHighlight = vec4(sun * highlight, 0.0);
#else
    vNormal = n;
    vSunColor = vec4(uSunColor, uSurface.z);
    vAmbient = vec4(ambient, diffuse);
    vSkyTop = vec4(fromSky, uSurface.y);
    vSkyGround = vec4(fromGround, highlight);
#endif
#endif
#ifdef SHADOWS
    // Steeper to the sun, more bias. A face turned from the sun takes no sunlight, so its
    // bias does not matter; a two-sided surface's back is lit as the front turned round.
    float slope = 1.0 - abs(dot(n, uSunDir));
    vShadow = vec4((uLightViewProj * w).xyz, 0.0008 + 0.0025 * slope);
    vShadowWindow = uShadowWindow;
#endif
#ifdef NORMAL_MAP
    vNormalUv = vec4(aUv * uNormalST.xy + uNormalST.zw, aUv);
#endif
#ifdef POINT_LIGHTS
    vWorld = w.xyz;
#endif
}
)";

// The lit surface. It is built in variants, each with only the work its material and the
// frame need (a software rasteriser runs both sides of a branch, and every pass of a loop
// that some pixel takes): TEXTURED samples the main texture (else the colour alone),
// UNLIT shows the colour and emission as they are, NORMAL_MAP bends the normal, SHADOWS
// reads the sun's map, POINT_LIGHTS adds up to four point lights, FOG fades to the fog
// colour, LOW_QUALITY drops specular light and filters the shadow with one tap, MATTE
// drops specular light alone (a surface it would not show on), and FLAT_NORMAL takes the
// light from the vertices (see kLitVertex); DISPLAY, TONE and FETCH (see the prelude) say
// where the colour goes and how.
inline const char* kLitFragment = R"(
precision highp sampler2DShadow;
in vec2 vUv;
flat in vec4 vColor;
flat in vec4 vEmission;
#ifndef UNLIT
flat in vec4 vSun;
#ifdef FLAT_NORMAL
flat in vec4 vNormal;
flat in vec4 vLight;
flat in vec4 vSunLight;
flat in vec4 vHighlight;
#else
in vec3 vNormal;
flat in vec4 vSunColor;
flat in vec4 vAmbient;
flat in vec4 vSkyTop;
flat in vec4 vSkyGround;
#endif
#endif
#ifdef SHADOWS
in vec4 vShadow;
flat in vec4 vShadowWindow;
#endif
#ifdef VIEW
in vec3 vView;
#endif
#ifdef FOG
flat in vec4 vFog;
#endif
#ifdef NORMAL_MAP
in vec4 vNormalUv;
#endif
#ifdef POINT_LIGHTS
in vec3 vWorld;
#endif
uniform sampler2D uMain;
uniform sampler2D uNormalMap;
uniform sampler2DShadow uShadow;

// The share of the sun that reaches the surface past the shadow's casters, 0 to 1.
float shadowAt() {
#ifdef SHADOWS
    vec3 p = vShadow.xyz * 0.5 + 0.5;
    p.z -= vShadow.w;
    if (any(lessThanEqual(p.xy, vShadowWindow.xy)) || any(greaterThanEqual(p.xy, vShadowWindow.zw)) || p.z >= 1.0)
        return 1.0;
#ifdef LOW_QUALITY
    // One tap: the map's linear filter already blends the four nearest texels.
    return texture(uShadow, p);
#else
    // Four filtered taps a texel apart: each blends its four nearest texels, together a
    // smooth 3 x 3 texel footprint for four reads of the map instead of nine.
    float o = 0.5 * uShadowTexel;
    float s = texture(uShadow, vec3(p.xy + vec2(-o, -o), p.z)) + texture(uShadow, vec3(p.xy + vec2(o, -o), p.z)) +
              texture(uShadow, vec3(p.xy + vec2(-o, o), p.z)) + texture(uShadow, vec3(p.xy + vec2(o, o), p.z));
    return s * 0.25;
#endif
#else
    return 1.0;
#endif
}

void main() {
#ifdef TEXTURED
    vec4 texel = texture(uMain, vUv);
    vec3 albedo = vColor.rgb * gammaToLinear(texel.rgb);
    float alpha = vColor.a * texel.a;
#else
    vec3 albedo = vColor.rgb;
    float alpha = vColor.a;
#endif
#ifdef UNLIT
    fragColor = toScreen(vec4(albedo + vEmission.rgb, alpha));
#else
    vec3 l = vSun.xyz;
#ifdef FLAT_NORMAL
    vec3 n = vNormal.xyz;
    float shade = shadowAt();
    vec3 color = albedo * (vLight.rgb + vSunLight.rgb * shade);
    float diffuse = vLight.w, metallic = vSunLight.w, shininess = vNormal.w;
    vec3 highlightLight = vHighlight.rgb * (1.0 - vSun.w + vSun.w * shade);
#else
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
#ifdef NORMAL_MAP
    vec4 nm = texture(uNormalMap, vNormalUv.xy);
    vec2 xy = (vec2(nm.a, nm.g) * 2.0 - 1.0) * vEmission.w;
    vec3 tn = vec3(xy, sqrt(max(0.0, 1.0 - dot(xy, xy))));
    vec3 dp1 = dFdx(vView), dp2 = dFdy(vView);  // the surface's own, reversed and scaled alike
    vec2 duv1 = dFdx(vNormalUv.zw), duv2 = dFdy(vNormalUv.zw);
    vec3 dp2perp = cross(n, dp2), dp1perp = cross(dp1, n);
    vec3 t = dp2perp * duv1.x + dp1perp * duv2.x;
    vec3 b = dp2perp * duv1.y + dp1perp * duv2.y;
    float m = max(dot(t, t), dot(b, b));
    if (m > 1e-20) {
        float inv = inversesqrt(m);
        n = normalize(mat3(t * inv, b * inv, n) * tn);
    }
#endif
    // The sunlight as it reaches the surface: a face turned from the sun takes none, so its
    // shadow does not matter.
    float ndl = max(dot(n, l), 0.0);
#ifdef SHADOWS
    ndl *= 1.0 - vSun.w + vSun.w * shadowAt();
#endif
    float diffuse = vAmbient.w, metallic = vSunColor.w, shininess = vSkyTop.w;
    vec3 color = albedo * (ambientLight(vAmbient.rgb, vSkyTop.rgb, vSkyGround.rgb, n.y) + vSunColor.rgb * (diffuse * ndl));
    vec3 highlightLight = vSunColor.rgb * (vSkyGround.w * ndl);
#endif
#ifdef HIGHLIGHT
    vec3 h = normalize(l + normalize(vView));
    color += mix(vec3(0.04), albedo, metallic) * highlightLight * pow(max(dot(n, h), 0.0), shininess);
#endif
#ifdef POINT_LIGHTS
    for (int i = 0; i < 4; ++i) {
        if (i >= uPointCount) break;
        vec3 d = uPointPos[i].xyz - vWorld;
        float dist = length(d);
        float att = clamp(1.0 - dist / uPointPos[i].w, 0.0, 1.0);
        color += albedo * diffuse * uPointColor[i].rgb * max(dot(n, d / max(dist, 1e-4)), 0.0) * att * att;
    }
#endif
    color += vEmission.rgb;
#ifdef FOG
    color = mix(color, vFog.rgb, clamp(length(vView) - vFog.w, 0.0, 1.0));
#endif
    fragColor = toScreen(vec4(color, alpha));
#endif
}
)";

inline const char* kDepthVertex = R"(#version 300 es
layout(location = 0) in vec3 aPos;
uniform mat4 uMvp;
void main() { gl_Position = uMvp * vec4(aPos, 1.0); }
)";

inline const char* kDepthFragment = R"(#version 300 es
precision mediump float;
out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
)";

// The sky's screen-covering triangle, on the far plane so drawn meshes hide it. A point
// of the far plane is an affine function of the screen position (its w after the inverse
// projection is the same everywhere), so the view direction is found at the corners and
// interpolated.
inline const char* kSkyVertex = R"(#version 300 es
uniform mat4 uInvViewProj;
uniform vec3 uCameraPos;
out vec3 vDir;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    vec4 far = uInvViewProj * vec4(p, 1.0, 1.0);
    vDir = far.xyz / far.w - uCameraPos;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

inline const char* kSkyFragment = R"(
in vec3 vDir;
uniform vec3 uTop;
uniform vec3 uHorizon;
uniform vec3 uGround;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
void main() {
    vec3 dir = normalize(vDir);
    bool up = dir.y > 0.0;
    vec3 c = mix(uHorizon, up ? uTop : uGround, pow(abs(dir.y), up ? 0.55 : 0.35));
    // The sun's disc s^900 and its glow s^14, by squaring.
    float s = max(dot(dir, -uSunDir), 0.0);
    float s2 = s * s, s4 = s2 * s2, s8 = s4 * s4, s16 = s8 * s8, s32 = s16 * s16, s64 = s32 * s32;
    float s128 = s64 * s64, s256 = s128 * s128, s512 = s256 * s256;
    c += uSunColor * (s512 * s256 * s128 * s4 * 12.0 + s8 * s4 * s2 * 0.2);
    fragColor = toScreen(vec4(c, 1.0));
}
)";

// UI, particles, 3D text and the immediate-mode GUI: position, texture coordinate and
// colour per vertex.
inline const char* kSpriteVertex = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uMatrix;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = uMatrix * vec4(aPos, 1.0);
}
)";

// Built in one variant for each look (MODE, a gl::SpriteMode), since a software
// rasteriser runs every branch that any pixel of a block takes; LINEAR (quads of the 3D
// view) takes the colour from gamma to linear light.
inline const char* kSpriteFragment = R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
void main() {
    vec4 c = vColor;
    vec2 q = vUv * 2.0 - 1.0;
    float r = length(q);
#if MODE == 0
    c *= texture(uTex, vUv);
#elif MODE == 1
    float d = texture(uTex, vUv).a;
    float w = max(fwidth(d) * 0.7, 0.004);
    c.a *= smoothstep(0.5 - w, 0.5 + w, d);
#elif MODE == 2
    c.a *= pow(clamp(1.0 - r, 0.0, 1.0), 1.6);
#elif MODE == 3
    float k = clamp(1.0 - r, 0.0, 1.0);
    c.rgb *= 1.0 + 1.8 * k * k;
    c.a *= k * k;
#elif MODE == 4
    c.a *= smoothstep(0.6, 0.2, r);
    c.rgb *= 1.5;
#elif MODE == 5
    float inside = step(abs(q.x) * 0.6, 1.0 - (q.y + 1.0) * 0.5);
    c.a *= inside;
    c.rgb *= 0.8 + 0.4 * (1.0 - vUv.y);
#elif MODE == 6
    float w = max(fwidth(r), 0.002);
    c.a *= 1.0 - smoothstep(1.0 - w * 1.5, 1.0, r);
#elif MODE == 7
    float w = max(fwidth(r), 0.002);
    c.a *= (1.0 - smoothstep(1.0 - w * 1.5, 1.0, r)) * smoothstep(0.86 - w, 0.86 + w, r);
#endif
#ifdef LINEAR
    c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(2.2));
#endif
    fragColor = toScreen(c);
}
)";

// The glow's passes: a triangle that covers the target, made from the vertex number (no
// buffers). Their settings come from the vertices as flat values, which a
// software rasteriser reads far more cheaply than uniforms (see kCompositeVertex): vStep is
// the spacing of the taps in texture coordinates, vKnee the threshold, the half width of
// its soft knee and 1 / (4 knee).
inline const char* kBloomVertex = R"(#version 300 es
uniform vec2 uStep;
uniform float uThreshold;
out vec2 vUv;
flat out vec2 vStep;
flat out vec3 vKnee;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    vStep = uStep;
    vKnee = vec3(uThreshold, 0.5 * uThreshold, 1.0 / (2.0 * uThreshold + 1e-4));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The glow's first pass, at the blur's size: the bright part of each block of the 3D view
// (down x down pixels). Sixteen filtered taps, each the mean of 2 x 2 pixels, cover the
// block; each quarter of the block (2 x 2 taps) is thresholded on its own mean, so a small
// bright light keeps its glow however dark the rest of the block is.
inline const char* kBrightFragment = R"(#version 300 es
precision highp float;
in vec2 vUv;
flat in vec2 vStep;
flat in vec3 vKnee;
uniform sampler2D uScene;
out vec4 fragColor;
vec3 bright(vec3 c) {
    float b = max(max(c.r, c.g), c.b);
    float soft = clamp(b - vKnee.x + vKnee.y, 0.0, 2.0 * vKnee.y);
    soft = soft * soft * vKnee.z;
    return c * (max(soft, b - vKnee.x) / max(b, 1e-4));
}
vec3 quarter(vec2 at) {
    vec3 c = texture(uScene, at - 0.5 * vStep).rgb + texture(uScene, at + vec2(0.5, -0.5) * vStep).rgb +
             texture(uScene, at + vec2(-0.5, 0.5) * vStep).rgb + texture(uScene, at + 0.5 * vStep).rgb;
    return bright(c * 0.25);
}
void main() {
    vec3 c = quarter(vUv - vStep) + quarter(vUv + vec2(1.0, -1.0) * vStep) + quarter(vUv + vec2(-1.0, 1.0) * vStep) +
             quarter(vUv + vStep);
    fragColor = vec4(c * 0.25, 1.0);
}
)";

// One direction of the glow's blur: a bell of variance 1.15 texels (0.36 at the centre,
// 0.235 a texel out, 0.085 two out), three filtered taps. Built after a version line and
// its defines: with PACK (the last draw of the blur) it stores the glow in 8 bits a channel
// for the resolve, which filters such a texture far more cheaply than a float one: the
// glow over its scale in rgb and the scale, its brightest channel over GLOW_RANGE rounded
// up to a step of 255, in alpha. Filtered apart and multiplied again, the two give the
// filtered glow exactly wherever neighbouring texels share a hue. The filter returns 8
// bits, so the scale is kept at 8 steps or more (a step of filtered scale then moves the
// glow by at most an eighth), and a glow fainter than that keeps its brightness in rgb,
// to 1/255 of 8/255 of the range: no banding in a faint glow over a dark scene.
inline const char* kBlurFragment = R"(
precision highp float;
in vec2 vUv;
flat in vec2 vStep;
uniform sampler2D uSource;
out vec4 fragColor;
void main() {
    vec3 c = texture(uSource, vUv).rgb * 0.36;
    c += (texture(uSource, vUv + vStep * 1.265).rgb + texture(uSource, vUv - vStep * 1.265).rgb) * 0.32;
#ifdef PACK
    float m = min(max(ceil(max(max(c.r, c.g), c.b) * (255.0 / GLOW_RANGE)), 8.0), 255.0) * (1.0 / 255.0);
    fragColor = vec4(c * (1.0 / GLOW_RANGE) / m, m);
#else
    fragColor = vec4(c, 1.0);
#endif
}
)";

// The resolve to the window. A software rasteriser fetches a uniform for every block of
// pixels it shades, and the values it interpolates far more cheaply, so the screen effect's
// settings come from the vertices as flat values: the grade after the tone curve
// (saturation, contrast, the colour filter) as one matrix and offset, affine in the gamma
// colour, and the vignette as a smoothstep of the squared offset from the centre. Where a
// pixel lies comes from its window position (vInvSize is 1 / the window's size) rather
// than from interpolated values, which cost more per pixel.
// A screen-covering triangle as for the glow (kBloomVertex).
inline const char* kCompositeVertex = R"(#version 300 es
uniform float uExposure;
uniform float uBloomIntensity;
uniform mat3 uGrade;
uniform vec3 uGradeOffset;
uniform vec2 uVignetteShape;
uniform vec2 uInvSize;
flat out vec2 vInvSize;
flat out vec2 vExposureBloom;  // exposure; the glow's intensity times its range
flat out mat3 vGrade;
flat out vec3 vGradeOffset;
flat out vec2 vVignetteShape;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vInvSize = uInvSize;
    vExposureBloom = vec2(uExposure, uBloomIntensity);
    vGrade = uGrade;
    vGradeOffset = uGradeOffset;
    vVignetteShape = uVignetteShape;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Every pixel runs all of the grade, so it is kept to the fewest operations: no branches (a
// software rasteriser runs both sides) and no clamp before the 8-bit window, which clamps
// as it stores. IN_WINDOW (built with FETCH): the 3D view is in the window already,
// through the tone curve and in gamma (TONE), and the grade reads each pixel back from
// there, eight bits a channel, instead of from the half-float target.
inline const char* kCompositeFragment = R"(
flat in vec2 vInvSize;
flat in vec2 vExposureBloom;
flat in mat3 vGrade;
flat in vec3 vGradeOffset;
flat in vec2 vVignetteShape;  // 3 and 2 x the vignette's strength
uniform sampler2D uScene;
uniform sampler2D uBloom;
// The 3D target has the window's size: each pixel reads its own texel, unfiltered.
vec3 scenePixel(vec2 uv) {
#ifdef SAME_SIZE
    return texelFetch(uScene, ivec2(gl_FragCoord.xy), 0).rgb;
#else
    return texture(uScene, uv).rgb;
#endif
}
void main() {
    vec2 uv = gl_FragCoord.xy * vInvSize;
#ifdef IN_WINDOW
    vec3 c = vGrade * fragColor.rgb + vGradeOffset;
#else
    vec3 c = scenePixel(uv);
#endif
#ifdef EFFECT
#ifdef BLOOM
    vec4 glow = texture(uBloom, uv);  // packed by the blur (see kBlurFragment)
    c += glow.rgb * (glow.a * vExposureBloom.y);
#endif
#ifndef IN_WINDOW
    c = vGrade * toGamma(toneCurve(c, vExposureBloom.x)) + vGradeOffset;
#endif
    // The offset from the centre scaled by sqrt(1 / 0.3), so the smoothstep's range starts at 0.25.
    vec2 corner = uv * 1.8257419 - 0.91287095;
    float t = clamp(dot(corner, corner) - 0.25, 0.0, 1.0);
    c *= 1.0 - t * t * (vVignetteShape.x - vVignetteShape.y * t);
#else
    c = toGamma(clamp(c, 0.0, 1.0));
#endif
    fragColor = vec4(c, 1.0);
}
)";

}  // namespace wm::shaders
