// A second, deliberately plain engine: every rule written out once per sample,
// each floor and block-rate power taken through the library and each per-sample
// power through the engine's own (scalar) power, no shortcuts and no
// specialisation. The tests compare the engine against it bit for bit, so any
// speed-up in the real one that changes a single output bit shows up.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "engine/power.h"

namespace reference {

inline float fmax_(float a, float b) { return std::isnan(a) ? b : (std::isnan(b) ? a : (a < b ? b : a)); }
inline float fmin_(float a, float b) { return std::isnan(a) ? b : (std::isnan(b) ? a : (b < a ? b : a)); }
inline float clamp_(float v, float lo, float hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

struct Smooth {
    float cur, tgt, c;
    void step() {
        float n = cur + (tgt - cur) * c;
        if (std::fabs(tgt - n) < 1e-6f || !std::isfinite(n)) n = tgt;
        cur = n;
    }
};
struct Rmp {
    float start = 0, step = 0;
    float at(float t) const { return start + step * t; }
};
inline Rmp ramp(Smooth& s) {
    float old = s.cur;
    s.step();
    if (!std::isfinite(old)) return Rmp{s.cur, 0.0f};
    return Rmp{old, (s.cur - old) * 0.03125f};
}
inline float coefficient(float fs) {
    return 1.0f - std::exp(-1.0f / fmax_(fs * 0.03125f * (10.0f * 0.001f), 1.0f));
}

struct Crush {
    float gamma = 1, inv = 1, lower = 15, upper = 15, frac = 0, hard = 1;
    uint8_t mode = 0;

    static float count(float e) {
        uint32_t k = std::isnan(e) ? 0 : static_cast<uint32_t>(e);
        return static_cast<float>((1u << k) - 1u);
    }
    static Crush make(float g, float bits, float sm, uint8_t mode) {
        Crush s;
        s.gamma = clamp_(g, 0.1f, 10.0f);
        s.inv = 1.0f / s.gamma;
        float b = clamp_(bits, 1.0f, 16.0f);
        s.lower = count(std::floor(b));
        s.upper = count(std::ceil(b));
        s.frac = b - std::floor(b);
        s.hard = 1.0f - clamp_(sm, 0.0f, 1.0f);
        s.mode = mode;
        return s;
    }
    float shape(float t) const {
        if (t == 0.0f || hard == 0.0f) return t;
        float u = (3.0f - 2.0f * t) * (t * t);
        if (hard < 0.5f) return t + (u - t) * (2.0f * hard);
        float st = t >= 0.5f ? 1.0f : 0.0f;
        return u + (st - u) * (2.0f * hard - 1.0f);
    }
    float q(float v, float n) const {
        float vn = v * n;
        return (std::floor(vn) + shape(vn - std::floor(vn))) / n;
    }
    float crush(float x, float drive) const {
        if (!(x > 0.0f) && !(x < 0.0f)) return 0.0f;
        float s = x > 0.0f ? 1.0f : -1.0f;
        float d = fmax_(drive, 1e-6f);
        float l = power::pow(fmin_(std::fabs(x) * d, 1.0f), gamma);
        float m;
        if (mode == 1) {
            m = q(l, lower);
            if (frac != 0.0f) m = m + frac * (q(l, upper) - m);
        } else {
            float o = (s * l + 1.0f) * 0.5f;
            m = q(o, lower);
            if (frac != 0.0f) m = m + frac * (q(o, upper) - m);
            if (l < 0.05f) {
                float b = l / 0.05f;
                m = m * b + (1.0f - b) * o;
            }
            m = (2.0f * m - 1.0f) * s;
        }
        if (!(m > 0.0f)) m = 0.0f;  // NaN, negatives and -0 give +0
        return power::pow(m, inv) * s / d;
    }
};

struct Svf {
    float k = 1.4142135f, a1 = 0, a2 = 0, a3 = 0, ic1 = 0, ic2 = 0;
    void design(float f, float fs) {
        float g = std::tan(3.1415927f * f / fs);
        a1 = 1.0f / ((g + k) * g + 1.0f);
        a2 = g * a1;
        a3 = g * a2;
    }
    // Returns bp and lp; hp = x - k bp - lp.
    void tick(float x, float& bp, float& lp) {
        float e = x - ic2;
        bp = a1 * ic1 + a2 * e;
        lp = ic2 + a2 * ic1 + a3 * e;
        ic1 = 2.0f * bp - ic1;
        ic2 = 2.0f * lp - ic2;
    }
};

struct Xover {
    Svf s[7];
    float fs;
    Xover(float lo, float hi, float rate) : fs(rate) { set(lo, hi); }
    void set(float lo, float hi) {
        float fmax = 0.49f * fs;
        float el = clamp_(lo, 1.0f, fmax);
        float h2 = (std::isnan(hi) || 2.0f * lo > hi) ? 2.0f * lo : hi;
        float eh = clamp_(h2, 1.0f, fmax);
        for (int i = 0; i < 3; ++i) s[i].design(el, fs);
        for (int i = 3; i < 7; ++i) s[i].design(eh, fs);
    }
    void tick(float x, float& low, float& mid, float& high) {
        float bp, lp;
        s[0].tick(x, bp, lp);
        float lp1 = lp, hp1 = x - s[0].k * bp - lp;
        s[1].tick(lp1, bp, lp);
        float r = lp;
        s[2].tick(hp1, bp, lp);
        float u = hp1 - s[2].k * bp - lp;
        s[3].tick(u, bp, lp);
        float lp2 = lp, hp2 = u - s[3].k * bp - lp;
        s[4].tick(lp2, bp, lp);
        mid = lp;
        s[5].tick(hp2, bp, lp);
        high = hp2 - s[5].k * bp - lp;
        s[6].tick(r, bp, lp);
        low = r - 2.0f * s[6].k * bp;
    }
    bool finite() const {
        for (const Svf& v : s)
            if (!std::isfinite(v.ic1) || !std::isfinite(v.ic2)) return false;
        return true;
    }
    void clear() {
        for (Svf& v : s) v.ic1 = v.ic2 = 0.0f;
    }
};

struct Det {
    float attack, release, env = 0, high = 0, low = 0, decay;
    float peak(float v) {
        float a = std::fabs(v);
        if (env < a) env = (1.0f - attack) * a + attack * env;
        else env = release * env;
        return 1.0f / fmax_(env, 0.005f);
    }
    void shrink(float& h, float& l) const {
        float mid = (high + low) / 2.0f;
        h = (high - mid) * decay + mid;
        l = (low - mid) * decay + mid;
    }
    void track(float v) {
        float h, l;
        shrink(h, l);
        high = (v > h || std::isnan(h)) ? v : h;
        low = (v < l || std::isnan(l)) ? v : l;
    }
    float centre() const { return (high + low) / 2.0f; }
    float drive() const { return 1.0f / fmax_((high - low) / 2.0f, 0.005f); }
};

struct BandRef {
    Det a, b;
    Rmp gain_r{1, 0}, mix_r{1, 0};
    float fs;
    Smooth gain, gexp, bits, smooth, mix;
    float decay_t = 0.115f, decay_a = 0.115f;
    Crush cs;
    uint8_t stereo = 2, autog = 0, cmode = 0, detect = 1;

    explicit BandRef(float rate) : fs(rate) {
        float att = std::exp(-1.0f / fmax_(0.0005f * fs, 1.17549435e-38f));
        float rel = std::pow(0.1f, 1.0f / fmax_(0.115f * fs, 1.0f));
        a = Det{att, rel, 0, 0, 0, rel};
        b = a;
        float c = coefficient(fs);
        gain = {1, 1, c};
        gexp = {0, 0, c};
        bits = {4, 4, c};
        smooth = {0, 0, c};
        mix = {1, 1, c};
    }
    void update() {
        gexp.step();
        float g = clamp_(std::pow(10.0f, gexp.cur), 0.1f, 10.0f);
        bits.step();
        smooth.step();
        cs = Crush::make(g, bits.cur, smooth.cur, cmode);
        gain_r = ramp(gain);
        mix_r = ramp(mix);
        if (decay_t != decay_a) {
            float r = std::pow(0.1f, 1.0f / fmax_(fs * decay_t, 1.0f));
            a.release = a.decay = b.release = b.decay = r;
            decay_a = decay_t;
        }
    }
    void reset() {
        for (Smooth* s : {&gain, &gexp, &bits, &smooth, &mix}) s->cur = s->tgt;
        for (Det* d : {&a, &b}) d->env = d->high = d->low = 0.0f;
        decay_a = NAN;
    }
    float one(Det& d, float v, float g) {
        if (!autog) return cs.crush(v, g);
        if (detect == 0) return cs.crush(v, d.peak(v));
        d.track(v);
        float c = d.centre();
        return cs.crush(v - c, d.drive()) + c;
    }
    void mono(float* x, size_t n, uint64_t p) {
        if (!std::isfinite(a.env)) a.env = 0;
        for (size_t i = 0; i < n; ++i) {
            float t = static_cast<float>(p + i + 1);
            float y = one(a, x[i], gain_r.at(t));
            float m = mix_r.at(t);
            x[i] = x[i] * (1.0f - m) + y * m;
        }
    }
    void stereo_(float* L, float* R, size_t n, uint64_t p) {
        if (!std::isfinite(a.env)) a.env = 0;
        if (!std::isfinite(b.env)) b.env = 0;
        for (size_t i = 0; i < n; ++i) {
            float t = static_cast<float>(p + i + 1);
            float l = L[i], r = R[i], yl, yr;
            float g = gain_r.at(t);
            if (stereo == 0) {
                yl = yr = one(a, (l + r) * 0.5f, g);
            } else if (stereo == 1 || !autog) {
                yl = one(a, l, g);
                yr = one(b, r, g);
            } else if (detect == 0) {
                float dr = a.peak((l + r) * 0.5f);
                yl = cs.crush(l, dr);
                yr = cs.crush(r, dr);
            } else {
                float h, lo;
                a.shrink(h, lo);
                h = (l > h || std::isnan(h)) ? l : h;
                h = (r > h || std::isnan(h)) ? r : h;
                lo = (l < lo || std::isnan(lo)) ? l : lo;
                lo = (r < lo || std::isnan(lo)) ? r : lo;
                a.high = h;
                a.low = lo;
                float c = a.centre(), dr = a.drive();
                yl = cs.crush(l - c, dr) + c;
                yr = cs.crush(r - c, dr) + c;
            }
            float m = mix_r.at(t);
            L[i] = l * (1.0f - m) + yl * m;
            R[i] = r * (1.0f - m) + yr * m;
        }
    }
};

struct Out {
    Rmp level_r, on_r, solo_r;
    Smooth level, on, solo;
};

class Engine {
public:
    explicit Engine(float fs)
        : bands{BandRef(fs), BandRef(fs), BandRef(fs)}, x{Xover(200, 2500, fs), Xover(200, 2500, fs)} {
        float c = coefficient(fs);
        const float decay[3] = {0.3f, 0.115f, 0.04f};
        for (int b = 0; b < 3; ++b) {
            bands[b].gain.tgt = 1;
            bands[b].bits.tgt = 4;
            bands[b].mix.tgt = 1;
            bands[b].autog = 1;
            bands[b].cmode = 0;
            bands[b].detect = 1;
            bands[b].stereo = 2;
            bands[b].decay_t = decay[b];
            float on = b == 0 ? 0.0f : 1.0f;
            outs[b].level = {1, 1, c};
            outs[b].on = {on, on, c};
            outs[b].solo = {1, 1, c};
        }
        lo = {200, 200, c};
        hi = {2500, 2500, c};
        gmix = {1, 1, c};
    }

    void set_param(uint32_t i, float v) {
        if (i < 33) {
            BandRef& b = bands[i / 11];
            Out& o = outs[i / 11];
            switch (i % 11) {
                case 0: b.gain.tgt = std::pow(10.0f, v / 20.0f); break;
                case 1: b.autog = v >= 0.5f; break;
                case 2: b.gexp.tgt = v; break;
                case 3: b.bits.tgt = v; break;
                case 4: b.smooth.tgt = v * 0.01f; break;
                case 5: b.cmode = v >= 0.5f; break;
                case 6: b.mix.tgt = v * 0.01f; break;
                case 7: o.level.tgt = std::pow(10.0f, v / 20.0f); break;
                case 8: o.on.tgt = v >= 0.5f ? 1.0f : 0.0f; break;
                case 9: b.detect = v >= 0.5f; break;
                case 10: b.decay_t = v * 0.001f; break;
            }
        } else if (i == 33) {
            lo.tgt = v;
        } else if (i == 34) {
            hi.tgt = v;
        } else if (i == 35) {
            float r = std::round(v);
            int32_t k = std::isnan(r) ? 0 : (r >= 2147483648.0f ? INT32_MAX : (r <= -2147483648.0f ? INT32_MIN : (int32_t)r));
            for (BandRef& b : bands) b.stereo = k == 0 ? 0 : (k == 1 ? 1 : 2);
        } else if (i == 36) {
            gmix.tgt = v * 0.01f;
        } else if (i == 37) {
            float r = std::round(v);
            solo = 1.0f <= r && r <= 3.0f;
            uint64_t u = (std::isnan(r) || r <= 0.0f) ? 0 : (r >= 1.8446744e19f ? UINT64_MAX : (uint64_t)r);
            solo_band = u - 1;
        }
    }

    void process(std::span<const std::span<float>> ch) {
        if (ch.empty()) return;
        size_t L = SIZE_MAX;
        for (auto& c : ch) L = std::min(L, c.size());
        if (L == 0) return;
        size_t nch = ch.size() == 1 ? 1 : 2;
        size_t done = 0;
        while (done < L) {
            if (pos == 32) block();
            size_t n = std::min<size_t>(L - done, 32 - pos);
            float dry[3][2][32], wet[3][2][32];
            for (size_t c = 0; c < nch; ++c) {
                if (!x[c].finite()) x[c].clear();
                for (size_t i = 0; i < n; ++i) {
                    float a, b, d;
                    x[c].tick(ch[c][done + i], a, b, d);
                    dry[0][c][i] = wet[0][c][i] = a;
                    dry[1][c][i] = wet[1][c][i] = b;
                    dry[2][c][i] = wet[2][c][i] = d;
                }
            }
            for (int b = 0; b < 3; ++b) {
                if (nch == 1) bands[b].mono(wet[b][0], n, pos);
                else bands[b].stereo_(wet[b][0], wet[b][1], n, pos);
            }
            for (size_t c = 0; c < nch; ++c) {
                for (size_t i = 0; i < n; ++i) {
                    float t = static_cast<float>(pos + i + 1);
                    float w = 0, d = 0;
                    for (int b = 0; b < 3; ++b) {
                        float s = outs[b].solo_r.at(t);
                        float band = dry[b][c][i] + (wet[b][c][i] - dry[b][c][i]) * outs[b].on_r.at(t);
                        float tw = s * outs[b].level_r.at(t) * band;
                        float td = s * dry[b][c][i];
                        w = b == 0 ? tw : w + tw;
                        d = b == 0 ? td : d + td;
                    }
                    ch[c][done + i] = d + (w - d) * gmix_r.at(t);
                }
            }
            pos += n;
            done += n;
        }
    }

    void reset() {
        for (int b = 0; b < 3; ++b) {
            float w = (!solo || solo_band == (uint64_t)b) ? 1.0f : 0.0f;
            outs[b].solo.cur = outs[b].solo.tgt = w;
            outs[b].level.cur = outs[b].level.tgt;
            outs[b].on.cur = outs[b].on.tgt;
        }
        lo.cur = lo.tgt;
        hi.cur = hi.tgt;
        gmix.cur = gmix.tgt;
        for (Xover& c : x) {
            c.set(lo.tgt, hi.tgt);
            c.clear();
        }
        for (BandRef& b : bands) b.reset();
        pos = 32;
    }

private:
    void block() {
        float ol = lo.cur, oh = hi.cur;
        lo.step();
        hi.step();
        if (!(lo.cur == ol) || !(hi.cur == oh))
            for (Xover& c : x) c.set(lo.cur, hi.cur);
        for (BandRef& b : bands) b.update();
        for (int b = 0; b < 3; ++b) {
            outs[b].level_r = ramp(outs[b].level);
            outs[b].on_r = ramp(outs[b].on);
            outs[b].solo.tgt = (!solo || solo_band == (uint64_t)b) ? 1.0f : 0.0f;
            outs[b].solo_r = ramp(outs[b].solo);
        }
        gmix_r = ramp(gmix);
        pos = 0;
    }

    bool solo = false;
    uint64_t solo_band = UINT64_MAX;
    std::array<BandRef, 3> bands;
    std::array<Xover, 2> x;
    Rmp gmix_r;
    uint64_t pos = 32;
    Smooth lo, hi;
    std::array<Out, 3> outs;
    Smooth gmix;
};

}  // namespace reference
