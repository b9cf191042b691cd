#include "platform/canvas/blend.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(std::endian::native == std::endian::little, "pixel words assume little-endian");

namespace canvas::blend {

#if defined(__SSE2__)
namespace {

// round(x / 255) per 16-bit lane, for x <= 255 x 255.
inline __m128i div255(__m128i x) {
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

// Four 32-bit lanes each holding a value 0..255 -> two vectors of 16-bit lanes, the value
// repeated over each pixel's four channels (pixels 0-1, then 2-3).
inline void spread(__m128i v32, __m128i& lo, __m128i& hi) {
    v32 = _mm_or_si128(v32, _mm_slli_epi32(v32, 16));
    lo = _mm_unpacklo_epi32(v32, v32);
    hi = _mm_unpackhi_epi32(v32, v32);
}

inline __m128i load4(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store4(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline __m128i cov4(const uint8_t* cov) {
    uint32_t c;
    std::memcpy(&c, cov, 4);
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_cvtsi32_si128(int(c));
    v = _mm_unpacklo_epi8(v, zero);
    return _mm_unpacklo_epi16(v, zero);
}

inline __m128i scale4(__m128i s, __m128i c32) {
    const __m128i zero = _mm_setzero_si128();
    __m128i clo, chi;
    spread(c32, clo, chi);
    const __m128i lo = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), clo));
    const __m128i hi = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), chi));
    return _mm_packus_epi16(lo, hi);
}

inline __m128i over4(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ia = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
    __m128i ilo, ihi;
    spread(ia, ilo, ihi);
    const __m128i lo = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), ilo));
    const __m128i hi = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), ihi));
    return _mm_adds_epu8(s, _mm_packus_epi16(lo, hi));
}

inline __m128i lerp4(__m128i s, __m128i d, __m128i c32) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ic32 = _mm_sub_epi32(_mm_set1_epi32(255), c32);
    __m128i clo, chi, ilo, ihi;
    spread(c32, clo, chi);
    spread(ic32, ilo, ihi);
    const __m128i lo = div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), clo),
                                            _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), ilo)));
    const __m128i hi = div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), chi),
                                            _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), ihi)));
    return _mm_packus_epi16(lo, hi);
}

}  // namespace
#endif

void source_over_row(uint8_t* dst, const uint8_t* src, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i kAlphaMask = _mm_set1_epi32(int(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        const __m128i s = load4(src + 4 * i);
        const __m128i a = _mm_and_si128(s, kAlphaMask);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) == 0xFFFF) continue;  // transparent
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, kAlphaMask)) == 0xFFFF) {  // opaque
            store4(dst + 4 * i, s);
            continue;
        }
        store4(dst + 4 * i, over4(s, load4(dst + 4 * i)));
    }
#endif
    for (; i < n; ++i) {
        const uint32_t s = load(src + 4 * i);
        if (s == 0) continue;
        store(dst + 4 * i, (s >> 24) == 255 ? s : source_over(s, load(dst + 4 * i)));
    }
}

void source_over_row(uint8_t* dst, const uint8_t* src, const uint8_t* cov, int n) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        uint32_t c;
        std::memcpy(&c, cov + i, 4);
        if (c == 0) continue;
        __m128i s = load4(src + 4 * i);
        if (c != 0xFFFFFFFFu) s = scale4(s, cov4(cov + i));
        store4(dst + 4 * i, over4(s, load4(dst + 4 * i)));
    }
#endif
    for (; i < n; ++i) {
        const uint32_t c = cov[i];
        if (c == 0) continue;
        uint32_t s = load(src + 4 * i);
        if (c != 255) s = scale(s, c);
        store(dst + 4 * i, source_over(s, load(dst + 4 * i)));
    }
}

void source_row(uint8_t* dst, const uint8_t* src, const uint8_t* cov, int n) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        uint32_t c;
        std::memcpy(&c, cov + i, 4);
        if (c == 0) continue;
        const __m128i s = load4(src + 4 * i);
        store4(dst + 4 * i, c == 0xFFFFFFFFu ? s : lerp4(s, load4(dst + 4 * i), cov4(cov + i)));
    }
#endif
    for (; i < n; ++i) {
        const uint32_t c = cov[i];
        if (c == 0) continue;
        const uint32_t s = load(src + 4 * i);
        store(dst + 4 * i, c == 255 ? s : lerp(s, load(dst + 4 * i), c));
    }
}

void scale_row(uint8_t* out, const uint8_t* src, uint32_t c, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i c32 = _mm_set1_epi32(int(c));
    for (; i + 4 <= n; i += 4) store4(out + 4 * i, scale4(load4(src + 4 * i), c32));
#endif
    for (; i < n; ++i) store(out + 4 * i, scale(load(src + 4 * i), c));
}

void source_over_solid(uint8_t* dst, uint32_t color, int n) {
    if ((color >> 24) == 255) return fill_row(dst, color, n);
    if (color == 0) return;
    int i = 0;
#if defined(__SSE2__)
    const __m128i s = _mm_set1_epi32(int(color));
    for (; i + 4 <= n; i += 4) store4(dst + 4 * i, over4(s, load4(dst + 4 * i)));
#endif
    for (; i < n; ++i) store(dst + 4 * i, source_over(color, load(dst + 4 * i)));
}

void source_over_solid(uint8_t* dst, uint32_t color, const uint8_t* cov, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i s = _mm_set1_epi32(int(color));
    const bool opaque = (color >> 24) == 255;
    for (; i + 4 <= n; i += 4) {
        uint32_t c;
        std::memcpy(&c, cov + i, 4);
        if (c == 0) continue;
        if (c == 0xFFFFFFFFu) {
            store4(dst + 4 * i, opaque ? s : over4(s, load4(dst + 4 * i)));
            continue;
        }
        store4(dst + 4 * i, over4(scale4(s, cov4(cov + i)), load4(dst + 4 * i)));
    }
    // The last one to three pixels through a four-pixel buffer: runs of coverage are short,
    // so the tail is a good part of the work.
    if (i < n) {
        const int k = n - i;
        alignas(16) uint32_t px[4] = {0, 0, 0, 0};
        uint8_t c4[4] = {0, 0, 0, 0};
        uint8_t* d = dst + 4 * i;
        for (int j = 0; j < k; ++j) {
            std::memcpy(&px[j], d + 4 * j, 4);
            c4[j] = cov[i + j];
        }
        const auto* p = reinterpret_cast<const uint8_t*>(px);
        store4(reinterpret_cast<uint8_t*>(px), over4(scale4(s, cov4(c4)), load4(p)));
        for (int j = 0; j < k; ++j) std::memcpy(d + 4 * j, &px[j], 4);
        return;
    }
#endif
    for (; i < n; ++i) {
        const uint32_t c = cov[i];
        if (c == 0) continue;
        const uint32_t s = c == 255 ? color : scale(color, c);
        store(dst + 4 * i, source_over(s, load(dst + 4 * i)));
    }
}

void source_solid(uint8_t* dst, uint32_t color, const uint8_t* cov, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i s = _mm_set1_epi32(int(color));
    for (; i + 4 <= n; i += 4) {
        uint32_t c;
        std::memcpy(&c, cov + i, 4);
        if (c == 0) continue;
        store4(dst + 4 * i, c == 0xFFFFFFFFu ? s : lerp4(s, load4(dst + 4 * i), cov4(cov + i)));
    }
#endif
    for (; i < n; ++i) {
        const uint32_t c = cov[i];
        if (c == 0) continue;
        store(dst + 4 * i, c == 255 ? color : lerp(color, load(dst + 4 * i), c));
    }
}

void fill_row(uint8_t* dst, uint32_t color, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i s = _mm_set1_epi32(int(color));
    for (; i + 4 <= n; i += 4) store4(dst + 4 * i, s);
#endif
    for (; i < n; ++i) store(dst + 4 * i, color);
}

}  // namespace canvas::blend
