/*
 * Turns a fixed-function state key into GLSL text and makes that key usable in a hash table. Both
 * generators walk the same stages and ask StageSamples which ones read a texture, so the varyings
 * written by the vertex shader match those the fragment shader declares. The vertex part computes
 * position, lighting, texture coordinates and a fog value; the fragment part runs the stage
 * cascade, then adds specular, fog and the alpha test. Anything that alters the text has to be in
 * the key, or two different states would share one program.
 */
#include "platform/PGfxGLProgram.h"

#include "platform/PGfxTypes.h"

#include <cstring>

// Comparing raw bytes works because all members are uint8_t and leave no padding. Unused entries
// count as well, so they should be filled the same way, for instance with zeros, or equal
// pipelines yield separate programs.
bool PGfxFFKey::operator==(const PGfxFFKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }

// Mixes in the same bytes that operator== compares, so equal keys hash equal.
size_t PGfxFFKeyHash::operator()(const PGfxFFKey& k) const
{
    const auto* p = reinterpret_cast<const uint8_t*>(&k);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof k; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return size_t(h);
}

namespace {

uint32_t Arity(uint32_t op)
{
    switch (op) {
    case PGFX_TOP_SELECTARG1: return 1;
    case PGFX_TOP_SELECTARG2: return 2;
    case PGFX_TOP_MULTIPLYADD:
    case PGFX_TOP_LERP: return 3;
    default: return 2;
    }
}

// Tells whether op really reads a texture, looking only at the arguments it uses. Argument 0
// counts for the three-argument operations alone, and SELECTARG2 ignores argument 1. The two
// texture-alpha blends read the texture's alpha whatever their arguments are.
bool ArgUsesTexture(uint8_t op, const uint8_t args[3])
{
    if (op == PGFX_TOP_DISABLE)
        return false;
    if (op == PGFX_TOP_BLENDTEXTUREALPHA || op == PGFX_TOP_BLENDTEXTUREALPHAPM)
        return true;
    uint32_t arity = Arity(op);
    bool a0 = arity == 3, a1 = arity != 2 || op != PGFX_TOP_SELECTARG2, a2 = arity >= 2;
    if (op == PGFX_TOP_SELECTARG1)
        a2 = false;
    return (a0 && (args[0] & PGFX_TA_SELECTMASK) == PGFX_TA_TEXTURE) ||
           (a1 && (args[1] & PGFX_TA_SELECTMASK) == PGFX_TA_TEXTURE) ||
           (a2 && (args[2] & PGFX_TA_SELECTMASK) == PGFX_TA_TEXTURE);
}

std::string N(uint32_t i) { return std::to_string(i); }

// An argument as a vec4 expression.
std::string Arg(uint8_t a, uint32_t s)
{
    std::string e;
    switch (a & PGFX_TA_SELECTMASK) {
    case PGFX_TA_DIFFUSE: e = "diff"; break;
    case PGFX_TA_CURRENT: e = "cur"; break;
    case PGFX_TA_TEXTURE: e = "t" + N(s); break;
    case PGFX_TA_TFACTOR: e = "u_tfactor"; break;
    case PGFX_TA_SPECULAR: e = "spec"; break;
    case PGFX_TA_TEMP: e = "temp"; break;
    default: e = "vec4(1.0)"; break;
    }
    // Replication comes before the complement, so with both flags the result is one minus alpha in
    // all four components.
    if (a & PGFX_TA_ALPHAREPLICATE)
        e = e + ".aaaa";
    // The parentheses are needed because callers append .rgb or .a to the returned text.
    if (a & PGFX_TA_COMPLEMENT)
        e = "(vec4(1.0) - " + e + ")";
    return e;
}

// The result of an operation on arguments given as expressions of type T ("vec3" with
// swizzle ".rgb" or "float" with ".a").
std::string StageOpText(uint8_t op, const std::string a[3], const std::string& sw, uint32_t s)
{
    const std::string& a0 = a[0];
    const std::string& a1 = a[1];
    const std::string& a2 = a[2];
    std::string one = sw == ".a" ? "1.0" : "vec3(1.0)";
    std::string half = sw == ".a" ? "0.5" : "vec3(0.5)";
    switch (op) {
    case PGFX_TOP_SELECTARG1: return a1;
    case PGFX_TOP_SELECTARG2: return a2;
    case PGFX_TOP_MODULATE: return a1 + " * " + a2;
    case PGFX_TOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
    case PGFX_TOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
    case PGFX_TOP_ADD: return a1 + " + " + a2;
    case PGFX_TOP_ADDSIGNED: return a1 + " + " + a2 + " - " + half;
    case PGFX_TOP_ADDSIGNED2X: return "2.0 * (" + a1 + " + " + a2 + " - " + half + ")";
    case PGFX_TOP_SUBTRACT: return a1 + " - " + a2;
    case PGFX_TOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case PGFX_TOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", diff.a)";
    case PGFX_TOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", t" + N(s) + ".a)";
    case PGFX_TOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", u_tfactor.a)";
    case PGFX_TOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    case PGFX_TOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - t" + N(s) + ".a)";
    case PGFX_TOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    // Argument 0 is the weight of argument 1: with a0 = 0.25 the result is a quarter of a1 and
    // three quarters of a2.
    case PGFX_TOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: break;
    }
    // Colour-only operations (on alpha they select argument 1).
    if (sw == ".a")
        return a1;
    // For these the arguments are re-read as vec4.
    return "";
}

} // namespace

// Decides for both generators whether stage s gets a coordinate varying and a texel variable, so
// they cannot disagree. PREMODULATE counts as reading even when no argument names the texture.
bool PGfxFFKey::StageSamples(uint32_t s) const
{
    if (s >= stageCount)
        return false;
    const PGfxFFStage& st = stage[s];
    return ArgUsesTexture(st.colorOp, st.colorArg) || ArgUsesTexture(st.alphaOp, st.alphaArg) ||
           st.colorOp == PGFX_TOP_PREMODULATE;
}

// Builds the vertex shader. The order of the pieces matters: col0 and col1 are first set from the
// vertex, lighting may read and then overwrite them, and they are clamped into the varyings only
// afterwards. P and N are declared on both position paths, since the later code can name them.
std::string PGfxFFVertexSource(const PGfxFFKey& k)
{
    std::string s = "#version 120\n";
    s += "attribute vec4 a_pos;\n";
    if (k.hasNormal)
        s += "attribute vec3 a_nrm;\n";
    if (k.hasDiffuse)
        s += "attribute vec4 a_col0;\n";
    if (k.hasSpecular)
        s += "attribute vec4 a_col1;\n";
    for (uint32_t i = 0; i < k.texCount; ++i)
        s += "attribute vec4 a_tc" + N(i) + ";\n";
    s += "uniform mat4 u_wv;\nuniform mat4 u_proj;\nuniform mat3 u_nrmMat;\nuniform vec2 u_clipfix;\n"
         "uniform vec2 u_rt;\nuniform float u_fogUseZ;\nuniform vec4 u_fog;\n";
    for (uint32_t st = 0; st < k.stageCount; ++st)
        if (k.StageSamples(st))
            s += "uniform mat4 u_texMat" + N(st) + ";\nvarying vec4 v_tc" + N(st) + ";\n";
    if (k.lighting && !k.rhw) {
        s += "uniform vec4 u_mDiff;\nuniform vec4 u_mAmb;\nuniform vec4 u_mSpec;\nuniform vec4 u_mEmis;\n"
             "uniform float u_mPower;\nuniform vec4 u_ambient;\n";
        // GLSL does not allow arrays of size 0, so with no lights the array uniforms are left out.
        if (k.lightCount) {
            std::string n = N(k.lightCount);
            s += "uniform vec4 u_lDiff[" + n + "];\nuniform vec4 u_lSpec[" + n + "];\nuniform vec4 u_lAmb[" + n +
                 "];\nuniform vec3 u_lPos[" + n + "];\nuniform vec3 u_lDir[" + n + "];\nuniform vec4 u_lAtt[" + n +
                 "];\nuniform vec4 u_lSpot[" + n + "];\n";
        }
    }
    s += "varying vec4 v_col0;\nvarying vec4 v_col1;\n";
    if (k.fogAt != PGFX_FOGAT_NONE)
        s += "varying float v_fog;\n";
    s += "void main() {\n";
    // The colour bytes arrive as blue, green, red, alpha, and .zyxw puts them in RGBA order. A
    // vertex without colours is opaque white with no specular.
    s += std::string("  vec4 col0 = ") + (k.hasDiffuse ? "a_col0.zyxw" : "vec4(1.0)") + ";\n";
    s += std::string("  vec4 col1 = ") + (k.hasSpecular ? "a_col1.zyxw" : "vec4(0.0)") + ";\n";
    s += "  float fogDepth;\n";
    bool needN = false, needP = false;
    // The position carries 1/w in its fourth component. Multiplying by w undoes the later
    // perspective divide while keeping perspective-correct interpolation: a fourth component of
    // 0.5 gives w = 2. Values of zero or below use w = 1 to avoid a bad division. Depth 0..1 is
    // stretched to GL's -1..1.
    if (k.rhw) {
        // Pre-transformed: x, y are render-target pixels with centres on integers.
        s += "  float w = a_pos.w > 0.0 ? 1.0 / a_pos.w : 1.0;\n"
             "  gl_Position = vec4(((a_pos.x + 0.5) * u_rt.x - 1.0) * w, ((a_pos.y + 0.5) * u_rt.y - 1.0) * w,"
             " (2.0 * a_pos.z - 1.0) * w, w);\n"
             "  fogDepth = u_fogUseZ > 0.5 ? a_pos.z : w;\n"
             "  vec3 P = vec3(0.0);\n  vec3 N = vec3(0.0);\n";
    } else {
        // Negating y places the top of the image in GL's first row, which also reverses the
        // winding that culling sees. Depth goes from 0..w to -w..w: C.z = 0 becomes -C.w and C.z =
        // C.w stays. The u_clipfix offset is scaled by C.w so that it is constant after the
        // divide.
        s += "  vec4 P4 = u_wv * vec4(a_pos.xyz, 1.0);\n  vec3 P = P4.xyz;\n"
             "  vec4 C = u_proj * P4;\n"
             "  gl_Position = vec4(C.x + C.w * u_clipfix.x, -C.y + C.w * u_clipfix.y, 2.0 * C.z - C.w, C.w);\n"
             "  fogDepth = u_fogUseZ > 0.5 ? C.z / C.w : C.w;\n";
        needP = true;
        s += k.hasNormal ? "  vec3 N = u_nrmMat * a_nrm;\n" : "  vec3 N = vec3(0.0);\n";
        // Normalising a zero vector is undefined in GLSL, so a zero normal is kept as it is.
        if (k.hasNormal && k.normalize)
            s += "  N = length(N) > 0.0 ? normalize(N) : N;\n";
        needN = true;
    }
    (void)needN;
    (void)needP;
    if (k.lighting && !k.rhw) {
        // Picks a material colour from the vertex only if the vertex has that colour; otherwise
        // the material uniform is used.
        auto src = [&](uint8_t which, const char* material) -> std::string {
            if (which == PGFX_MCS_COLOR1 && k.hasDiffuse)
                return "col0";
            if (which == PGFX_MCS_COLOR2 && k.hasSpecular)
                return "col1";
            return material;
        };
        // These copies are taken before col0 and col1 are overwritten by the lit result below.
        s += "  vec4 Cd = " + src(k.materialSource[0], "u_mDiff") + ";\n";
        s += "  vec4 Cs = " + src(k.materialSource[1], "u_mSpec") + ";\n";
        s += "  vec4 Ca = " + src(k.materialSource[2], "u_mAmb") + ";\n";
        s += "  vec4 Ce = " + src(k.materialSource[3], "u_mEmis") + ";\n";
        s += "  vec3 amb = vec3(0.0);\n  vec3 dif = vec3(0.0);\n  vec3 spe = vec3(0.0);\n";
        // V points from the vertex to the viewer. View space looks along +z, so a distant viewer
        // lies at (0, 0, -1).
        s += std::string("  vec3 V = ") + (k.localViewer ? "length(P) > 0.0 ? normalize(-P) : vec3(0.0, 0.0, -1.0)"
                                                         : "vec3(0.0, 0.0, -1.0)") + ";\n";
        // The loop is unrolled into one block per light, whose braces let L, att and the other
        // names be reused.
        for (uint32_t i = 0; i < k.lightCount; ++i) {
            std::string I = "[" + N(i) + "]";
            s += "  {\n    vec3 L;\n    float att = 1.0;\n";
            // L must point towards the light, so for directional lights u_lDir has to hold that
            // direction. For spots the same uniform is compared with -L and is the axis leading
            // away from the light.
            if (k.lightType[i] == PGFX_LIGHT_DIRECTIONAL) {
                s += "    L = u_lDir" + I + ";\n";
            } else {
                // Components x, y and z of u_lAtt are the constant, linear and quadratic terms and
                // w is the range. With (1, 0.5, 0) at distance 2 the divisor is 2 and the light is
                // halved; beyond the range it is 0.
                s += "    vec3 D = u_lPos" + I + " - P;\n    float d = length(D);\n"
                     "    L = d > 0.0 ? D / d : vec3(0.0, 0.0, -1.0);\n"
                     "    float den = u_lAtt" + I + ".x + u_lAtt" + I + ".y * d + u_lAtt" + I + ".z * d * d;\n"
                     "    att = d <= u_lAtt" + I + ".w ? 1.0 / max(den, 1e-6) : 0.0;\n";
                // x and y of u_lSpot are the cosines of the inner and outer cone and z is the
                // falloff exponent. With 0.9, 0.7 and 1, a rho of 0.8 lies halfway and keeps half
                // the light.
                if (k.lightType[i] == PGFX_LIGHT_SPOT)
                    s += "    float rho = dot(-L, u_lDir" + I + ");\n"
                         "    if (rho <= u_lSpot" + I + ".y) att = 0.0;\n"
                         "    else if (rho <= u_lSpot" + I + ".x) att *= pow((rho - u_lSpot" + I + ".y) / max(u_lSpot" +
                         I + ".x - u_lSpot" + I + ".y, 1e-6), u_lSpot" + I + ".z);\n";
            }
            s += "    float ndl = max(dot(N, L), 0.0);\n"
                 "    amb += att * u_lAmb" + I + ".rgb;\n"
                 "    dif += att * ndl * u_lDiff" + I + ".rgb;\n";
            // A surface facing away gets no highlight. The tiny lower bound keeps pow() from being
            // called with 0 to the power 0, which is undefined.
            if (k.specular)
                s += "    if (ndl > 0.0) spe += att * pow(max(dot(N, normalize(V + L)), 1e-20), u_mPower) * u_lSpec" +
                     I + ".rgb;\n";
            s += "  }\n";
        }
        // Ambient and emissive add to colour only; the alpha comes from the diffuse source.
        s += "  col0 = vec4(Ce.rgb + Ca.rgb * (u_ambient.rgb + amb) + Cd.rgb * dif, Cd.a);\n";
        s += std::string("  col1 = vec4(") + (k.specular ? "Cs.rgb * spe" : "vec3(0.0)") + ", 1.0);\n";
    }
    s += "  v_col0 = clamp(col0, 0.0, 1.0);\n  v_col1 = clamp(col1, 0.0, 1.0);\n";
    // Texture coordinates.
    for (uint32_t st = 0; st < k.stageCount; ++st) {
        if (!k.StageSamples(st))
            continue;
        const PGfxFFStage& S = k.stage[st];
        std::string tc;
        if (k.rhw || S.tcSource < PGFX_TC_NORMAL) {
            // Pre-transformed vertices have no usable view-space position or normal, so generated
            // sources fall back to set 0.
            uint32_t set = k.rhw && S.tcSource >= PGFX_TC_NORMAL ? 0 : S.tcSource;
            if (set < k.texCount) {
                std::string a = "a_tc" + N(set);
                // Short sets are filled with a 1 after the last given coordinate, so that the
                // matching row or column of the texture matrix can act as a translation.
                switch (k.texSize[set]) {
                case 1: tc = "vec4(" + a + ".x, 1.0, 0.0, 0.0)"; break;
                case 2: tc = "vec4(" + a + ".xy, 1.0, 0.0)"; break;
                case 3: tc = "vec4(" + a + ".xyz, 1.0)"; break;
                default: tc = a; break;
                }
            } else {
                tc = "vec4(0.0, 0.0, 0.0, 1.0)";
            }
        } else if (S.tcSource == PGFX_TC_NORMAL) {
            tc = "vec4(N, 1.0)";
        } else if (S.tcSource == PGFX_TC_POSITION) {
            tc = "vec4(P, 1.0)";
        } else {
            // E runs from the viewer to the vertex, opposite to V above, because reflect() expects
            // the incoming direction.
            std::string E = k.localViewer ? "(length(P) > 0.0 ? normalize(P) : vec3(0.0, 0.0, 1.0))" : "vec3(0.0, 0.0, 1.0)";
            tc = "vec4(reflect(" + E + ", length(N) > 0.0 ? normalize(N) : N), 1.0)";
        }
        if (S.ttffCount && !k.rhw)
            tc = "(u_texMat" + N(st) + " * " + tc + ")";
        s += "  v_tc" + N(st) + " = " + tc + ";\n";
    }
    // Fog.
    if (k.fogAt == PGFX_FOGAT_PIXEL) {
        s += "  v_fog = fogDepth;\n";
    } else if (k.fogAt == PGFX_FOGAT_VERTEX) {
        s += std::string("  float fd = ") + (k.rhw ? "fogDepth" : (k.fogRange ? "length(P)" : "P.z")) + ";\n";
        if (k.fogMode == PGFX_FOG_EXP)
            s += "  v_fog = exp(-u_fog.x * fd);\n";
        else if (k.fogMode == PGFX_FOG_EXP2)
            s += "  v_fog = exp(-(u_fog.x * fd) * (u_fog.x * fd));\n";
        else
            s += "  v_fog = (u_fog.z - fd) / max(u_fog.z - u_fog.y, 1e-6);\n";
    } else if (k.fogAt == PGFX_FOGAT_SPECULAR) {
        s += "  v_fog = col1.a;\n";
    }
    s += "}\n";
    return s;
}

// Builds the fragment shader as a cascade: cur starts as the diffuse colour and each stage
// replaces cur or temp. Only cur reaches the output, so a result left in temp counts only if a
// later stage reads it.
std::string PGfxFFFragmentSource(const PGfxFFKey& k)
{
    std::string s = "#version 120\n";
    for (uint32_t st = 0; st < k.stageCount; ++st)
        if (k.StageSamples(st) && k.stage[st].texType)
            s += std::string("uniform ") + (k.stage[st].texType == 2 ? "samplerCube" : "sampler2D") + " u_s" + N(st) +
                 ";\n";
    for (uint32_t st = 0; st < k.stageCount; ++st)
        if (k.StageSamples(st))
            s += "varying vec4 v_tc" + N(st) + ";\n";
    s += "uniform vec4 u_tfactor;\nuniform vec3 u_fogColor;\nuniform vec4 u_fog;\nuniform float u_alphaRef;\n"
         "varying vec4 v_col0;\nvarying vec4 v_col1;\n";
    if (k.fogAt != PGFX_FOGAT_NONE)
        s += "varying float v_fog;\n";
    s += "void main() {\n  vec4 diff = v_col0;\n  vec4 spec = v_col1;\n  vec4 cur = diff;\n  vec4 temp = vec4(0.0);\n";
    for (uint32_t st = 0; st < k.stageCount; ++st) {
        const PGfxFFStage& S = k.stage[st];
        std::string t = "t" + N(st);
        if (k.StageSamples(st)) {
            std::string tc = "v_tc" + N(st);
            if (S.texType == 2) {
                s += "  vec4 " + t + " = textureCube(u_s" + N(st) + ", " + tc + ".xyz);\n";
            } else if (S.texType == 1) {
                std::string uv = tc + ".xy";
                // The divisor is the last coordinate the transform yields: a count of 3 divides by
                // .z and a count of 4 by .w.
                if (S.projected && S.ttffCount >= 2) {
                    static const char* comp[4] = {".x", ".y", ".z", ".w"};
                    uv = "(" + tc + ".xy / " + tc + comp[S.ttffCount - 1] + ")";
                }
                s += "  vec4 " + t + " = texture2D(u_s" + N(st) + ", " + uv + ");\n";
            } else {
                s += "  vec4 " + t + " = vec4(1.0);\n"; // a stage without a texture reads opaque white
            }
        }
        std::string dst = S.result == PGFX_TA_TEMP ? "temp" : "cur";
        // Colour.
        std::string c;
        // The arguments are expanded from 0..1 to -1..1; 4 * dot(a - 0.5, b - 0.5) equals the dot
        // of 2a - 1 and 2b - 1. Two texels of (0.5, 0.5, 1) give 4 * 0.25 = 1.
        if (S.colorOp == PGFX_TOP_DOTPRODUCT3) {
            c = "vec3(clamp(4.0 * dot(" + Arg(S.colorArg[1], st) + ".rgb - 0.5, " + Arg(S.colorArg[2], st) +
                ".rgb - 0.5), 0.0, 1.0))";
        } else {
            std::string ca[3];
            for (int i = 0; i < 3; ++i)
                ca[i] = Arg(S.colorArg[i], st) + ".rgb";
            c = StageOpText(S.colorOp, ca, ".rgb", st);
            if (c.empty()) {
                std::string A1 = Arg(S.colorArg[1], st), A2 = Arg(S.colorArg[2], st);
                switch (S.colorOp) {
                case PGFX_TOP_MODULATEALPHA_ADDCOLOR: c = A1 + ".rgb + " + A1 + ".a * " + A2 + ".rgb"; break;
                case PGFX_TOP_MODULATECOLOR_ADDALPHA: c = A1 + ".rgb * " + A2 + ".rgb + " + A1 + ".a"; break;
                case PGFX_TOP_MODULATEINVALPHA_ADDCOLOR: c = "(1.0 - " + A1 + ".a) * " + A2 + ".rgb + " + A1 + ".rgb"; break;
                case PGFX_TOP_MODULATEINVCOLOR_ADDALPHA: c = "(vec3(1.0) - " + A1 + ".rgb) * " + A2 + ".rgb + " + A1 + ".a"; break;
                default: c = A1 + ".rgb"; break; // premodulate and bump mapping: the first argument
                }
            }
        }
        // Alpha: a disabled alpha operation passes the current alpha on.
        std::string a;
        // The dot product also goes to alpha and the stage's alphaOp is ignored. This needs the dp
        // line to be written before the da line.
        if (S.colorOp == PGFX_TOP_DOTPRODUCT3) {
            a = "dp" + N(st) + ".r";
        } else if (S.alphaOp == PGFX_TOP_DISABLE) {
            a = "cur.a";
        } else {
            std::string aa[3];
            for (int i = 0; i < 3; ++i)
                aa[i] = Arg(S.alphaArg[i], st) + ".a";
            a = StageOpText(S.alphaOp, aa, ".a", st);
        }
        // Colour and alpha go through temporaries so that both read the old cur; assigning the
        // colour first would change the input of later expressions. Each stage's result is limited
        // to 0..1 before the next one reads it.
        s += "  vec3 dp" + N(st) + " = clamp(" + c + ", 0.0, 1.0);\n";
        s += "  float da" + N(st) + " = clamp(" + a + ", 0.0, 1.0);\n";
        s += "  " + dst + " = vec4(dp" + N(st) + ", da" + N(st) + ");\n";
    }
    // Specular is added after all stages and before fog, so fog covers the highlights too.
    if (k.specular)
        s += "  cur.rgb = min(cur.rgb + spec.rgb, 1.0);\n";
    if (k.fogAt == PGFX_FOGAT_PIXEL) {
        if (k.fogMode == PGFX_FOG_EXP)
            s += "  float f = exp(-u_fog.x * v_fog);\n";
        else if (k.fogMode == PGFX_FOG_EXP2)
            s += "  float f = exp(-(u_fog.x * v_fog) * (u_fog.x * v_fog));\n";
        else
            s += "  float f = (u_fog.z - v_fog) / max(u_fog.z - u_fog.y, 1e-6);\n";
        s += "  cur.rgb = mix(u_fogColor, cur.rgb, clamp(f, 0.0, 1.0));\n";
    } else if (k.fogAt != PGFX_FOGAT_NONE) {
        s += "  cur.rgb = mix(u_fogColor, cur.rgb, clamp(v_fog, 0.0, 1.0));\n";
    }
    if (k.alphaFunc) {
        // Alpha is compared as the 0..255 value the reference is given in.
        static const char* cmp[9] = {"", "false", "a < r", "a == r", "a <= r", "a > r", "a != r", "a >= r", "true"};
        // Rounding to whole steps makes equality tests work: an alpha of 0.5 becomes floor(128.0)
        // = 128. Fog changed only the rgb part, so it has no influence here.
        s += "  float a = floor(cur.a * 255.0 + 0.5);\n  float r = u_alphaRef;\n";
        // The comparison is the condition to keep the pixel, hence the negation. Values above 8
        // use the last entry and never discard.
        s += std::string("  if (!(") + cmp[k.alphaFunc <= 8 ? k.alphaFunc : 8] + ")) discard;\n";
    }
    s += "  gl_FragColor = cur;\n}\n";
    return s;
}
