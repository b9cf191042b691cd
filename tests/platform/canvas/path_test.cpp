#include "platform/canvas/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/canvas/geometry.h"
#include "platform/canvas/pixmap.h"

namespace canvas {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Rect, RefusesEmptyAndNonFiniteRectangles) {
    struct Case {
        const char* name;
        float x, y, w, h;
    };
    const Case refused[] = {
        {"zero width", 0, 0, 0, 5},        {"zero height", 0, 0, 5, 0},     {"negative width", 0, 0, -1, 5},
        {"NaN width", 0, 0, kNaN, 5},      {"NaN x", kNaN, 0, 5, 5},        {"infinite height", 0, 0, 5, kInf},
        {"width lost in x", 1e9f, 0, 1, 5}, {"overflowing edge", 3e38f, 0, 3e38f, 5},
    };
    for (const Case& c : refused) EXPECT_FALSE(Rect::from_xywh(c.x, c.y, c.w, c.h)) << c.name;

    const auto r = Rect::from_xywh(1.5f, -2, 3, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->right(), 4.5f);
    EXPECT_EQ(r->bottom(), 2.0f);
}

TEST(IntRect, RefusesEmptyAndOverflowingRectanglesAndIntersects) {
    EXPECT_FALSE(IntRect::from_xywh(0, 0, 0, 4));
    EXPECT_FALSE(IntRect::from_xywh(INT32_MAX - 2, 0, 4, 4));
    const auto a = *IntRect::from_xywh(0, 0, 10, 10), b = *IntRect::from_xywh(5, -3, 10, 6);
    EXPECT_EQ(a.intersect(b), IntRect::from_ltrb(5, 0, 10, 3));
    EXPECT_FALSE(a.intersect(*IntRect::from_xywh(10, 0, 3, 3)));
}

TEST(PathBuilder, AnswersNoPathForEmptyOrInvalidShapes) {
    PathBuilder none;
    EXPECT_FALSE(none.finish());

    PathBuilder moves;
    moves.move_to(1, 1);
    moves.move_to(2, 2);
    EXPECT_FALSE(moves.finish());

    PathBuilder closed_move;
    closed_move.move_to(1, 1);
    closed_move.close();
    EXPECT_FALSE(closed_move.finish());

    PathBuilder nan;
    nan.move_to(0, 0);
    nan.line_to(kNaN, 1);
    EXPECT_FALSE(nan.finish());

    PathBuilder inf;
    inf.move_to(0, 0);
    inf.cubic_to(1, 1, kInf, 2, 3, 3);
    EXPECT_FALSE(inf.finish());

    EXPECT_FALSE(PathBuilder::from_circle(5, 5, 0));
    EXPECT_FALSE(PathBuilder::from_circle(5, 5, -1));
    EXPECT_FALSE(PathBuilder::from_circle(5, 5, kNaN));
    EXPECT_FALSE(PathBuilder::from_circle(kInf, 5, 2));
}

TEST(PathBuilder, KeepsZeroAreaPathsForStroking) {
    PathBuilder b;
    b.move_to(0, 5);
    b.line_to(10, 5);
    const auto p = b.finish();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bounds().top, 5.0f);
    EXPECT_EQ(p->bounds().bottom, 5.0f);
    EXPECT_EQ(p->bounds().right, 10.0f);
}

TEST(PathBuilder, RepeatedMovesCollapseAndSegmentsAfterCloseRestartAtTheContour) {
    PathBuilder b;
    b.move_to(9, 9);
    b.move_to(1, 2);  // replaces the first move
    b.line_to(5, 2);
    b.line_to(5, 6);
    b.close();
    b.line_to(0, 6);  // starts again at (1, 2)
    b.move_to(7, 7);  // trailing move: dropped
    const auto p = b.finish();
    ASSERT_TRUE(p);
    const std::vector<PathVerb> want = {PathVerb::Move, PathVerb::Line, PathVerb::Line, PathVerb::Close,
                                        PathVerb::Move, PathVerb::Line};
    EXPECT_EQ(std::vector<PathVerb>(p->verbs().begin(), p->verbs().end()), want);
    EXPECT_EQ(p->points()[0].x, 1.0f);
    EXPECT_EQ(p->points()[3].x, 1.0f);
    EXPECT_EQ(p->points()[3].y, 2.0f);
    EXPECT_TRUE(b.empty());
}

TEST(PathBuilder, CircleBoundsAreTheCircleBox) {
    const auto c = PathBuilder::from_circle(10, 20, 5);
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->bounds().left, 5);
    EXPECT_FLOAT_EQ(c->bounds().top, 15);
    EXPECT_FLOAT_EQ(c->bounds().right, 15);
    EXPECT_FLOAT_EQ(c->bounds().bottom, 25);
}

TEST(Path, TransformMapsPointsAndRefusesNonFiniteResults) {
    const Path r = PathBuilder::from_rect(*Rect::from_xywh(1, 1, 2, 2));
    const auto moved = r.transform(Transform::from_row(2, 0, 0, 3, 10, 20));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->bounds().left, 12.0f);
    EXPECT_EQ(moved->bounds().bottom, 29.0f);
    EXPECT_FALSE(r.transform(Transform::from_scale(3e38f, 1)).has_value());
}

TEST(Transform, RotationTurnsClockwiseOnScreenAndInvertsBack) {
    float x, y;
    Transform::from_rotate(90).map(1, 0, x, y);
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 1, 1e-6);  // y points down: +x turns towards +y

    Transform::from_rotate_at(180, 10, 10).map(12, 10, x, y);
    EXPECT_NEAR(x, 8, 1e-5);
    EXPECT_NEAR(y, 10, 1e-5);

    const Transform t = Transform::from_row(2, 0.5f, -1, 3, 7, -4);
    const auto inv = t.invert();
    ASSERT_TRUE(inv);
    const Transform id = t.concat(*inv);
    EXPECT_NEAR(id.sx, 1, 1e-6);
    EXPECT_NEAR(id.kx, 0, 1e-6);
    EXPECT_NEAR(id.tx, 0, 1e-5);
    EXPECT_NEAR(id.ty, 0, 1e-5);
    EXPECT_FALSE(Transform::from_scale(0, 1).invert());
    EXPECT_FALSE(Transform::from_translate(kNaN, 0).invert());
}

}  // namespace
}  // namespace canvas
