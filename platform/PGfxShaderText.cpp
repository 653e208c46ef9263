/*
 * Checks the text of vs.1.x and ps.1.x shader programs and turns them into GLSL 1.20 source.
 * PGfxParseShader runs a Parser over the lines: an operation is looked up in kOps, its operands
 * are read, Check tests it against the operations already stored, and it is appended to the
 * PGfxShaderCode. The two GLSL functions then walk that record and build statements through Src,
 * Arith and Assign. They do no checking of their own, so they need a record from a successful
 * parse of the matching kind. The parse also fills the bit masks that decide which attributes,
 * samplers and varyings are declared.
 */
#include "platform/PGfxShaderText.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// The order carries meaning. IsTexOp takes everything from OP_TEX on as a texture operation, and
// the matrix tests use the range OP_M4X4 to OP_M3X2, so a new arithmetic operation has to go
// before OP_TEX and outside the matrix run.
enum Op : uint8_t {
    OP_NOP, OP_MOV, OP_ADD, OP_SUB, OP_MUL, OP_MAD, OP_DP3, OP_DP4, OP_RCP, OP_RSQ, OP_MIN, OP_MAX, OP_SLT,
    OP_SGE, OP_FRC, OP_EXP, OP_LOG, OP_LIT, OP_M4X4, OP_M4X3, OP_M3X4, OP_M3X3, OP_M3X2,
    // pixel
    OP_LRP, OP_CND, OP_TEX, OP_TEXCOORD, OP_TEXM3X2PAD, OP_TEXM3X2TEX, OP_TEXM3X3PAD, OP_TEXM3X3TEX,
    OP_TEXM3X3VSPEC,
};

// One accepted mnemonic. srcs leaves out the destination, so mad with 3 sources is written with
// four operands, and tex with 0 sources still names the t register it fills. The two flags say in
// which kind of program the name is known.
struct OpInfo {
    const char* name;
    uint8_t op;
    uint8_t srcs;
    bool vertex, pixel;
};

// Two names may share one operation: expp and logp give the same code as exp and log. The names
// are in lower case because Run lowers the mnemonic before it compares.
constexpr OpInfo kOps[] = {
    {"nop", OP_NOP, 0, true, true},        {"mov", OP_MOV, 1, true, true},
    {"add", OP_ADD, 2, true, true},        {"sub", OP_SUB, 2, true, true},
    {"mul", OP_MUL, 2, true, true},        {"mad", OP_MAD, 3, true, true},
    {"dp3", OP_DP3, 2, true, true},        {"dp4", OP_DP4, 2, true, false},
    {"rcp", OP_RCP, 1, true, false},       {"rsq", OP_RSQ, 1, true, false},
    {"min", OP_MIN, 2, true, false},       {"max", OP_MAX, 2, true, false},
    {"slt", OP_SLT, 2, true, false},       {"sge", OP_SGE, 2, true, false},
    {"frc", OP_FRC, 1, true, false},       {"exp", OP_EXP, 1, true, false},
    {"expp", OP_EXP, 1, true, false},      {"log", OP_LOG, 1, true, false},
    {"logp", OP_LOG, 1, true, false},      {"lit", OP_LIT, 1, true, false},
    {"m4x4", OP_M4X4, 2, true, false},     {"m4x3", OP_M4X3, 2, true, false},
    {"m3x4", OP_M3X4, 2, true, false},     {"m3x3", OP_M3X3, 2, true, false},
    {"m3x2", OP_M3X2, 2, true, false},     {"lrp", OP_LRP, 3, false, true},
    {"cnd", OP_CND, 3, false, true},       {"tex", OP_TEX, 0, false, true},
    {"texcoord", OP_TEXCOORD, 0, false, true},       {"texm3x2pad", OP_TEXM3X2PAD, 1, false, true},
    {"texm3x2tex", OP_TEXM3X2TEX, 1, false, true},   {"texm3x3pad", OP_TEXM3X3PAD, 1, false, true},
    {"texm3x3tex", OP_TEXM3X3TEX, 1, false, true},   {"texm3x3vspec", OP_TEXM3X3VSPEC, 1, false, true},
};

bool IsTexOp(uint8_t op) { return op >= OP_TEX; }

constexpr size_t kMaxText = 64 * 1024;
// Counted in stored operations; nop and def lines are not stored and so take no room.
constexpr int kMaxVertexOps = 128;
// An operation paired by + shares the slot of the one before it and is not counted.
constexpr int kMaxPixelArith = 8;

// State for reading one program. Results go straight into the caller's record as lines are
// accepted, so after a failure the record is half filled and PGfxParseShader clears it. Run is
// meant to be called once per Parser, since neither the line count nor the record is reset here.
struct Parser {
    PGfxShaderCode& out;
    std::string& err;
    int line = 0;

    // Returns false in every case, so that a check can report and leave in one statement with
    // return Fail(...).
    bool Fail(const std::string& what)
    {
        err = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 can have.
    static std::string Lower(std::string s)
    {
        for (char& c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // "r3" -> file and number within the limits of the program's kind.
    bool Register(const std::string& t, bool dest, PGfxShaderOperand& o)
    {
        const bool vs = out.kind == PGfxShaderKind::Vertex;
        // Outputs exist in vertex programs alone; in a pixel program a name starting with o falls
        // through to the switch and is refused with limit 0.
        if (vs && t.size() >= 2 && t[0] == 'o') {
            // The position in this list becomes the operand's index, and RegName holds the same
            // list in the same order. ot4 to ot7 stand after ofog at 8 to 11, which is why other
            // code subtracts 4 from the index to get the set number.
            static const char* names[] = {"opos", "od0", "od1", "ot0", "ot1", "ot2", "ot3",
                                          "ofog", "ot4", "ot5", "ot6", "ot7"};
            for (uint8_t i = 0; i < 12; ++i)
                if (t == names[i]) {
                    o.file = 'o';
                    o.index = i;
                    // A destination succeeds at once; for a source the right side runs, records
                    // the error and yields false.
                    return dest || Fail("an output is read: " + t);
                }
            return Fail("unknown output " + t);
        }
        // One letter and one or two digits. This bounds the number at 99, so atoi cannot overflow
        // and the value fits the uint8_t index. Bracketed forms such as c[0] have four characters
        // and are refused here.
        if (t.size() < 2 || t.size() > 3)
            return Fail("bad register " + t);
        char f = t[0];
        for (size_t i = 1; i < t.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(t[i])))
                return Fail("bad register " + t);
        int n = std::atoi(t.c_str() + 1);
        // Stays 0 for a letter the switch does not know, so any number is then out of range and
        // the register is refused.
        int limit = 0;
        switch (f) {
        case 'v': limit = vs ? 16 : 2; break;
        case 'r': limit = vs ? 12 : 2; break;
        case 'c': limit = vs ? 96 : 8; break;
        // The number of t registers follows the header: ps.1.1.8 raises stages to 8 before any
        // operand is read.
        case 't': limit = vs ? 0 : out.stages; break;
        default: break;
        }
        if (n >= limit)
            return Fail("no such register " + t);
        // Inputs and constants are read-only. A t register passes here as a destination, and Check
        // later restricts it to texture operations.
        if (dest && (f == 'v' || f == 'c'))
            return Fail("cannot write " + t);
        o.file = f;
        o.index = uint8_t(n);
        return true;
    }

    // Maps both the xyzw and the rgba letters to 0..3, or -1 for anything else. The callers rely
    // on -1 being below every valid component.
    static int Component(char c)
    {
        switch (c) {
        case 'x': case 'r': return 0;
        case 'y': case 'g': return 1;
        case 'z': case 'b': return 2;
        case 'w': case 'a': return 3;
        default: return -1;
        }
    }

    // Takes an operand apart from the outside in: sign or 1- prefix, then the part after the dot,
    // then the _ modifier, and what is left must be a register. For 1-t0_bx2.a this gives invert,
    // swizzle "a", bx2 and t0. The modifier has to stand before the dot, as the dot is cut first.
    bool Operand(std::string t, bool dest, PGfxShaderOperand& o)
    {
        t = Lower(t);
        if (t.empty())
            return Fail("missing operand");
        // Prefixes belong to sources; on a destination the sign stays in the text and Register
        // refuses it.
        if (!dest) {
            if (t.rfind("1-", 0) == 0) {
                if (out.kind != PGfxShaderKind::Pixel)
                    return Fail("1- in a vertex program");
                o.invert = true;
                t = t.substr(2);
            } else if (t[0] == '-') {
                o.negate = true;
                t = t.substr(1);
            }
        }
        std::string sw;
        size_t dot = t.find('.');
        if (dot != std::string::npos) {
            sw = t.substr(dot + 1);
            t = t.substr(0, dot);
        }
        size_t us = t.find('_');
        if (us != std::string::npos) {
            std::string mod = t.substr(us);
            t = t.substr(0, us);
            if (dest || out.kind != PGfxShaderKind::Pixel)
                return Fail("modifier " + mod + " not allowed here");
            if (mod == "_bias")
                o.bias = true;
            else if (mod == "_bx2")
                o.bx2 = true;
            else
                return Fail("unknown modifier " + mod);
        }
        if (!Register(t, dest, o))
            return false;
        // With no suffix the mask and swizzle keep the values the operand was created with.
        if (sw.empty())
            return true;
        if (sw.size() > 4)
            return Fail("bad swizzle ." + sw);
        if (dest) {
            o.mask = 0;
            int last = -1;
            for (char c : sw) {
                int k = Component(c);
                // Components must come in rising order without repeats. The same test catches an
                // unknown letter, since last starts at -1 and Component gives -1 for it. So .xz
                // gives mask 1 | 4 = 5, while .zx and .xx fail.
                if (k <= last)
                    return Fail("bad write mask ." + sw);
                o.mask |= uint8_t(1u << k);
                last = k;
            }
            return true;
        }
        for (size_t i = 0; i < 4; ++i) {
            // A short swizzle repeats its last letter: .w becomes 3,3,3,3 and .yz becomes 1,2,2,2.
            // Scalar operations depend on this, because they read the x of the swizzled value.
            int k = Component(sw[i < sw.size() ? i : sw.size() - 1]);
            if (k < 0)
                return Fail("bad swizzle ." + sw);
            o.swizzle[i] = uint8_t(k);
        }
        return true;
    }

    // Cuts at commas and drops all white space, including the \r of a CRLF line end. Empty parts
    // are kept, so a doubled comma shows up as a wrong operand count or a missing operand. An
    // empty string gives one empty part, not none.
    static std::vector<std::string> Split(const std::string& s)
    {
        std::vector<std::string> parts;
        std::string cur;
        for (char c : s) {
            if (c == ',') {
                parts.push_back(cur);
                cur.clear();
            } else if (!std::isspace(static_cast<unsigned char>(c))) {
                cur += c;
            }
        }
        parts.push_back(cur);
        return parts;
    }

    bool Def(const std::vector<std::string>& ops)
    {
        if (ops.size() != 5)
            return Fail("def needs a constant and four values");
        PGfxShaderOperand o;
        // Asked for as a source, because Register refuses a constant as a destination.
        if (!Register(Lower(ops[0]), false, o))
            return false;
        if (o.file != 'c')
            return Fail("def names a constant");
        PGfxShaderCode::Def d;
        d.reg = o.index;
        for (int i = 0; i < 4; ++i) {
            const char* s = ops[size_t(i) + 1].c_str();
            char* end = nullptr;
            d.v[i] = std::strtof(s, &end);
            // The whole part must be a number: an empty part fails, and so does 1.0f, where strtof
            // stops at the f and leaves end short of the terminator.
            if (!*s || *end)
                return Fail("bad number " + ops[size_t(i) + 1]);
        }
        out.defs.push_back(d);
        return true;
    }

    // Reads the program line by line, then makes the checks that need all of it. The first line
    // with content must be the header, because the register limits and the allowed operations
    // depend on the kind it sets.
    bool Run(const char* text, size_t size)
    {
        if (size > kMaxText)
            return Fail("program too long");
        bool header = false;
        // Running totals that Check advances: arithmetic slots used and texture operations seen.
        // Both stay 0 for a vertex program.
        int arith = 0, texOps = 0;
        size_t pos = 0;
        while (pos < size) {
            size_t end = pos;
            while (end < size && text[end] != '\n')
                ++end;
            std::string ln(text + pos, end - pos);
            // Steps over the line end. For a last line without one this lands at size + 1, which
            // still ends the loop.
            pos = end + 1;
            ++line;
            // Runs before comments are cut, so a control character inside a comment also refuses
            // the program.
            for (char c : ln)
                if (c == 0 || (static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\r'))
                    return Fail("not a text");
            // find gives npos, the largest size_t, when a marker is absent, so the smaller of the
            // two is the earliest comment start, or npos if there is none.
            size_t cut = std::min(ln.find(';'), ln.find("//"));
            if (cut != std::string::npos)
                ln.resize(cut);
            size_t b = ln.find_first_not_of(" \t\r");
            if (b == std::string::npos)
                continue;
            ln = ln.substr(b);
            if (!header) {
                // Trailing blanks and the \r are trimmed, as the header is compared whole.
                std::string h = Lower(ln.substr(0, ln.find_last_not_of(" \t\r") + 1));
                if (h == "vs.1.0" || h == "vs.1.1")
                    out.kind = PGfxShaderKind::Vertex;
                else if (h == "ps.1.0" || h == "ps.1.1")
                    out.kind = PGfxShaderKind::Pixel;
                else if (h == "ps.1.1.8")
                    out.kind = PGfxShaderKind::Pixel, out.stages = 8;
                else
                    return Fail("no vs.1.1, ps.1.1 or ps.1.1.8 header");
                header = true;
                continue;
            }
            bool coissue = false;
            // A leading + asks for this operation to run as a pair with the one before it; blanks
            // between the + and the mnemonic are allowed.
            if (ln[0] == '+') {
                coissue = true;
                ln = ln.substr(1);
                b = ln.find_first_not_of(" \t");
                if (b == std::string::npos)
                    return Fail("nothing after +");
                ln = ln.substr(b);
            }
            size_t sp = ln.find_first_of(" \t");
            std::string mnemonic = Lower(ln.substr(0, sp));
            std::string rest = sp == std::string::npos ? std::string() : ln.substr(sp);
            std::vector<std::string> ops = Split(rest);
            // Split returns one empty part for an empty operand list; clearing it makes the count
            // 0, as the nop check expects.
            if (ops.size() == 1 && ops[0].empty())
                ops.clear();
            // Constants go to defs and not to code, so they take no operation slot.
            if (mnemonic == "def") {
                if (!Def(ops))
                    return false;
                continue;
            }
            PGfxShaderInstr in;
            // Result modifiers: mul_x2_sat.
            std::string base = mnemonic;
            size_t us = mnemonic.find('_');
            if (us != std::string::npos) {
                base = mnemonic.substr(0, us);
                std::string mods = mnemonic.substr(us);
                // Takes one modifier per turn, underscore included. For mul_x2_sat, mods is
                // "_x2_sat"; the search from 1 finds the second underscore at 3, giving "_x2" and
                // leaving "_sat" for the next turn.
                while (!mods.empty()) {
                    size_t next = mods.find('_', 1);
                    std::string m = mods.substr(0, next);
                    mods = next == std::string::npos ? std::string() : mods.substr(next);
                    if (out.kind != PGfxShaderKind::Pixel)
                        return Fail("modifier " + m + " in a vertex program");
                    if (m == "_sat")
                        in.saturate = true;
                    else if (m == "_x2" && !in.scale)
                        in.scale = 1;
                    else if (m == "_x4" && !in.scale)
                        in.scale = 2;
                    else if (m == "_d2" && !in.scale)
                        in.scale = 3;
                    else
                        return Fail("bad modifier " + m);
                }
            }
            const OpInfo* info = nullptr;
            for (const OpInfo& o : kOps)
                if (base == o.name)
                    info = &o;
            const bool vs = out.kind == PGfxShaderKind::Vertex;
            if (!info || (vs ? !info->vertex : !info->pixel))
                return Fail("unknown operation " + mnemonic);
            in.op = info->op;
            // An empty code list has nothing to pair with, and Check reads code.back() for a +
            // operation, so this test must come first.
            if (coissue && (vs || IsTexOp(in.op) || out.code.empty()))
                return Fail("+ only pairs pixel arithmetic");
            if (IsTexOp(in.op) && (in.saturate || in.scale))
                return Fail("modifiers on a texture operation");
            if (in.op == OP_NOP) {
                if (!ops.empty())
                    return Fail("nop takes nothing");
                continue;
            }
            // The extra one is the destination.
            if (ops.size() != size_t(info->srcs) + 1)
                return Fail(mnemonic + " takes " + std::to_string(info->srcs + 1) + " operands");
            if (!Operand(ops[0], true, in.dst))
                return false;
            in.srcCount = info->srcs;
            for (int i = 0; i < info->srcs; ++i)
                if (!Operand(ops[size_t(i) + 1], false, in.src[i]))
                    return false;
            // Check must run before the push: it takes the last stored operation to be the
            // previous one, and the vertex limit is tested on the count so far.
            if (!Check(in, coissue, arith, texOps))
                return false;
            out.code.push_back(in);
        }
        // Also covers a size of 0, where no line was read; text[size - 1] below is valid because
        // of it.
        if (!header)
            return Fail("empty program");
        // Every line of a program ends with a line end: a last line without one is a program
        // cut short (the operations before the cut may well read as a whole program).
        if (text[size - 1] != '\n')
            return Fail("the last line has no line end: the program is cut short");
        if (out.kind == PGfxShaderKind::Vertex) {
            uint8_t pos = 0;
            // Masked writes add up: four dp4 lines to oPos.x, .y, .z and .w give 1 | 2 | 4 | 8 =
            // 0xF, as does one unmasked write.
            for (const PGfxShaderInstr& in : out.code)
                if (in.dst.file == 'o' && in.dst.index == 0)
                    pos |= in.dst.mask;
            if (!pos)
                return Fail("oPos is never written");
            // The position is a whole: a program that leaves a part of it unwritten was cut
            // between the lines that write it.
            if (pos != 0xF)
                return Fail("oPos is written only in part");
            if (!TemporariesFlow())
                return false;
        } else if (arith == 0) {
            // Reached when the program holds no arithmetic at all, for instance texture operations
            // alone.
            return Fail("r0 is never written");
        }
        return true;
    }

    // A vertex program's temporaries: each is written before it is read, and a value written
    // is read by a later operation. A program cut off at a line end leaves the values of its
    // last lines unread, and so fails here.
    bool TemporariesFlow()
    {
        constexpr int kTemps = 16;
        // One flag covers a whole register, so a write to r0.x makes all of r0 count as written.
        // That lets a value be built up over several masked writes.
        bool written[kTemps] = {}, unread[kTemps] = {};
        int lastWrite[kTemps] = {};
        for (size_t n = 0; n < out.code.size(); ++n) {
            const PGfxShaderInstr& in = out.code[n];
            // Sources are looked at before the destination: add r0, r0, c0 needs an earlier write
            // to r0, and then leaves r0 unread again.
            for (int i = 0; i < in.srcCount; ++i) {
                const PGfxShaderOperand& s = in.src[i];
                if (s.file != 'r')
                    continue;
                // The second source of a matrix operation names the first of several consecutive
                // registers, and all of them count as read: m3x3 with r4 reads r4, r5 and r6.
                const bool matrix = i == 1 && in.op >= OP_M4X4 && in.op <= OP_M3X2;
                const int rows = !matrix ? 1 : in.op == OP_M4X4 || in.op == OP_M3X4 ? 4 : in.op == OP_M3X2 ? 2 : 3;
                for (int r = s.index; r < s.index + rows && r < kTemps; ++r) {
                    if (!written[r])
                        return Fail("r" + std::to_string(r) + " is read before it is written");
                    unread[r] = false;
                }
            }
            // Index 8 (oT4) sets bit 4 and index 11 (oT7) sets bit 7. The vertex GLSL declares and
            // fills the varyings of sets 4..7 from these bits, so this function does more than
            // check and cannot be left out.
            if (in.dst.file == 'o' && in.dst.index >= 8)
                out.setsWritten |= uint8_t(1u << (in.dst.index - 4));
            if (in.dst.file == 'r' && in.dst.index < kTemps) {
                written[in.dst.index] = true;
                unread[in.dst.index] = true;
                lastWrite[in.dst.index] = int(n);
            }
        }
        for (int r = 0; r < kTemps; ++r)
            if (unread[r])
                return Fail("r" + std::to_string(r) + " is written (operation " + std::to_string(lastWrite[r] + 1) +
                            ") and never read: the program is cut short");
        return true;
    }

    // Tests one operation against those already stored and updates the masks and counters. The
    // operation itself is not in out.code yet.
    bool Check(PGfxShaderInstr& in, bool coissue, int& arith, int& texOps)
    {
        if (out.kind == PGfxShaderKind::Vertex) {
            if (int(out.code.size()) >= kMaxVertexOps)
                return Fail("more than 128 operations");
            for (int i = 0; i < in.srcCount; ++i)
                if (in.src[i].file == 'v')
                    out.inputsRead |= 1u << in.src[i].index;
            if (in.op >= OP_M4X4 && in.op <= OP_M3X2) {
                // The rows are the last digit of the name: m4x4 and m3x4 read 4 registers, m4x3
                // and m3x3 read 3, m3x2 reads 2.
                const int rows = in.op == OP_M4X4 || in.op == OP_M3X4 ? 4 : in.op == OP_M3X2 ? 2 : 3;
                const int limit = in.src[1].file == 'c' ? 96 : in.src[1].file == 'r' ? 12 : 16;
                // With m4x4 and c92 the sum is 96 and passes; c93 gives 97 and fails. This keeps
                // the shifts below and the register names made later by Src within what the GLSL
                // declares.
                if (in.src[1].index + rows > limit)
                    return Fail("matrix runs past the last register");
                // The loop above marked just the first row's input; the other rows need their
                // attributes declared too.
                if (in.src[1].file == 'v')
                    for (int r = 0; r < rows; ++r)
                        out.inputsRead |= 1u << (in.src[1].index + r);
            }
            return true;
        }
        // Pixel programs: textures first, at most four, then the arithmetic.
        if (IsTexOp(in.op)) {
            // Any arithmetic closes the texture part of the program, so stagesSampled is complete
            // by the time arithmetic reads a t register.
            if (arith)
                return Fail("a texture operation after arithmetic");
            if (in.dst.file != 't' || in.dst.mask != 0xF)
                return Fail("a texture operation writes a whole t register");
            if (++texOps > out.stages)
                return Fail(out.stages == 4 ? "more than four texture operations" : "more than eight texture operations");
            const int stage = in.dst.index;
            if (out.stagesSampled & (1u << stage))
                return Fail("t" + std::to_string(stage) + " written twice");
            if (in.srcCount) {
                const PGfxShaderOperand& s = in.src[0];
                // The source must be a t register with a lower number that an earlier operation
                // has already claimed. Its _bias and _bx2 forms are accepted; a sign or 1- is not.
                if (s.file != 't' || s.index >= stage || !(out.stagesSampled & (1u << s.index)) || s.negate ||
                    s.invert)
                    return Fail("a matrix operation reads an earlier t register");
            }
            const PGfxShaderInstr* prev = out.code.empty() ? nullptr : &out.code.back();
            const PGfxShaderInstr* prev2 = out.code.size() < 2 ? nullptr : &out.code[out.code.size() - 2];
            // Tells whether p is the given pad on the given stage with the same source register. p
            // may be null when fewer operations came before. For texm3x3tex t3, t0 this wants pads
            // on t1 and t2, in that order, both reading t0.
            auto pad = [&](const PGfxShaderInstr* p, uint8_t op, int st) {
                return p && p->op == op && p->dst.index == st && p->src[0].index == in.src[0].index;
            };
            switch (in.op) {
            case OP_TEXM3X2TEX:
                if (!pad(prev, OP_TEXM3X2PAD, stage - 1))
                    return Fail("texm3x2tex without its texm3x2pad");
                break;
            case OP_TEXM3X3TEX:
            case OP_TEXM3X3VSPEC:
                if (!pad(prev, OP_TEXM3X3PAD, stage - 1) || !pad(prev2, OP_TEXM3X3PAD, stage - 2))
                    return Fail("texm3x3 without its two texm3x3pad");
                break;
            default:
                break;
            }
            // A pad must be followed by what completes it.
            if (prev && prev->op == OP_TEXM3X2PAD && in.op != OP_TEXM3X2TEX)
                return Fail("texm3x2pad left open");
            if (prev && prev->op == OP_TEXM3X3PAD && in.op != OP_TEXM3X3PAD && in.op != OP_TEXM3X3TEX &&
                in.op != OP_TEXM3X3VSPEC)
                return Fail("texm3x3pad left open");
            // Set for pads and texcoord as well as for real lookups: the bit means the t register
            // is taken.
            out.stagesSampled |= 1u << stage;
            return true;
        }
        // Together with the rule that a pixel program needs arithmetic, this keeps a program from
        // ending on an open pad.
        if (!out.code.empty() && (out.code.back().op == OP_TEXM3X2PAD || out.code.back().op == OP_TEXM3X3PAD))
            return Fail("matrix pad left open");
        if (in.dst.file != 'r')
            return Fail("pixel arithmetic writes r0 or r1");
        for (int i = 0; i < in.srcCount; ++i)
            if (in.src[i].file == 't' && !(out.stagesSampled & (1u << in.src[i].index)))
                return Fail("t" + std::to_string(in.src[i].index) + " read before its texture operation");
        // The order in the condition matters: a paired operation must not reach the increment.
        if (!coissue && ++arith > kMaxPixelArith)
            return Fail("more than eight arithmetic operations");
        if (coissue) {
            const PGfxShaderInstr& p = out.code.back();
            // The pair must write separate components, such as .xyz (7) and .w (8), whose masks
            // share no bit.
            if (IsTexOp(p.op) || (p.dst.mask & in.dst.mask))
                return Fail("+ pairs two operations on different components");
        }
        return true;
    }
};

// ---- GLSL

const char* kComp = "xyzw";

// Gives the register's name in the GLSL. Constants keep the bracketed form on purpose: both GLSL
// functions later search the finished body for c[n] to redirect def constants.
std::string RegName(const PGfxShaderOperand& o)
{
    if (o.file == 'o') {
        static const char* names[] = {"oPos", "oD0", "oD1", "oT0", "oT1", "oT2", "oT3", "oFog", "oT4", "oT5", "oT6", "oT7"};
        return names[o.index];
    }
    if (o.file == 'c')
        return "c[" + std::to_string(o.index) + "]";
    return std::string(1, o.file) + std::to_string(o.index);
}

// A source as a vec4 expression.
std::string Src(const PGfxShaderOperand& o, int offset = 0)
{
    PGfxShaderOperand r = o;
    r.index = uint8_t(o.index + offset);
    std::string e = RegName(r);
    if (o.swizzle[0] != 0 || o.swizzle[1] != 1 || o.swizzle[2] != 2 || o.swizzle[3] != 3) {
        e += '.';
        for (int i = 0; i < 4; ++i)
            e += kComp[o.swizzle[i]];
    }
    if (o.bias)
        e = "(" + e + " - vec4(0.5))";
    if (o.bx2)
        e = "(2.0 * (" + e + " - vec4(0.5)))";
    if (o.invert)
        e = "(vec4(1.0) - " + e + ")";
    if (o.negate)
        e = "(-" + e + ")";
    return e;
}

std::string Mask(uint8_t m)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        if (m & (1u << i))
            s += kComp[i];
    return s;
}

// Masks both sides so that component counts match in GLSL: mask 5 gives r0.xz = (e).xz. The
// expression must therefore be a full vec4.
std::string Assign(const PGfxShaderOperand& d, const std::string& e)
{
    std::string m = Mask(d.mask);
    return "  " + RegName(d) + "." + m + " = (" + e + ")." + m + ";\n";
}

// Gives the operation's value as a vec4 expression without scale, clamp or mask. Scalar results
// are spread over all four components with vec4(...), so any write mask can pick from them.
std::string Arith(const PGfxShaderInstr& in)
{
    const std::string a = in.srcCount > 0 ? Src(in.src[0]) : "", b = in.srcCount > 1 ? Src(in.src[1]) : "",
                      c = in.srcCount > 2 ? Src(in.src[2]) : "";
    // Builds a matrix product as one vec4, a dot product per row and 0.0 past the last row. As the
    // whole vector is formed before the assignment, the destination may be the same register as a
    // source. three limits the dot products to xyz.
    auto rows = [&](int n, bool three) {
        std::string e = "vec4(";
        for (int r = 0; r < 4; ++r) {
            if (r)
                e += ", ";
            if (r >= n)
                e += "0.0";
            else
                e += three ? "dot(" + a + ".xyz, " + Src(in.src[1], r) + ".xyz)" : "dot(" + a + ", " + Src(in.src[1], r) + ")";
        }
        return e + ")";
    };
    switch (in.op) {
    case OP_MOV: return a;
    case OP_ADD: return a + " + " + b;
    case OP_SUB: return a + " - " + b;
    case OP_MUL: return a + " * " + b;
    case OP_MAD: return a + " * " + b + " + " + c;
    case OP_DP3: return "vec4(dot(" + a + ".xyz, " + b + ".xyz))";
    case OP_DP4: return "vec4(dot(" + a + ", " + b + "))";
    // A zero input gives a large finite value instead of a division by zero; rsq and log guard
    // their zero in the same way.
    case OP_RCP: return "vec4(" + a + ".x == 0.0 ? 1.0e30 : 1.0 / " + a + ".x)";
    case OP_RSQ: return "vec4(" + a + ".x == 0.0 ? 1.0e30 : inversesqrt(abs(" + a + ".x)))";
    case OP_MIN: return "min(" + a + ", " + b + ")";
    case OP_MAX: return "max(" + a + ", " + b + ")";
    case OP_SLT: return "vec4(lessThan(" + a + ", " + b + "))";
    case OP_SGE: return "vec4(greaterThanEqual(" + a + ", " + b + "))";
    case OP_FRC: return "fract(" + a + ")";
    case OP_EXP: return "vec4(exp2(" + a + ".x))";
    case OP_LOG: return "vec4(" + a + ".x == 0.0 ? -1.0e30 : log2(abs(" + a + ".x)))";
    case OP_LIT:
        // The lower bound on y is there because GLSL leaves pow(0, n) undefined for n <= 0. The
        // exponent is held to -128..128, and the power counts only when x is positive.
        return "vec4(1.0, max(" + a + ".x, 0.0), " + a + ".x > 0.0 ? pow(max(" + a + ".y, 1.0e-20), clamp(" + a +
               ".w, -128.0, 128.0)) : 0.0, 1.0)";
    case OP_M4X4: return rows(4, false);
    case OP_M4X3: return rows(3, false);
    case OP_M3X4: return rows(4, true);
    case OP_M3X3: return rows(3, true);
    case OP_M3X2: return rows(2, true);
    case OP_LRP: return a + " * " + b + " + (vec4(1.0) - " + a + ") * " + c;
    // The condition is read from r0.w directly, which is the one condition register ps.1.1 defines
    // for cnd; the first source's text is not used.
    case OP_CND: return "(r0.w > 0.5 ? " + b + " : " + c + ")";
    default: return "vec4(0.0)";
    }
}

} // namespace

// Returns true with out filled, or false with out empty and the reason in *error. error may be
// null, and it is left untouched on success. A null text is refused without looking at size.
bool PGfxParseShader(const void* text, size_t size, PGfxShaderCode& out, std::string* error)
{
    std::string err;
    // Cleared first because the Parser appends to the record and ORs into its masks; leftovers
    // from an earlier program would mix in.
    out = PGfxShaderCode();
    Parser p{out, err};
    bool ok = text != nullptr && p.Run(static_cast<const char*>(text), size);
    if (!text)
        err = "no program";
    if (!ok) {
        // The parser may have stored operations before it failed; callers get an empty record, not
        // a partial one.
        out = PGfxShaderCode();
        if (error)
            *error = err;
    }
    return ok;
}

// Writes the vertex program as GLSL. A set bit i in colourInputs makes input i arrive with its
// first and third components exchanged.
std::string PGfxShaderVertexGlsl(const PGfxShaderCode& code, uint32_t colourInputs)
{
    std::string s = "#version 120\n";
    for (int i = 0; i < 16; ++i)
        if (code.inputsRead & (1u << i))
            s += "attribute vec4 a_v" + std::to_string(i) + ";\n";
    s += "uniform vec4 c[96];\nuniform vec2 u_clipfix;\n"
         "varying vec4 v_col0;\nvarying vec4 v_col1;\nvarying vec4 v_tc0;\nvarying vec4 v_tc1;\n"
         "varying vec4 v_tc2;\nvarying vec4 v_tc3;\nvarying float v_fog;\n";
    // Sets 4..7 only for the programs that write them: the others' text stays as it was.
    for (int i = 4; i < PGFX_SHADER_STAGES; ++i)
        if (code.setsWritten & (1u << i))
            s += "varying vec4 v_tc" + std::to_string(i) + ";\n";
    s += "void main() {\n";
    for (const PGfxShaderCode::Def& d : code.defs)
        s += "  vec4 c" + std::to_string(d.reg) + "_def = vec4(" + std::to_string(d.v[0]) + ", " +
             std::to_string(d.v[1]) + ", " + std::to_string(d.v[2]) + ", " + std::to_string(d.v[3]) + ");\n";
    // Attributes are copied into locals named v0 to v15, the names RegName uses, so the component
    // swap is made once here and the body needs no special case.
    for (int i = 0; i < 16; ++i)
        if (code.inputsRead & (1u << i))
            s += "  vec4 v" + std::to_string(i) + " = a_v" + std::to_string(i) +
                 ((colourInputs >> i) & 1 ? ".zyxw" : "") + ";\n";
    // Declared for every program, used or not; the zero start gives components that a masked write
    // skipped a defined value.
    for (int i = 0; i < 12; ++i)
        s += "  vec4 r" + std::to_string(i) + " = vec4(0.0);\n";
    // Start values for outputs the program leaves alone: white first colour, black second colour
    // with alpha 0, texture sets at 0,0,0,1 and fog 1, which the pixel side takes as no fog.
    s += "  vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);\n  vec4 oD0 = vec4(1.0);\n  vec4 oD1 = vec4(0.0);\n"
         "  vec4 oT0 = vec4(0.0, 0.0, 0.0, 1.0);\n  vec4 oT1 = oT0;\n  vec4 oT2 = oT0;\n  vec4 oT3 = oT0;\n"
         "  vec4 oFog = vec4(1.0);\n";
    if (code.setsWritten)
        s += "  vec4 oT4 = oT0;\n  vec4 oT5 = oT0;\n  vec4 oT6 = oT0;\n  vec4 oT7 = oT0;\n";
    // Kept apart from s so that the constant replacement below cannot touch the uniform
    // declaration.
    std::string body;
    for (const PGfxShaderInstr& in : code.code)
        body += Assign(in.dst, Arith(in));
    // Constants fixed by def read from their own variables.
    for (const PGfxShaderCode::Def& d : code.defs) {
        // The closing bracket is part of the search, so c[1] does not match inside c[10]. Each
        // search resumes after the inserted name.
        std::string from = "c[" + std::to_string(d.reg) + "]", to = "c" + std::to_string(d.reg) + "_def";
        for (size_t p = body.find(from); p != std::string::npos; p = body.find(from, p + to.size()))
            body.replace(p, from.size(), to);
    }
    s += body;
    // Clip space as the device's other programs leave it: y down the render target, half a
    // pixel to the centres, depth 0..1 onto -1..1.
    s += "  gl_Position = vec4(oPos.x + oPos.w * u_clipfix.x, -oPos.y + oPos.w * u_clipfix.y,"
         " 2.0 * oPos.z - oPos.w, oPos.w);\n"
         "  v_col0 = clamp(oD0, 0.0, 1.0);\n  v_col1 = clamp(oD1, 0.0, 1.0);\n"
         "  v_tc0 = oT0;\n  v_tc1 = oT1;\n  v_tc2 = oT2;\n  v_tc3 = oT3;\n  v_fog = oFog.x;\n";
    for (int i = 4; i < PGFX_SHADER_STAGES; ++i)
        if (code.setsWritten & (1u << i))
            s += "  v_tc" + std::to_string(i) + " = oT" + std::to_string(i) + ";\n";
    s += "}\n";
    return s;
}

// Writes the pixel program as GLSL. kinds gives the sampler type of each stage and must match the
// textures bound, as it fixes both the declaration and the lookup function. fog adds the final
// blend.
std::string PGfxShaderPixelGlsl(const PGfxShaderCode& code, const uint8_t kinds[PGFX_SHADER_STAGES], bool fog)
{
    std::string s = "#version 120\n";
    for (int st = 0; st < code.stages; ++st)
        if (code.stagesSampled & (1u << st)) {
            const char* type = kinds[st] == PGFX_SAMPLER_CUBE ? "samplerCube"
                               : kinds[st] == PGFX_SAMPLER_DEPTH ? "sampler2DShadow"
                                                                 : "sampler2D";
            s += std::string("uniform ") + type + " u_s" + std::to_string(st) + ";\n";
        }
    s += "uniform vec4 pc[8];\nuniform vec3 u_fogColor;\n"
         "varying vec4 v_col0;\nvarying vec4 v_col1;\nvarying vec4 v_tc0;\nvarying vec4 v_tc1;\n"
         "varying vec4 v_tc2;\nvarying vec4 v_tc3;\nvarying float v_fog;\n";
    for (int i = 4; i < PGFX_SHADER_STAGES; ++i)
        if (code.stagesSampled & (1u << i))
            s += "varying vec4 v_tc" + std::to_string(i) + ";\n";
    s += "void main() {\n  vec4 v0 = v_col0;\n  vec4 v1 = v_col1;\n  vec4 r0 = vec4(0.0);\n  vec4 r1 = vec4(0.0);\n"
         "  vec4 t0 = vec4(0.0);\n  vec4 t1 = vec4(0.0);\n  vec4 t2 = vec4(0.0);\n  vec4 t3 = vec4(0.0);\n";
    if (code.stages > 4)
        s += "  vec4 t4 = vec4(0.0);\n  vec4 t5 = vec4(0.0);\n  vec4 t6 = vec4(0.0);\n  vec4 t7 = vec4(0.0);\n";
    // These hold the first one or two dot products of a matrix lookup until the operation that
    // completes it. One pair is enough, as Check does not let another kind of operation come
    // between a pad and its completion.
    s += "  float pad0 = 0.0;\n  float pad1 = 0.0;\n";
    for (const PGfxShaderCode::Def& d : code.defs)
        s += "  vec4 c" + std::to_string(d.reg) + "_def = vec4(" + std::to_string(d.v[0]) + ", " +
             std::to_string(d.v[1]) + ", " + std::to_string(d.v[2]) + ", " + std::to_string(d.v[3]) + ");\n";
    // Makes the lookup text for a stage. Cube maps take coord3 whole, plain 2D textures take its
    // xy, and depth textures use coord4 with its w, since shadow2DProj divides by it.
    auto sample = [&](int st, const std::string& coord3, const std::string& coord4) -> std::string {
        const std::string S = "u_s" + std::to_string(st);
        switch (kinds[st]) {
        case PGFX_SAMPLER_CUBE: return "textureCube(" + S + ", " + coord3 + ")";
        case PGFX_SAMPLER_DEPTH:
            // Depth texture coordinates come in the depth format's units (24 bits).
            return "vec4(shadow2DProj(" + S + ", vec4(" + coord4 + ".xy, " + coord4 + ".z / 16777215.0, " + coord4 +
                   ".w)).r)";
        default: return "texture2D(" + S + ", " + coord3 + ".xy)";
        }
    };
    std::string body;
    for (const PGfxShaderInstr& in : code.code) {
        const int st = in.dst.index;
        const std::string T = "t" + std::to_string(st), tc = "v_tc" + std::to_string(st);
        // The source with its modifiers, cut to xyz; texture operations without a source leave it
        // empty.
        const std::string n = in.srcCount ? Src(in.src[0]) + ".xyz" : "";
        switch (in.op) {
        case OP_TEX: body += "  " + T + " = " + sample(st, tc + ".xyz", tc) + ";\n"; break;
        case OP_TEXCOORD: body += "  " + T + " = vec4(clamp(" + tc + ".xyz, 0.0, 1.0), 1.0);\n"; break;
        case OP_TEXM3X2PAD:
        case OP_TEXM3X3PAD: {
            // Stepping back from &in works because in is a reference into the code vector, so the
            // loop must not copy its elements. For pads on t1 and t2 the first goes to pad0 and
            // the second, seeing a pad before it, to pad1.
            const bool second = in.op == OP_TEXM3X3PAD && !code.code.empty() && &in != &code.code.front() &&
                                (&in - 1)->op == OP_TEXM3X3PAD;
            body += std::string("  ") + (second ? "pad1" : "pad0") + " = dot(" + tc + ".xyz, " + n + ");\n";
            break;
        }
        case OP_TEXM3X2TEX:
            body += "  " + T + " = " + sample(st, "vec3(pad0, dot(" + tc + ".xyz, " + n + "), 0.0)", "vec4(0.0)") +
                    ";\n";
            break;
        case OP_TEXM3X3TEX:
            body += "  " + T + " = " + sample(st, "vec3(pad0, pad1, dot(" + tc + ".xyz, " + n + "))", "vec4(0.0)") +
                    ";\n";
            break;
        case OP_TEXM3X3VSPEC: {
            // The eye vector rides in the w of the three coordinate sets.
            const std::string t1 = "v_tc" + std::to_string(st - 2), t2 = "v_tc" + std::to_string(st - 1);
            // Reflects E about N. Dividing by dot(N, N) makes normalising N unnecessary, and the
            // lower bound avoids dividing by zero. With N = (0,0,2) and E = (1,0,1) the factor is
            // 2 * 2 / 4 = 1, so R = (-1,0,1). The braces let a program use the operation twice
            // without declaring N, E and R twice.
            body += "  {\n    vec3 N = vec3(pad0, pad1, dot(" + tc + ".xyz, " + n + "));\n"
                    "    vec3 E = vec3(" + t1 + ".w, " + t2 + ".w, " + tc + ".w);\n"
                    "    float nn = max(dot(N, N), 1.0e-8);\n"
                    "    vec3 R = 2.0 * dot(N, E) / nn * N - E;\n"
                    "    " + T + " = " + sample(st, "R", "vec4(0.0)") + ";\n  }\n";
            break;
        }
        default: {
            std::string e = Arith(in);
            // The scale comes before the clamp: mul_x2 of 0.8 and 0.9 makes 1.44, which is then
            // held to 1.0.
            switch (in.scale) {
            case 1: e = "2.0 * (" + e + ")"; break;
            case 2: e = "4.0 * (" + e + ")"; break;
            case 3: e = "0.5 * (" + e + ")"; break;
            default: break;
            }
            // Registers of these programs hold -1..1.
            e = in.saturate ? "clamp(" + e + ", 0.0, 1.0)" : "clamp(" + e + ", -1.0, 1.0)";
            body += Assign(in.dst, e);
            break;
        }
        }
    }
    // Must come before the renaming below. Once c[0] had become pc[0], this search would still
    // match inside it and leave a name that is declared nowhere.
    for (const PGfxShaderCode::Def& d : code.defs) {
        std::string from = "c[" + std::to_string(d.reg) + "]", to = "c" + std::to_string(d.reg) + "_def";
        for (size_t p = body.find(from); p != std::string::npos; p = body.find(from, p + to.size()))
            body.replace(p, from.size(), to);
    }
    // The constants still in bracket form come from the pc uniform. The search resumes 3
    // characters on, past the new pc[, because otherwise it would find the c[ inside it again and
    // not end.
    for (size_t p = body.find("c["); p != std::string::npos; p = body.find("c[", p + 3))
        body.replace(p, 2, "pc[");
    s += body;
    // r0 is the program's result, alpha included.
    s += "  vec4 col = clamp(r0, 0.0, 1.0);\n";
    if (fog)
        s += "  col.rgb = mix(u_fogColor, col.rgb, clamp(v_fog, 0.0, 1.0));\n";
    s += "  gl_FragColor = col;\n}\n";
    return s;
}
