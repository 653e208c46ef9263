/*
 * Converts an effect definition to and from its stored block of 127 words. Walk names the members
 * in stored order, and Put and Get hand it a Writer or a Reader, so both directions share one
 * layout. Both do nothing when the block has no room for a whole definition at the given offset.
 */
#include "engine/DEffectDef.h"

#include "engine/DBlock.h"

namespace {

// Walks the stored words of a definition in order. The visitor sees every integer, float and
// colour with its word number and every flag with its word and byte.
template <class Def, class Visitor> void Walk(Def& d, Visitor& v)
{
    // w is the word index from the start of the definition. The order of the calls below is the
    // stored layout: moving or inserting one shifts the words after it, and existing records would
    // be read wrongly.
    int w = 0;
    auto i = [&](auto& x) { v.Int(w++, x); };
    auto f = [&](auto& x) { v.Float(w++, x); };
    auto c = [&](auto& x) {
        v.Color(w, x);
        w += 4;
    };
    auto env = [&](auto& e) {
        f(e.delay);
        f(e.attack);
        f(e.sustain);
        f(e.decay);
    };
    auto mult = [&](auto& m) {
        i(m.count);
        f(m.positionSpread);
        f(m.scaleSpread);
        f(m.timeSpread);
    };
    auto range = [&](auto& r) {
        i(r.first);
        i(r.last);
    };
    // Flags leave w where it is, since several can share a word; the ++w after a word's last flag
    // moves on. The three flare flags sit in word 5, at bytes 20, 21 and 22 of the definition.
    auto flag = [&](auto& b, int byte) { v.Flag(w, byte, b); };

    i(d.number);
    i(d.link);
    ++w; // the linked definition's address
    flag(d.noModColor, 0);
    ++w;

    auto& fl = d.flare;
    i(fl.type);
    flag(fl.noZTest, 0);
    flag(fl.behind, 1);
    flag(fl.distant, 2);
    ++w;
    f(fl.size);
    c(fl.color);
    c(fl.colorB);
    f(fl.heat);
    f(fl.heatB);
    f(fl.rFactor);
    env(fl.envelope);
    f(fl.pulseFactor);
    f(fl.shakeFactor);
    mult(fl.multiply);

    auto& an = d.ani;
    range(an.index);
    f(an.speed);
    f(an.size);
    c(an.color);
    f(an.delay);
    mult(an.multiply);

    auto& st = d.strip;
    i(st.texture);
    range(st.ani);
    f(st.aniSpeed);
    f(st.length);
    f(st.radius);
    c(st.color);
    c(st.colorB);
    f(st.heat);
    f(st.heatB);
    flag(st.additive, 0);
    ++w;
    env(st.envelope);
    f(st.pulseFactor);
    mult(st.multiply);

    auto& sn = d.snake;
    i(sn.texture);
    f(sn.texScale);
    flag(sn.crSect, 0);
    ++w;
    f(sn.period);
    f(sn.speed);
    f(sn.sRadius);
    f(sn.eRadius);
    c(sn.color);
    c(sn.colorB);
    f(sn.heat);
    f(sn.heatB);
    flag(sn.additive, 0);
    ++w;
    env(sn.envelope);
    f(sn.nodeAttack);
    f(sn.nodeSustain);
    f(sn.nodeDecay);

    auto& co = d.combust;
    f(co.size);
    f(co.intensity);
    f(co.spread);
    f(co.heat);
    env(co.envelope);

    auto& sp = d.spark;
    i(sp.count);
    f(sp.heat);
    f(sp.heatDecay);
    f(sp.minSpeed);
    f(sp.maxSpeed);

    auto& ri = d.ring;
    c(ri.color);
    f(ri.delay);
    f(ri.speed);

    auto& fa = d.flash;
    i(fa.type);
    f(fa.radius);
    c(fa.color);
    f(fa.heat);
    env(fa.envelope);
    f(fa.pulseFactor);

    auto& so = d.sound;
    range(so.index);
    f(so.level);
    f(so.delay);

}

struct Writer {
    DBlock& block;
    uint32_t at;
    void Int(int w, int32_t x) { block.PutI32(at + 4 * w, x); }
    void Float(int w, float x) { block.PutF32(at + 4 * w, x); }
    void Color(int w, const DColor& x) { block.PutColor(at + 4 * w, x); }
    void Flag(int w, int byte, bool x) { block.PutFlag(at + 4 * w + byte, x); }
};

struct Reader {
    const DBlock& block;
    uint32_t at;
    void Int(int w, int32_t& x) { x = block.I32(at + 4 * w); }
    void Float(int w, float& x) { x = block.F32(at + 4 * w); }
    void Color(int w, DColor& x) { x = block.Color(at + 4 * w); }
    void Flag(int w, int byte, bool& x) { x = block.Flag(at + 4 * w + byte); }
};

} // namespace

void DEffectDef::Put(DBlock& block, uint32_t at) const
{
    // Comparing at with the size first keeps the unsigned subtraction from wrapping. A definition
    // takes 508 bytes, so a block of 600 accepts offsets up to 92.
    if (at > block.Size() || block.Size() - at < Bytes)
        return;
    for (uint32_t k = 0; k < Words; ++k)
        block.PutU32(at + 4 * k, 0); // the link address and the padding of the flag words
    Writer v{block, at};
    Walk(*this, v);
}

void DEffectDef::Get(const DBlock& block, uint32_t at, const DEffectDef* table)
{
    if (at > block.Size() || block.Size() - at < Bytes)
        return;
    Reader v{block, at};
    Walk(*this, v);
    // The pointer leads into the caller's table, not to a copy, so the table must outlive this
    // definition. No table, or a link outside 1..299, leaves it null.
    linked = table && link > 0 && link < TableSize ? &table[link] : nullptr;
}

const DEffectDef& DEffectDef::Zeroed()
{
    static const DEffectDef zero = [] {
        DEffectDef d;
        // Reading from a blank block replaces the defaults that are not 0, such as the decay of -1
        // that would hold a part for ever.
        d.Get(DBlock(Bytes), 0, nullptr);
        return d;
    }();
    return zero;
}
