#include "engine/wide_split.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

// Every function here runs on the AVX2 road only, and says so in its name.
#define AVX2_INLINE [[gnu::target("avx2"), gnu::always_inline]] inline

namespace {

constexpr size_t N = CONTROL_BLOCK;
constexpr size_t DEPTH = 6;  // samples in flight in the split's pipeline

// The lane of a band's detector A in S (detector B is the next one), band order low, mid, high.
constexpr int LANE[3] = {2, 6, 4};

// Seven sections of two channels, and two spare lanes, in two vectors.
struct SectionsAvx2 {
    __m256 k, a1, a2, a3, ic1, ic2;
};

struct LayoutAvx2 {
    SvfSection spare[2];  // lanes P 6, 7: a copy of the low split, dropped
    SvfSection* p[8];
    SvfSection* q[8];

    LayoutAvx2(Crossover& c0, Crossover& c1)
        : spare{c0.low_split.split, c1.low_split.split},
          p{&c0.high_split.split, &c1.high_split.split, &c0.all_pass, &c1.all_pass,
            &c0.low_split.split,  &c1.low_split.split,  &spare[0],    &spare[1]},
          q{&c0.low_split.high_pass,  &c1.low_split.high_pass,  &c0.low_split.low_pass,  &c1.low_split.low_pass,
            &c0.high_split.high_pass, &c1.high_split.high_pass, &c0.high_split.low_pass, &c1.high_split.low_pass} {}
};

AVX2_INLINE SectionsAvx2 load_sections_avx2(SvfSection* const* s) {
    alignas(32) float v[6][8];
    for (int i = 0; i < 8; ++i) {
        v[0][i] = s[i]->k;
        v[1][i] = s[i]->a1;
        v[2][i] = s[i]->a2;
        v[3][i] = s[i]->a3;
        v[4][i] = s[i]->ic1;
        v[5][i] = s[i]->ic2;
    }
    return SectionsAvx2{_mm256_load_ps(v[0]), _mm256_load_ps(v[1]), _mm256_load_ps(v[2]),
                        _mm256_load_ps(v[3]), _mm256_load_ps(v[4]), _mm256_load_ps(v[5])};
}

AVX2_INLINE void store_states_avx2(const SectionsAvx2& l, SvfSection* const* s) {
    alignas(32) float ic1[8];
    alignas(32) float ic2[8];
    _mm256_store_ps(ic1, l.ic1);
    _mm256_store_ps(ic2, l.ic2);
    for (int i = 0; i < 8; ++i) {
        s[i]->ic1 = ic1[i];
        s[i]->ic2 = ic2[i];
    }
}

// SvfSection::tick in every lane; lanes outside Active keep their states.
template <int Active>
AVX2_INLINE void tick_avx2(SectionsAvx2& s, __m256 x, __m256& bp, __m256& lp) {
    const __m256 e = _mm256_sub_ps(x, s.ic2);
    bp = _mm256_add_ps(_mm256_mul_ps(s.a1, s.ic1), _mm256_mul_ps(s.a2, e));
    lp = _mm256_add_ps(_mm256_add_ps(s.ic2, _mm256_mul_ps(s.a2, s.ic1)), _mm256_mul_ps(s.a3, e));
    const __m256 ic1 = _mm256_sub_ps(_mm256_add_ps(bp, bp), s.ic1);  // 2 bp - ic1 (2 x is x + x exactly)
    const __m256 ic2 = _mm256_sub_ps(_mm256_add_ps(lp, lp), s.ic2);
    if constexpr (Active == 0xFF) {
        s.ic1 = ic1;
        s.ic2 = ic2;
    } else {
        s.ic1 = _mm256_blend_ps(s.ic1, ic1, Active);
        s.ic2 = _mm256_blend_ps(s.ic2, ic2, Active);
    }
}

// What stage s + 1 takes two turns later: Q's input, P's lower half, and the
// all-pass output on its way into S.
struct FeedAvx2 {
    __m256 q;
    __m256 p;
    __m256 all_pass;
};

// The detectors in S's lanes. Mode is the bands' stereo mode; Range and Peak
// say whether any band has such a detector.
template <uint8_t Mode, bool Range, bool Peak>
struct DetectorsAvx2 {
    __m256 high, low, decay;     // Range
    __m256 env, attack, release;  // Peak
    __m256 one_minus_attack;
    float* high_rows;  // per sample, all lanes
    float* low_rows;
    float* env_rows;

    AVX2_INLINE void step(__m256 s, size_t i) {
        // The other channel of each band, and the channels' mean in the even
        // lane (Mono: what detector A hears; Linked: what the Peak envelope
        // hears). (L + R) x 0.5 as written: addition commutes exactly.
        const __m256 other = _mm256_permute_ps(s, 0xB1);
        const __m256 mean = _mm256_mul_ps(_mm256_add_ps(s, other), _mm256_set1_ps(0.5f));
        if constexpr (Range) {
            // The tracker widens to the larger (smaller) of its inputs. For
            // Linked, max(R, max(L, bound)) = max(max(R, L), bound) with the
            // same winner on ties (the first of bound, L, R that is largest),
            // so the pair's max comes off the chain. Plain max and min: see run().
            __m256 top;
            __m256 bottom;
            if constexpr (Mode == StereoMode::Linked) {
                top = _mm256_max_ps(other, s);  // R > L ? R : L in the even lane
                bottom = _mm256_min_ps(other, s);
            } else if constexpr (Mode == StereoMode::Mono) {
                top = bottom = mean;
            } else {
                top = bottom = s;
            }
            const __m256 mid = _mm256_mul_ps(_mm256_add_ps(high, low), _mm256_set1_ps(0.5f));  // (h + l) / 2
            const __m256 h = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(high, mid), decay), mid);
            const __m256 l = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(low, mid), decay), mid);
            high = _mm256_max_ps(top, h);  // top > h ? top : h
            low = _mm256_min_ps(bottom, l);
            if constexpr (Mode == StereoMode::Separate) {
                _mm256_store_ps(high_rows + 8 * i, high);
                _mm256_store_ps(low_rows + 8 * i, low);
            } else {
                // Only the even lanes hold trackers: high and low in one
                // vector, the low bound in the odd lanes.
                _mm256_store_ps(high_rows + 8 * i, _mm256_blend_ps(high, _mm256_moveldup_ps(low), 0xAA));
            }
        }
        if constexpr (Peak) {
            const __m256 v = Mode == StereoMode::Separate ? s : mean;
            const __m256 a = _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));  // |v|
            const __m256 rise = _mm256_add_ps(_mm256_mul_ps(one_minus_attack, a), _mm256_mul_ps(attack, env));
            env = _mm256_blendv_ps(_mm256_mul_ps(release, env), rise, _mm256_cmp_ps(env, a, _CMP_LT_OQ));
            _mm256_store_ps(env_rows + 8 * i, env);
        }
    }
};

struct SplitStateAvx2 {
    SectionsAvx2 p;
    SectionsAvx2 q;
    __m256 twice_k;      // 2 k of P's sections (the all-pass output)
    const float* pairs;  // x0, x1 of each sample, then zeros
    float* s_rows;       // S per sample
};

// One turn t: P runs stage 0 (upper half) on sample t and stage 2 (lower) on
// t - 4; Q runs stage 1 (lower) on t - 2 and stage 3 (upper) on t - 6. PA and
// QA are the lanes whose stages have a sample; S of sample t - 6 is complete
// from turn 6 on.
template <int PA, int QA, class Det>
AVX2_INLINE void turn_avx2(size_t t, FeedAvx2& f, SplitStateAvx2& st, Det& det) {
    __m256 bp;
    __m256 lp;
    // Q: the high-pass output x - k bp - lp of every lane; lanes 2, 3, 6, 7
    // pass on their low-pass output instead.
    tick_avx2<QA>(st.q, f.q, bp, lp);
    const __m256 q_hp = _mm256_sub_ps(_mm256_sub_ps(f.q, _mm256_mul_ps(st.q.k, bp)), lp);
    const __m256 q_out = _mm256_blend_ps(q_hp, lp, 0xCC);  // u, raw low | high, mid
    // P: this sample (both channels twice) into the upper half.
    const __m256 x = _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(st.pairs + 2 * t)));
    const __m256 p_in = _mm256_blend_ps(f.p, x, 0xF0);
    tick_avx2<PA>(st.p, p_in, bp, lp);
    const __m256 p_hp = _mm256_sub_ps(_mm256_sub_ps(p_in, _mm256_mul_ps(st.p.k, bp)), lp);
    const __m256 all_pass = _mm256_sub_ps(p_in, _mm256_mul_ps(st.twice_k, bp));  // r - 2k bp
    if constexpr ((QA & 0xF0) != 0) {  // stage 3 has sample t - 6 (from turn 6 on)
        const __m256 s = _mm256_blend_ps(f.all_pass, q_out, 0xF0);  // low | high, mid
        _mm256_store_ps(st.s_rows + 8 * (t - DEPTH), s);
        det.step(s, t - DEPTH);
    }
    // Stage 1 takes stage 0's high- and low-pass outputs, stage 3 stage 2's:
    // [hp, lp of lanes 4, 5 | hp, lp of lanes 0, 1], the halves swapped.
    const __m256 pairs = _mm256_shuffle_ps(p_hp, lp, 0x44);
    f.q = _mm256_permute2f128_ps(pairs, pairs, 0x01);
    f.p = q_out;
    f.all_pass = all_pass;
}

template <class Det>
AVX2_INLINE void drain_avx2(size_t t, FeedAvx2& a, FeedAvx2& b, SplitStateAvx2& st, Det& det) {
    turn_avx2<0x0F, 0xFF>(t, a, st, det);
    turn_avx2<0x0F, 0xFF>(t + 1, b, st, det);
    turn_avx2<0x0F, 0xF0>(t + 2, a, st, det);
    turn_avx2<0x0F, 0xF0>(t + 3, b, st, det);
    turn_avx2<0x00, 0xF0>(t + 4, a, st, det);
    turn_avx2<0x00, 0xF0>(t + 5, b, st, det);
}

// n >= 8 samples; the turns alternate between two feeds (each two turns old).
template <class Det>
AVX2_INLINE void split_avx2(size_t n, SplitStateAvx2& st, Det& det) {
    FeedAvx2 a{_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    FeedAvx2 b = a;
    turn_avx2<0xF0, 0x00>(0, a, st, det);
    turn_avx2<0xF0, 0x00>(1, b, st, det);
    turn_avx2<0xF0, 0x0F>(2, a, st, det);
    turn_avx2<0xF0, 0x0F>(3, b, st, det);
    turn_avx2<0xFF, 0x0F>(4, a, st, det);
    turn_avx2<0xFF, 0x0F>(5, b, st, det);
    size_t t = DEPTH;
    for (; t + 2 <= n; t += 2) {
        turn_avx2<0xFF, 0xFF>(t, a, st, det);
        turn_avx2<0xFF, 0xFF>(t + 1, b, st, det);
    }
    if (t < n) {
        turn_avx2<0xFF, 0xFF>(t, a, st, det);
        drain_avx2(t + 1, b, a, st, det);
    } else {
        drain_avx2(t, a, b, st, det);
    }
}

// Rows from per-sample vectors: out[r][i] = v[8 i + r] for i < n rounded up
// to 8, for each lane r with a row (out[r] may be null); rows are
// CONTROL_BLOCK long. Two rounds of in-lane shuffles, then each row's halves
// are stored straight from the halves of the vectors (no lane-crossing
// shuffle: stores have ports of their own).
AVX2_INLINE void transpose_avx2(const float* v, float* const* out, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
        __m256 r[8];
        for (int k = 0; k < 8; ++k) r[k] = _mm256_load_ps(v + 8 * (i + k));
        const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
        const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
        const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
        const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
        const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
        const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
        const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
        // u[k]: lane k of samples i .. i+3 in its lower half, lane k + 4 in
        // its upper; u[k + 4] the same for samples i+4 .. i+7.
        const __m256 u[8] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
                             _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE),
                             _mm256_shuffle_ps(t4, t6, 0x44), _mm256_shuffle_ps(t4, t6, 0xEE),
                             _mm256_shuffle_ps(t5, t7, 0x44), _mm256_shuffle_ps(t5, t7, 0xEE)};
        for (int k = 0; k < 4; ++k) {
            if (out[k] != nullptr) {
                _mm_storeu_ps(out[k] + i, _mm256_castps256_ps128(u[k]));
                _mm_storeu_ps(out[k] + i + 4, _mm256_castps256_ps128(u[k + 4]));
            }
            if (out[k + 4] != nullptr) {
                _mm_storeu_ps(out[k + 4] + i, _mm256_extractf128_ps(u[k], 1));
                _mm_storeu_ps(out[k + 4] + i + 4, _mm256_extractf128_ps(u[k + 4], 1));
            }
        }
    }
}

AVX2_INLINE __m256 lanes_avx2(const float (&v)[8]) { return _mm256_loadu_ps(v); }

template <uint8_t Mode, bool Range, bool Peak>
[[gnu::target("avx2")]] bool walk_avx2(Crossover& c0, Crossover& c1, Band* bands, const float* x0, const float* x1,
                                       size_t n, const WideSplitAvx2::Plan& plan,
                                       WideSplitAvx2::Magnitudes& magnitudes) {
    alignas(32) float pairs[2 * (N + DEPTH)];
    alignas(32) float s_rows[8 * N];
    alignas(32) float high_rows[8 * N];
    alignas(32) float low_rows[8 * N];
    alignas(32) float env_rows[8 * N];
    for (size_t i = 0; i < n; ++i) {
        pairs[2 * i] = x0[i];
        pairs[2 * i + 1] = x1[i];
    }
    std::memset(pairs + 2 * n, 0, sizeof(float) * 2 * DEPTH);  // the drain's input

    // The detector states in their lanes; lanes without a detector hold zeros.
    float high[8] = {}, low[8] = {}, decay[8] = {}, env[8] = {}, attack[8] = {}, release[8] = {};
    float start_bound = 0.0f;  // the largest starting Range bound, as |.|
    for (int b = 0; b < 3; ++b) {
        for (int c = 0; c < 2; ++c) {
            if (c == 1 && Mode != StereoMode::Separate) break;
            const Detector& d = c == 0 ? bands[b].detector_a : bands[b].detector_b;
            const int lane = LANE[b] + c;
            if (plan.kind[b] == DetectorKind::Range) {
                high[lane] = d.range_high;
                low[lane] = d.range_low;
                decay[lane] = d.range_decay;
                for (float v : {d.range_high, d.range_low}) {
                    // NaN: as large as can be
                    start_bound = (v == v) ? (start_bound < std::fabs(v) ? std::fabs(v) : start_bound) : INFINITY;
                }
            } else if (plan.kind[b] == DetectorKind::Peak) {
                env[lane] = d.envelope;
                attack[lane] = d.attack;
                release[lane] = d.release;
            }
        }
    }
    DetectorsAvx2<Mode, Range, Peak> det{lanes_avx2(high),    lanes_avx2(low),    lanes_avx2(decay),
                                          lanes_avx2(env),     lanes_avx2(attack), lanes_avx2(release),
                                          _mm256_sub_ps(_mm256_set1_ps(1.0f), lanes_avx2(attack)),
                                          high_rows,           low_rows,           env_rows};

    LayoutAvx2 layout(c0, c1);
    SplitStateAvx2 st{load_sections_avx2(layout.p), load_sections_avx2(layout.q), {}, pairs, s_rows};
    st.twice_k = _mm256_mul_ps(_mm256_set1_ps(2.0f), st.p.k);
    split_avx2(n, st, det);
    store_states_avx2(st.p, layout.p);
    store_states_avx2(st.q, layout.q);

    // The rows past n hold zeros (the Engine and the bands read whole vectors).
    const size_t whole = (n + 7) & ~size_t{7};
    for (float* rows : {s_rows, high_rows, low_rows, env_rows}) {
        std::memset(rows + 8 * n, 0, sizeof(float) * 8 * (whole - n));
    }
    float* dry[8] = {nullptr, nullptr, plan.dry[0][0], plan.dry[0][1], plan.dry[2][0], plan.dry[2][1],
                     plan.dry[1][0], plan.dry[1][1]};
    transpose_avx2(s_rows, dry, n);

    // Each lane's largest and smallest magnitude (the float bits order them;
    // NaN above infinity).
    __m256i largest = _mm256_setzero_si256();
    __m256i smallest = _mm256_set1_epi32(-1);
    const __m256i magnitude = _mm256_set1_epi32(0x7fffffff);
    for (size_t i = 0; i < n; ++i) {
        const __m256i m = _mm256_and_si256(_mm256_castps_si256(_mm256_load_ps(s_rows + 8 * i)), magnitude);
        largest = _mm256_max_epu32(largest, m);
        smallest = _mm256_min_epu32(smallest, m);
    }
    alignas(32) uint32_t most[8];
    alignas(32) uint32_t least[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(most), largest);
    _mm256_store_si256(reinterpret_cast<__m256i*>(least), smallest);
    for (int b = 0; b < 3; ++b) {
        for (int c = 0; c < 2; ++c) {
            magnitudes.largest[b][c] = most[LANE[b] + c];
            magnitudes.smallest[b][c] = least[LANE[b] + c];
        }
    }

    // The plain max and min of the Range trackers follow the rules exactly
    // while every input and starting bound lies below 1e37 in magnitude
    // (DetectorBank::plain_held): nothing overflows and nothing is NaN.
    if constexpr (Range) {
        uint32_t input = 0;
        for (int b = 0; b < 3; ++b) {
            if (plan.kind[b] != DetectorKind::Range) continue;
            for (int c = 0; c < 2; ++c) input = input < most[LANE[b] + c] ? most[LANE[b] + c] : input;
        }
        uint32_t limit;
        const float big = 1e37f;
        std::memcpy(&limit, &big, sizeof limit);
        if (!(input < limit && start_bound < big)) return false;
    }

    // Results into the bands' rows (BandPass: the envelope, or high then low)
    // and the last states into the detectors. Mono and Linked keep a band's
    // high bound in its even lane and the low one next to it.
    constexpr bool packed = Mode != StereoMode::Separate;
    float* high_out[8] = {};
    float* low_out[8] = {};
    float* env_out[8] = {};
    const size_t last = 8 * (n - 1);
    for (int b = 0; b < 3; ++b) {
        for (int c = 0; c < 2; ++c) {
            if (c == 1 && packed) break;
            float* rows = c == 0 ? plan.detector_a[b] : plan.detector_b[b];
            Detector& d = c == 0 ? bands[b].detector_a : bands[b].detector_b;
            const int lane = LANE[b] + c;
            if (plan.kind[b] == DetectorKind::Range) {
                high_out[lane] = rows;
                d.range_high = high_rows[last + lane];
                if (packed) {
                    high_out[lane + 1] = rows + N;
                    d.range_low = high_rows[last + lane + 1];
                } else {
                    low_out[lane] = rows + N;
                    d.range_low = low_rows[last + lane];
                }
            } else if (plan.kind[b] == DetectorKind::Peak) {
                env_out[lane] = rows;
                d.envelope = env_rows[last + lane];
            }
        }
    }
    if constexpr (Range) {
        transpose_avx2(high_rows, high_out, n);
        if (!packed) transpose_avx2(low_rows, low_out, n);
    }
    if constexpr (Peak) transpose_avx2(env_rows, env_out, n);
    return true;
}

template <uint8_t Mode>
[[gnu::target("avx2")]] bool walk_mode_avx2(Crossover& c0, Crossover& c1, Band* bands, const float* x0,
                                            const float* x1, size_t n, const WideSplitAvx2::Plan& plan,
                                            WideSplitAvx2::Magnitudes& m) {
    bool range = false;
    bool peak = false;
    for (int b = 0; b < 3; ++b) {
        range |= plan.kind[b] == DetectorKind::Range;
        peak |= plan.kind[b] == DetectorKind::Peak;
    }
    if (range && peak) return walk_avx2<Mode, true, true>(c0, c1, bands, x0, x1, n, plan, m);
    if (range) return walk_avx2<Mode, true, false>(c0, c1, bands, x0, x1, n, plan, m);
    if (peak) return walk_avx2<Mode, false, true>(c0, c1, bands, x0, x1, n, plan, m);
    return walk_avx2<Mode, false, false>(c0, c1, bands, x0, x1, n, plan, m);
}

}  // namespace

bool WideSplitAvx2::run(Crossover& c0, Crossover& c1, Band* bands, const float* x0, const float* x1, size_t n,
                        const Plan& plan, Magnitudes& magnitudes) {
    switch (plan.stereo_mode) {
        case StereoMode::Mono: return walk_mode_avx2<StereoMode::Mono>(c0, c1, bands, x0, x1, n, plan, magnitudes);
        case StereoMode::Separate:
            return walk_mode_avx2<StereoMode::Separate>(c0, c1, bands, x0, x1, n, plan, magnitudes);
        default: return walk_mode_avx2<StereoMode::Linked>(c0, c1, bands, x0, x1, n, plan, magnitudes);
    }
}
