#include "engine/power.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

bool same_bits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

// One unit in the last place of a float near v (subnormal spacing below 2^-126).
double ulp_at(double v) {
    v = std::fabs(v);
    if (v < 0x1p-126) return 0x1p-149;
    int e;
    std::frexp(v, &e);  // v in [2^(e-1), 2^e)
    return std::ldexp(1.0, e - 24);
}

// The exponents a band's Gamma makes (10^g for g in -1..1, both ways round),
// the ends and a few plain ones.
std::vector<float> exponents() {
    std::vector<float> ys = {0.1f, 10.0f, 1.0f, 0.5f, 2.0f, 3.0f, 0.3333333f, 1.0000001f, 0.99999994f};
    for (int i = 0; i <= 20; ++i) {
        const float g = std::pow(10.0f, -1.0f + 0.1f * static_cast<float>(i) + 0.0137f);
        ys.push_back(g);
        ys.push_back(1.0f / g);
    }
    return ys;
}

// Every float in [0, 1] by bit pattern, every stride-th of them: subnormals,
// tiny and ordinary levels alike.
template <class F>
void sweep(uint32_t stride, F&& f) {
    for (uint32_t b = 0; b <= 0x3F800000u; b += stride) f(from_bits(b));
    f(1.0f);
}

TEST(Power, WithinHalfAnUlpAndAlmostAlwaysCorrectlyRounded) {
    long count = 0;
    long correctly_rounded = 0;
    double worst = 0.0;
    for (float y : exponents()) {
        sweep(16411, [&](float x) {
            const double exact = std::pow(static_cast<double>(x), static_cast<double>(y));
            const float got = power::pow(x, y);
            const double error = std::fabs(static_cast<double>(got) - exact) / ulp_at(exact);
            ASSERT_LT(error, 1.0) << x << "^" << y << " = " << got << ", want " << exact;
            worst = std::fmax(worst, error);
            correctly_rounded += got == static_cast<float>(exact);
            ++count;
        });
    }
    const double fraction = static_cast<double>(correctly_rounded) / static_cast<double>(count);
    std::printf("power::pow: %ld values, max error %.12f ulp, %.7f%% correctly rounded\n", count, worst,
                100.0 * fraction);
    EXPECT_LT(worst, 0.5001);
    EXPECT_GE(fraction, 0.99999);
}

TEST(Power, SpecialValues) {
    const float sub = from_bits(1);  // 2^-149
    struct Case {
        const char* name;
        float x;
        float y;
        float want;
    };
    const Case cases[] = {
        {"zero", 0.0f, 0.3f, 0.0f},
        {"zero, large exponent", 0.0f, 10.0f, 0.0f},
        {"minus zero", -0.0f, 2.0f, 0.0f},
        {"one", 1.0f, 7.3f, 1.0f},
        {"one, NaN exponent", 1.0f, NAN, 1.0f},
        {"NaN", NAN, 0.5f, NAN},
        {"NaN exponent", 0.5f, NAN, NAN},
        {"zero, NaN exponent", 0.0f, NAN, NAN},
        {"infinity", INFINITY, 0.1f, INFINITY},
        {"negative", -0.5f, 2.0f, NAN},
        {"a quarter, square root", 0.25f, 0.5f, 0.5f},
        {"a half, cubed", 0.5f, 3.0f, 0.125f},
        {"smallest subnormal, tenth power", sub, 0.1f, static_cast<float>(std::pow(0x1p-149, static_cast<double>(0.1f)))},
        {"smallest subnormal squared", sub, 2.0f, 0.0f},
        {"subnormal result", 0x1p-70f, 2.0f, 0x1p-140f},
        {"underflow", 1e-10f, 10.0f, 0.0f},
        {"above one", 2.0f, 10.0f, 1024.0f},
        {"overflow", 1e30f, 10.0f, INFINITY},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(same_bits(power::pow(c.x, c.y), c.want)) << c.name << ": " << power::pow(c.x, c.y);
        const simd::f4 v = power::pow(simd::splat(c.x), c.y);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(same_bits(v[i], c.want)) << c.name << " lane " << i;
    }
    EXPECT_FALSE(std::signbit(power::pow(-0.0f, 2.0f)));
}

// The quantiser skips powers whose exponent is exactly 1.
TEST(Power, ExponentOneGivesTheInput) {
    sweep(997, [](float x) { ASSERT_TRUE(same_bits(power::pow(x, 1.0f), x)) << x; });
}

TEST(Power, VectorFormsGiveTheScalarBits) {
    const float specials[] = {0.0f, -0.0f, 1.0f, NAN, INFINITY, -1.0f, from_bits(1), 0x1p-126f, 0.05f, 0.999f};
    std::vector<float> xs;
    sweep(65537, [&](float x) { xs.push_back(x); });
    while (xs.size() % 4 != 0) xs.push_back(0.5f);
    const size_t levels = xs.size();  // the sweep over [0, 1] alone
    for (float s : specials) xs.push_back(s);
    while (xs.size() % 4 != 0) xs.push_back(0.5f);
    for (float y : exponents()) {
        for (float e : {y, NAN}) {
            std::vector<float> lanes = xs;
            power::pow_lanes(lanes.data(), e, lanes.size());
            std::vector<float> of_levels(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(levels));
            std::vector<float> eight = of_levels;
            eight.resize(simd::round_up<simd::f8>(eight.size()), 0.5f);
            power::pow_lanes_of_levels(of_levels.data(), e, of_levels.size());
            if (isa_available(Isa::Avx2)) power::pow_lanes_of_levels_avx2(eight.data(), e, eight.size());
            for (size_t i = 0; i < xs.size(); i += 4) {
                const simd::f4 v = power::pow(simd::load(&xs[i]), e);
                for (size_t j = 0; j < 4; ++j) {
                    const float want = power::pow(xs[i + j], e);
                    ASSERT_TRUE(same_bits(v[j], want)) << xs[i + j] << "^" << e;
                    ASSERT_TRUE(same_bits(lanes[i + j], want)) << xs[i + j] << "^" << e;
                    if (i + j < levels) {
                        ASSERT_TRUE(same_bits(of_levels[i + j], want)) << xs[i + j] << "^" << e;
                        if (isa_available(Isa::Avx2)) {
                            ASSERT_TRUE(same_bits(eight[i + j], want)) << "AVX2 " << xs[i + j] << "^" << e;
                        }
                    }
                }
            }
        }
    }
}

// power::decimal stands in for std::pow(10.0f, x) at the block rate: the
// library's bits, for a sample of the exponents it takes itself, their ends
// and the values around them.
void expect_decimal_is_the_librarys(uint32_t stride) {
    const auto check = [](float x) {
        ASSERT_TRUE(same_bits(power::decimal(x), std::pow(10.0f, x))) << "10^" << x;
    };
    for (uint32_t b = 0; b <= 0x40000000u; b += stride) {  // |x| <= 2 by bit pattern
        check(from_bits(b));
        check(from_bits(b | 0x80000000u));
    }
    for (float x : {2.0f, -2.0f, 2.0000002f, -2.0000002f, 3.5f, -7.0f, 38.0f, -45.0f, INFINITY, -INFINITY, NAN}) {
        check(x);
    }
}

// Every exponent: power_sweep_test.cpp, in the Windows build.
TEST(Power, DecimalIsTheLibrarysPower) { expect_decimal_is_the_librarys(4099); }

// The same bits on every platform: a fingerprint of many results, the same
// natively and in the Windows build.
TEST(Power, ResultsArePinned) {
    uint64_t h = 1469598103934665603u;  // FNV-1a
    for (float y : exponents()) {
        sweep(104729, [&](float x) {
            h = (h ^ std::bit_cast<uint32_t>(power::pow(x, y))) * 1099511628211u;
        });
    }
    EXPECT_EQ(h, 1050769518187331377u);
}

}  // namespace
