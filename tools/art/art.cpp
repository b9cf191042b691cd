#include "tools/art/art.h"

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "base/fault.h"
#include "platform/canvas/png.h"
#include "product/editor.h"
#include "tools/art/kit.h"

namespace art {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDeg = kPi / 180.0f;

// ---- palette ----
constexpr Rgba kPlateTop = Rgba::hex(0x222327);
constexpr Rgba kPlateBottom = Rgba::hex(0x18191C);
constexpr Rgba kPanelTop = Rgba::hex(0x303136);
constexpr Rgba kPanelBottom = Rgba::hex(0x27282C);
constexpr Rgba kPanelEdge = Rgba::hex(0x0C0D0E);
constexpr Rgba kPanelLight = Rgba::hex(0x45464C);
constexpr Rgba kLabel = Rgba::hex(0xDEDAD2);
constexpr Rgba kDimLabel = Rgba::hex(0x9A968E);
constexpr Rgba kTick = Rgba::hex(0x68676A);
constexpr Rgba kTickEnd = Rgba::hex(0xA29E96);
constexpr Rgba kAccent = Rgba::hex(0xFF9A2E);
constexpr Rgba kBlack = Rgba::hex(0x000000);
constexpr Rgba kWhite = Rgba::hex(0xFFFFFF);

// Light from above and slightly left, towards the viewer.
struct Vec3 {
    float x, y, z;
};
Vec3 normalize(Vec3 v) {
    const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / n, v.y / n, v.z / n};
}
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
const Vec3 kLight = normalize({-0.32f, -0.72f, 0.62f});
const Vec3 kHalf = normalize({kLight.x, kLight.y, kLight.z + 1.0f});

// Diffuse and specular light on a surface of base colour c with normal n.
Rgba lit(const Rgba& c, Vec3 n, float ambient, float diffuse, float specular, float shininess) {
    const float d = std::max(dot(n, kLight), 0.0f);
    const float s = std::pow(std::max(dot(n, kHalf), 0.0f), shininess) * specular;
    const float k = ambient + diffuse * d;
    return {clamp01(c.r * k + s), clamp01(c.g * k + s), clamp01(c.b * k + s), c.a};
}

// Angle of (dx, dy) in degrees clockwise from 12 o'clock.
float clock_angle(float dx, float dy) { return std::atan2(dx, -dy) / kDeg; }

float frac(float v) { return v - std::floor(v); }

// ---- knob: 64 x 64, centre (32, 32) ----
constexpr float kKnobC = 32;
constexpr float kSkirtR = 24.5f;   // outer edge of the grip
constexpr float kBevelR = 19.6f;   // where the grip meets the chamfer
constexpr float kFaceR = 17.8f;    // the top face
constexpr float kGripPeriod = 15;  // degrees: the skin's period

void draw_knob_body(Surface& s, float turn) {
    // Contact shadow and a soft drop shadow.
    s.soft_box(kKnobC - kSkirtR, kKnobC + 2.0f - kSkirtR, 2 * kSkirtR, 2 * kSkirtR, kSkirtR, 3.2f,
               kBlack.with_alpha(0.7f));
    s.fill(circle(kKnobC, kKnobC + 0.6f, kSkirtR + 0.7f), kBlack.with_alpha(0.55f));

    // The grip: a conical ring of flutes that advance with the turn; the light stays put.
    const Rgba grip = Rgba::hex(0x2E2F34);
    const float sin_b = std::sin(48 * kDeg), cos_b = std::cos(48 * kDeg);
    s.fill(
        circle(kKnobC, kKnobC, kSkirtR),
        [&](float x, float y) {
            const float dx = x - kKnobC, dy = y - kKnobC;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float ux = dx / std::max(r, 1e-3f), uy = dy / std::max(r, 1e-3f);
            const float tx = -uy, ty = ux;  // clockwise tangent
            const float phase = frac((clock_angle(dx, dy) - turn) / kGripPeriod);
            const float slope = 0.85f * std::tanh(2.6f * std::sin(2 * kPi * phase));
            const float valley = 0.62f + 0.38f * (0.5f - 0.5f * std::cos(2 * kPi * phase));
            Vec3 n = normalize({ux * sin_b - tx * slope, uy * sin_b - ty * slope, cos_b});
            Rgba c = lit(grip, n, 0.42f, 1.05f, 0.32f, 26);
            c = shade(c, valley);
            // A rounded outer lip.
            c = shade(c, 1.0f - 0.55f * smoothstep(kSkirtR - 1.6f, kSkirtR, r));
            return c;
        },
        4);

    // The chamfer between grip and face.
    s.fill(
        circle(kKnobC, kKnobC, kBevelR),
        [&](float x, float y) {
            const float dx = x - kKnobC, dy = y - kKnobC;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float ux = dx / std::max(r, 1e-3f), uy = dy / std::max(r, 1e-3f);
            Vec3 n = normalize({ux * 0.62f, uy * 0.62f, 0.78f});
            Rgba c = lit(Rgba::hex(0x44454B), n, 0.35f, 1.0f, 0.45f, 20);
            return c;
        },
        4);

    // The face: satin, slightly domed, with the spun-metal streak along the light.
    const float light_angle = clock_angle(kLight.x, kLight.y);
    s.fill(
        circle(kKnobC, kKnobC, kFaceR),
        [&](float x, float y) {
            const float dx = x - kKnobC, dy = y - kKnobC;
            const float r = std::sqrt(dx * dx + dy * dy);
            Vec3 n = normalize({dx / kFaceR * 0.22f, dy / kFaceR * 0.22f, 1});
            Rgba c = lit(Rgba::hex(0x393A40), n, 0.55f, 0.55f, 0.10f, 12);
            const float a = (clock_angle(dx, dy) - light_angle) * kDeg;
            const float streak = std::pow(std::abs(std::cos(a)), 6.0f) * 0.06f * smoothstep(2, 12, r);
            const float rings = 0.012f * std::sin(r * 2 * kPi / 0.85f);
            c = {clamp01(c.r + streak + rings), clamp01(c.g + streak + rings), clamp01(c.b + streak + rings), 1};
            // The face's rim catches the light at the top and falls off at the bottom.
            const float rim = smoothstep(kFaceR - 1.2f, kFaceR, r);
            const float facing = -(dy / std::max(r, 1e-3f)) * 0.5f + 0.5f;
            return mix(c, mix(Rgba::hex(0x1C1D20), Rgba::hex(0x6A6B72), facing), rim * 0.7f);
        },
        4);
}

void draw_knob_cap(Surface& s) {
    // Only the pointer turns; the lit body stays still under it.
    s.stroke(line(kKnobC, kKnobC - 5.5f, kKnobC, kKnobC - 16.2f), kBlack.with_alpha(0.45f), 4.4f,
             canvas::LineCap::Round);
    s.stroke(line(kKnobC, kKnobC - 5.5f, kKnobC, kKnobC - 16.2f), Rgba::hex(0xF4F0E6), 2.3f,
             canvas::LineCap::Round);
}

// ---- button: 30 x 30, an LED window in a square cap ----
void draw_button(Surface& s, bool on) {
    s.soft_box(3, 4.2f, 24, 24, 5.5f, 2.2f, kBlack.with_alpha(0.65f));
    s.fill(round_rect(2.5f, 2.5f, 25, 25, 6), Rgba::hex(0x0B0B0C));
    const Rgba top = on ? Rgba::hex(0x4A4540) : Rgba::hex(0x505157);
    const Rgba bottom = on ? Rgba::hex(0x2A2725) : Rgba::hex(0x2C2D31);
    s.fill(round_rect(3.5f, 3.5f, 23, 23, 5), Rgba::hex(on ? 0x5E5750 : 0x66676E));
    s.fill(round_rect(3.5f, 4.3f, 23, 22.2f, 5), [&](float, float y) {
        return mix(top, bottom, smoothstep(4, 26, y));
    });
    if (on) {
        // The LED lights the cap around it.
        s.fill(round_rect(3.5f, 3.5f, 23, 23, 5), [&](float x, float y) {
            const float d = std::hypot(x - 15, y - 15);
            return kAccent.with_alpha(0.55f * (1 - smoothstep(2, 12.5f, d)));
        });
    }
    // LED window.
    s.fill(circle(15, 15, 5.0f), Rgba::hex(0x141210));
    if (on) {
        s.fill(circle(15, 15, 4.1f), [&](float x, float y) {
            const float d = std::hypot(x - 14.6f, y - 14.4f);
            return mix(Rgba::hex(0xFFF1D6), mix(Rgba::hex(0xFFA43C), Rgba::hex(0xE06F0C), smoothstep(1.8f, 4.2f, d)),
                       smoothstep(0.3f, 2.0f, d));
        });
    } else {
        s.fill(circle(15, 15, 4.1f), [&](float x, float y) {
            const float d = std::hypot(x - 15, y - 15);
            return mix(Rgba::hex(0x3E2A1A), Rgba::hex(0x24180F), smoothstep(0.5f, 4.1f, d));
        });
        s.fill(circle(13.9f, 13.7f, 1.2f), kWhite.with_alpha(0.18f));
    }
}

// ---- toggle: 46 x 46, a bat-handle lever switch ----
constexpr float kToggleC = 23;

Rgba chrome_across(float t) {
    // t: -1 .. 1 across a cylinder, light from the left.
    const float k = 0.35f + 0.75f * std::pow(std::max(0.0f, std::cos((t + 0.35f) * 1.3f)), 2.0f);
    return shade(Rgba::hex(0xC9CBD0), k);
}

void draw_lever(Surface& s, float direction /* -1 up, +1 down */) {
    const float len = 14.8f, ball = 5.0f;
    const float tip = kToggleC + direction * len;
    auto shaft = [&](float dx, float dy) {
        canvas::PathBuilder b;
        b.move_to(kToggleC - 3.6f + dx, kToggleC + dy);
        b.line_to(kToggleC - 2.5f + dx, tip + dy);
        b.line_to(kToggleC + 2.5f + dx, tip + dy);
        b.line_to(kToggleC + 3.6f + dx, kToggleC + dy);
        b.close();
        return *b.finish();
    };
    // Shadow falls down and right.
    s.fill(shaft(1.6f, 2.6f), kBlack.with_alpha(0.38f));
    s.soft_box(kToggleC - ball + 1.6f, tip - ball + 2.6f, 2 * ball, 2 * ball, ball, 1.6f, kBlack.with_alpha(0.45f));
    s.fill(shaft(0, 0), [&](float x, float) { return chrome_across((x - kToggleC) / 3.4f); }, 2);
    s.fill(circle(kToggleC, tip, ball), [&](float x, float y) {
        const float dx = (x - kToggleC) / ball, dy = (y - tip) / ball;
        const float dz = std::sqrt(std::max(0.0f, 1 - dx * dx - dy * dy));
        return lit(Rgba::hex(0xB8BBC2), {dx, dy, dz}, 0.25f, 0.85f, 0.9f, 30);
    }, 3);
}

void draw_toggle(Surface& s, int position /* 0 down, 1 middle, 2 up */) {
    // Washer, hex nut, bushing.
    s.soft_box(kToggleC - 13, kToggleC - 11.8f, 26, 26, 13, 2.4f, kBlack.with_alpha(0.6f));
    s.fill(circle(kToggleC, kToggleC, 13), [&](float x, float y) {
        const float dx = x - kToggleC, dy = y - kToggleC;
        const float r = std::hypot(dx, dy);
        Vec3 n = normalize({dx / 13 * 0.35f, dy / 13 * 0.35f, 1});
        Rgba c = lit(Rgba::hex(0x3A3B40), n, 0.5f, 0.6f, 0.15f, 10);
        return shade(c, 1 - 0.4f * smoothstep(11.6f, 13, r));
    }, 2);
    {
        canvas::PathBuilder b;
        for (int i = 0; i < 6; ++i) {
            const float a = (30 + 60 * float(i)) * kDeg;
            const float x = kToggleC + std::sin(a) * 10.2f, y = kToggleC - std::cos(a) * 10.2f;
            if (i == 0) b.move_to(x, y);
            else b.line_to(x, y);
        }
        b.close();
        const canvas::Path hex = *b.finish();
        s.fill(hex, [&](float x, float y) {
            const float dx = x - kToggleC, dy = y - kToggleC;
            // Flat facets: the facet's outward direction picks its brightness.
            const float a = clock_angle(dx, dy);
            const float facet = std::floor((a + 360.0f) / 60.0f) * 60.0f + 30.0f;
            const float fx = std::sin(facet * kDeg), fy = -std::cos(facet * kDeg);
            const float r = std::hypot(dx, dy);
            const float edge = smoothstep(6.5f, 9.6f, r);
            Vec3 n = normalize({fx * 0.7f * edge, fy * 0.7f * edge, 1});
            return lit(Rgba::hex(0x8C8F96), n, 0.35f, 0.7f, 0.5f, 16);
        }, 3);
        s.stroke(hex, kBlack.with_alpha(0.55f), 0.7f, canvas::LineCap::Butt, canvas::LineJoin::Round);
    }
    s.fill(circle(kToggleC, kToggleC, 6.4f), [&](float x, float y) {
        const float dx = (x - kToggleC) / 6.4f, dy = (y - kToggleC) / 6.4f;
        const float dz = std::sqrt(std::max(0.05f, 1 - dx * dx - dy * dy));
        return lit(Rgba::hex(0x9A9DA4), normalize({dx, dy, dz * 1.6f}), 0.3f, 0.8f, 0.6f, 24);
    }, 3);
    s.fill(circle(kToggleC, kToggleC, 3.6f), Rgba::hex(0x0E0E10));

    if (position == 1) {
        // Pointing at the viewer: the ball end-on, over its own shadow.
        s.soft_box(kToggleC - 5.6f + 1.2f, kToggleC - 5.6f + 2.2f, 11.2f, 11.2f, 5.6f, 1.8f, kBlack.with_alpha(0.5f));
        s.fill(circle(kToggleC, kToggleC, 5.6f), [&](float x, float y) {
            const float dx = (x - kToggleC) / 5.6f, dy = (y - kToggleC) / 5.6f;
            const float dz = std::sqrt(std::max(0.0f, 1 - dx * dx - dy * dy));
            return lit(Rgba::hex(0xB8BBC2), {dx, dy, dz}, 0.25f, 0.85f, 0.9f, 30);
        }, 3);
    } else {
        draw_lever(s, position == 2 ? -1.0f : 1.0f);
    }
}

// ---- faceplate ----

const ControlDef& control(const Layout& layout, std::string_view name) {
    for (const ControlDef& c : layout.controls) {
        if (c.name == name) return c;
    }
    fault(fmt::format("art: the layout has no control \"{}\"", name));
}

float cx(const ControlDef& c) { return c.rect.x + c.rect.w / 2; }
float cy(const ControlDef& c) { return c.rect.y + c.rect.h / 2; }

const TextSpec kControlLabel{10.5f, 1.3f, Align::Centre, kLabel};
const TextSpec kPositionLabel{8.5f, 1.0f, Align::Centre, kDimLabel};

void panel(Surface& s, float x, float y, float w, float h) {
    s.soft_box(x, y + 3, w, h, 11, 7, kBlack.with_alpha(0.55f));
    s.fill(round_rect(x - 1, y - 1, w + 2, h + 2, 11), kPanelEdge);
    s.fill(round_rect(x, y, w, h, 10), kPanelLight);
    s.fill(round_rect(x, y + 1, w, h - 1, 10), [&](float, float py) {
        return mix(kPanelTop, kPanelBottom, smoothstep(y, y + h, py));
    });
}

// A groove across a panel: a dark line over a faint light one.
void groove(Surface& s, float x0, float x1, float y) {
    s.fill(rect(x0, y, x1 - x0, 1), kBlack.with_alpha(0.5f));
    s.fill(rect(x0, y + 1, x1 - x0, 1), kWhite.with_alpha(0.05f));
}
void vgroove(Surface& s, float x, float y0, float y1) {
    s.fill(rect(x, y0, 1, y1 - y0), kBlack.with_alpha(0.5f));
    s.fill(rect(x + 1, y0, 1, y1 - y0), kWhite.with_alpha(0.05f));
}

void knob_scale(Surface& s, const ControlDef& c, bool centre_mark) {
    const float x = cx(c), y = cy(c);
    for (int i = 0; i <= 10; ++i) {
        const float a = (-135.0f + 27.0f * float(i)) * kDeg;
        const bool major = i == 0 || i == 10 || (centre_mark && i == 5);
        const float r0 = major ? 27.2f : 28.4f, r1 = 31.2f;
        s.stroke(line(x + std::sin(a) * r0, y - std::cos(a) * r0, x + std::sin(a) * r1, y - std::cos(a) * r1),
                 major ? kTickEnd : kTick, major ? 1.3f : 1.0f, canvas::LineCap::Round);
    }
}

void label_above(Surface& s, const ControlDef& c, std::string_view text, float baseline) {
    s.text(text, cx(c), baseline, kControlLabel);
}

// A lever switch's position names: top, bottom and, for three positions, the middle.
void switch_positions(Surface& s, const ControlDef& c, std::string_view up, std::string_view down,
                      std::string_view middle = {}) {
    s.text(up, cx(c), c.rect.y - 1.5f, kPositionLabel);
    s.text(down, cx(c), c.rect.y + c.rect.h + 8.5f, kPositionLabel);
    if (!middle.empty()) {
        TextSpec left = kPositionLabel;
        left.align = Align::Left;
        s.text(middle, c.rect.x + c.rect.w + 1.5f, cy(c) + 3.1f, left);
    }
}

void screw(Surface& s, float x, float y) {
    s.soft_box(x - 6, y - 5, 12, 12, 6, 1.6f, kBlack.with_alpha(0.6f));
    s.fill(circle(x, y, 6), [&](float px, float py) {
        const float dx = (px - x) / 6, dy = (py - y) / 6;
        const float dz = std::sqrt(std::max(0.0f, 1 - dx * dx - dy * dy));
        return lit(Rgba::hex(0x6E7076), normalize({dx * 0.6f, dy * 0.6f, dz + 0.4f}), 0.35f, 0.75f, 0.35f, 14);
    }, 3);
    // A hex socket, dark inside with a lit lower rim.
    canvas::PathBuilder b;
    for (int i = 0; i < 6; ++i) {
        const float a = (15 + 60 * float(i)) * kDeg;
        if (i == 0) b.move_to(x + std::sin(a) * 2.6f, y - std::cos(a) * 2.6f);
        else b.line_to(x + std::sin(a) * 2.6f, y - std::cos(a) * 2.6f);
    }
    b.close();
    const canvas::Path socket = *b.finish();
    s.fill(socket, Rgba::hex(0x121315));
    s.stroke(socket, kWhite.with_alpha(0.12f), 0.5f, canvas::LineCap::Butt, canvas::LineJoin::Round);
}

// The mark beside the product name: a sine and its crushed staircase.
void logo_mark(Surface& s, float x, float y, float size) {
    s.fill(round_rect(x, y, size, size, 7), Rgba::hex(0x101113));
    s.fill(round_rect(x + 1, y + 1, size - 2, size - 2, 6), Rgba::hex(0x1B1C1F));
    const float m = 7, w = size - 2 * m, h = size - 2 * m;
    canvas::PathBuilder sine;
    for (int i = 0; i <= 48; ++i) {
        const float t = float(i) / 48.0f;
        const float px = x + m + w * t, py = y + m + h * 0.5f - std::sin(t * 2 * kPi) * h * 0.5f;
        if (i == 0) sine.move_to(px, py);
        else sine.line_to(px, py);
    }
    s.stroke(*sine.finish(), kLabel.with_alpha(0.45f), 1.2f, canvas::LineCap::Round, canvas::LineJoin::Round);
    const int steps = 12;
    canvas::PathBuilder b;
    for (int i = 0; i < steps; ++i) {
        const float t = (float(i) + 0.5f) / float(steps);
        const float v = std::round(std::sin(t * 2 * kPi) * 3.0f) / 3.0f;
        const float px0 = x + m + w * float(i) / float(steps), px1 = x + m + w * float(i + 1) / float(steps);
        const float py = y + m + h * 0.5f - v * h * 0.5f;
        if (i == 0) b.move_to(px0, py);
        else b.line_to(px0, py);
        b.line_to(px1, py);
    }
    s.stroke(*b.finish(), kAccent, 2.0f, canvas::LineCap::Round, canvas::LineJoin::Round);
}

void draw_faceplate(Surface& s) {
    const Layout& layout = morvex::editor_layout();
    const float W = layout.width, H = layout.height;

    s.fill(rect(0, 0, W, H), [&](float, float y) { return mix(kPlateTop, kPlateBottom, y / H); });
    for (float x : {22.0f, W - 22}) {
        for (float y : {22.0f, H - 24}) screw(s, x, y);
    }

    constexpr const char* kBands[3] = {"low", "mid", "high"};
    constexpr const char* kBandNames[3] = {"LOW", "MID", "HIGH"};
    for (int b = 0; b < 3; ++b) {
        auto c = [&](const char* name) -> const ControlDef& {
            return control(layout, fmt::format("{}_{}", kBands[b], name));
        };
        const float px = 44 + 300 * float(b), pw = 284;
        panel(s, px, 8, pw, 552);

        // Header: ON, the band's name, SOLO.
        const ControlDef& on = c("on");
        const ControlDef& solo = c("solo");
        groove(s, px + 1, px + pw - 1, 62);
        s.text(kBandNames[b], px + pw / 2, 42, {19, 4, Align::Centre, kLabel});
        s.fill(rect(px + pw / 2 - 14, 50, 28, 2), kAccent.with_alpha(0.9f));
        s.text("ON", on.rect.x + on.rect.w + 7, cy(on) + 3.6f, {9.5f, 1.2f, Align::Left, kDimLabel});
        s.text("SOLO", solo.rect.x - 7, cy(solo) + 3.6f, {9.5f, 1.2f, Align::Right, kDimLabel});

        // The display's bezel; the display paints its own rect.
        const ControlDef& d = c("display");
        const float dx = d.rect.x, dy = d.rect.y, dw = d.rect.w, dh = d.rect.h;
        s.fill(round_rect(dx - 8, dy - 8, dw + 16, dh + 17, 8), kWhite.with_alpha(0.06f));
        s.fill(round_rect(dx - 8, dy - 8, dw + 16, dh + 16, 8), Rgba::hex(0x0A0A0B));
        s.fill(round_rect(dx - 4, dy - 4, dw + 8, dh + 8, 4), [&](float, float y) {
            return mix(Rgba::hex(0x060607), Rgba::hex(0x1A1B1D), smoothstep(dy - 4, dy + dh + 4, y));
        });
        s.fill(rect(dx, dy, dw, dh), Rgba::hex(0x1B1E16));

        groove(s, px + 16, px + pw - 16, 186);
        groove(s, px + 16, px + pw - 16, 314);
        groove(s, px + 16, px + pw - 16, 444);

        // Row 1: drive.
        const float row1 = c("gain").rect.y - 9;
        for (const char* k : {"gain", "decay"}) knob_scale(s, c(k), false);
        label_above(s, c("gain"), "GAIN", row1);
        label_above(s, c("auto_gain"), "AUTO", row1);
        label_above(s, c("detect"), "DETECT", row1);
        label_above(s, c("decay"), "DECAY", row1);
        switch_positions(s, c("detect"), "RANGE", "PEAK");

        // Row 2: the crusher.
        const float row2 = c("gamma").rect.y - 9;
        knob_scale(s, c("gamma"), true);
        knob_scale(s, c("bit_depth"), false);
        knob_scale(s, c("smoothing"), false);
        label_above(s, c("gamma"), "GAMMA", row2);
        label_above(s, c("bit_depth"), "BITS", row2);
        label_above(s, c("smoothing"), "SMOOTH", row2);

        // Row 3: mode and output.
        const float row3 = c("level").rect.y - 9;
        knob_scale(s, c("level"), false);
        knob_scale(s, c("mix"), false);
        label_above(s, c("crush_mode"), "MODE", row3);
        label_above(s, c("level"), "LEVEL", row3);
        label_above(s, c("mix"), "MIX", row3);
        switch_positions(s, c("crush_mode"), "SYM", "ASYM");
    }

    // The global strip: the product, the crossover, the stereo mode and the mix.
    panel(s, 44, 572, 884, 120);
    vgroove(s, 336, 586, 678);
    vgroove(s, 636, 586, 678);

    logo_mark(s, 64, 608, 40);
    s.text("Morvex", 118, 640, {30, 0.5f, Align::Left, kLabel});
    s.text("Kestro Labs", 120, 664, {10.5f, 1.6f, Align::Left, kDimLabel});

    const ControlDef& low_x = control(layout, "low_xover");
    const ControlDef& high_x = control(layout, "high_xover");
    const ControlDef& stereo = control(layout, "stereo");
    const ControlDef& mix = control(layout, "mix");
    const float row = low_x.rect.y - 9;
    knob_scale(s, low_x, false);
    knob_scale(s, high_x, false);
    knob_scale(s, mix, false);
    label_above(s, low_x, "LOW X", row);
    label_above(s, high_x, "HIGH X", row);
    label_above(s, stereo, "STEREO", row);
    label_above(s, mix, "MIX", row);
    switch_positions(s, stereo, "LINK", "MONO", "SEP");
}

}  // namespace

float body_turn(uint32_t frame) { return float(frame - 1) * kGripPeriod / 6.0f; }

std::span<const ImageInfo> images() {
    static constexpr ImageInfo kImages[kImageCount] = {
        {Image::Faceplate, "faceplate", morvex::kFaceplateWidth, morvex::kFaceplateHeight},
        {Image::KnobCap, "knob-cap", 64, 64},
        {Image::KnobBody1, "knob-body1", 64, 64},
        {Image::KnobBody2, "knob-body2", 64, 64},
        {Image::KnobBody3, "knob-body3", 64, 64},
        {Image::KnobBody4, "knob-body4", 64, 64},
        {Image::KnobBody5, "knob-body5", 64, 64},
        {Image::KnobBody6, "knob-body6", 64, 64},
        {Image::ButtonOff, "button-off", 30, 30},
        {Image::ButtonOn, "button-on", 30, 30},
        {Image::ToggleDown, "toggle-down", 46, 46},
        {Image::ToggleMiddle, "toggle-middle", 46, 46},
        {Image::ToggleUp, "toggle-up", 46, 46},
    };
    return kImages;
}

std::string file_name(const ImageInfo& info, float scale) {
    return fmt::format("{}-{}x.png", info.stem, scale);
}

canvas::Pixmap draw(Image image, float scale) {
    const ImageInfo& info = images()[size_t(image)];
    Surface s(info.width, info.height, scale);
    switch (image) {
    case Image::Faceplate: draw_faceplate(s); break;
    case Image::KnobCap: draw_knob_cap(s); break;
    case Image::KnobBody1:
    case Image::KnobBody2:
    case Image::KnobBody3:
    case Image::KnobBody4:
    case Image::KnobBody5:
    case Image::KnobBody6:
        draw_knob_body(s, body_turn(uint32_t(image) - uint32_t(Image::KnobBody1) + 1));
        break;
    case Image::ButtonOff: draw_button(s, false); break;
    case Image::ButtonOn: draw_button(s, true); break;
    case Image::ToggleDown: draw_toggle(s, 0); break;
    case Image::ToggleMiddle: draw_toggle(s, 1); break;
    case Image::ToggleUp: draw_toggle(s, 2); break;
    }
    return std::move(s).take();
}

Result<std::vector<std::string>> write_all(const std::string& dir) {
    std::vector<std::string> written;
    for (const ImageInfo& info : images()) {
        for (float scale : kScales) {
            const std::string path = dir + "/" + file_name(info, scale);
            if (auto st = canvas::write_png(path, draw(info.image, scale).as_ref()); !st) return Error{st.error()};
            written.push_back(path);
        }
    }
    return written;
}

}  // namespace art
