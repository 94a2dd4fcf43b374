// Lines, rectangles, circles, rounded rectangles, triangles and bitmaps,
// checked against the exact calls they make on the driver.
#include <gtest/gtest.h>

#include <cmath>

#include "drawing_recorder.h"
#include "gfx/tft_gfx.h"

namespace {

using Calls = std::vector<DrawCall>;

class Shapes : public ::testing::Test {
 protected:
  void SetUp() override { clear_drawn(); }
};

Calls pixels(std::initializer_list<Point> points) {
  Calls calls;
  for (auto [x, y] : points) calls.push_back(P(short(x), short(y)));
  return calls;
}

// --- Lines ------------------------------------------------------------------

struct LineCase {
  short x0, y0, x1, y1;
  Calls expected;
};

TEST_F(Shapes, LinePixelOrderInEveryOctantAndInBothDirections) {
  const LineCase cases[] = {
      {0, 0, 5, 2, pixels({{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}})},
      {0, 0, 4, 1, pixels({{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}})},
      {0, 0, 2, 5, pixels({{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}})},
      {0, 0, -2, 5, pixels({{0, 0}, {0, 1}, {-1, 2}, {-1, 3}, {-2, 4}, {-2, 5}})},
      {0, 0, -5, 2, pixels({{-5, 2}, {-4, 2}, {-3, 1}, {-2, 1}, {-1, 0}, {0, 0}})},
      {0, 0, -5, -2, pixels({{-5, -2}, {-4, -2}, {-3, -1}, {-2, -1}, {-1, 0}, {0, 0}})},
      {0, 0, -2, -5, pixels({{-2, -5}, {-2, -4}, {-1, -3}, {-1, -2}, {0, -1}, {0, 0}})},
      {0, 0, 2, -5, pixels({{2, -5}, {2, -4}, {1, -3}, {1, -2}, {0, -1}, {0, 0}})},
      {0, 0, 5, -2, pixels({{0, 0}, {1, 0}, {2, -1}, {3, -1}, {4, -2}, {5, -2}})},
      {0, 5, 4, 0, pixels({{4, 0}, {3, 1}, {2, 2}, {2, 3}, {1, 4}, {0, 5}})},
      {0, 0, 3, 3, pixels({{0, 0}, {1, 1}, {2, 2}, {3, 3}})},
      {3, 7, 0, 7, pixels({{0, 7}, {1, 7}, {2, 7}, {3, 7}})},
      {4, 4, 4, 4, pixels({{4, 4}})},
  };
  for (const LineCase& c : cases) {
    for (bool reversed : {false, true}) {
      clear_drawn();
      if (reversed) {
        tft_drawLine(c.x1, c.y1, c.x0, c.y0, 1);
      } else {
        tft_drawLine(c.x0, c.y0, c.x1, c.y1, 1);
      }
      EXPECT_EQ(drawn(), c.expected) << "line (" << c.x0 << "," << c.y0 << ")-(" << c.x1 << ","
                                     << c.y1 << ")" << (reversed ? " reversed" : "");
    }
  }
}

TEST_F(Shapes, LinesEndingAtTheEdgeOfTheSixteenBitRangeEnd) {
  tft_drawLine(32760, 3, 32767, 3, 1);
  ASSERT_EQ(drawn().size(), 8u);
  EXPECT_EQ(drawn().back(), P(32767, 3));

  clear_drawn();
  tft_drawLine(9, 32767, 9, 32765, 1);  // steep: the walk runs along y
  EXPECT_EQ(drawn(), pixels({{9, 32765}, {9, 32766}, {9, 32767}}));

  clear_drawn();
  tft_drawLine(-32768, 0, 32767, 0, 1);  // the full range: one pixel per column
  ASSERT_EQ(drawn().size(), 65536u);
  EXPECT_EQ(drawn().front(), P(-32768, 0));
  EXPECT_EQ(drawn().back(), P(32767, 0));
}

TEST_F(Shapes, RectangleIsFourRunsTopBottomLeftRight) {
  tft_drawRect(5, 6, 4, 3, 7);
  EXPECT_EQ(drawn(), (Calls{H(5, 6, 4, 7), H(5, 8, 4, 7), V(5, 6, 3, 7), V(8, 6, 3, 7)}));

  clear_drawn();
  tft_drawRect(5, 6, 1, 1, 7);
  EXPECT_EQ(drawn(), (Calls{H(5, 6, 1, 7), H(5, 6, 1, 7), V(5, 6, 1, 7), V(5, 6, 1, 7)}));
}

// --- Circles ----------------------------------------------------------------

// The circle as geometry: in the first octant, for each column x the row
// nearest the true circle, round(sqrt(r^2 - x^2)), mirrored eight ways.
std::set<Point> circle_by_geometry(int cx, int cy, int r) {
  std::set<Point> points;
  for (int x = 0;; x++) {
    const int y = int(std::floor(std::sqrt(double(r * r - x * x)) + 0.5));
    if (x > y) break;
    for (auto [a, b] : {Point{x, y}, Point{y, x}}) {
      for (int sa : {-1, 1}) {
        for (int sb : {-1, 1}) points.insert({cx + sa * a, cy + sb * b});
      }
    }
  }
  return points;
}

TEST_F(Shapes, CircleOutlineLightsThePointsNearestTheCircle) {
  const struct { short r; size_t calls; size_t points; } cases[] = {
      {0, 4, 1}, {1, 12, 4}, {2, 20, 12}, {5, 36, 28}, {13, 0, 0}, {50, 0, 0}};
  for (const auto& c : cases) {
    clear_drawn();
    tft_drawCircle(100, 60, c.r, 3);
    const std::set<Point> lit = covered_pixels(drawn());
    EXPECT_EQ(lit, circle_by_geometry(100, 60, c.r)) << "r " << c.r;
    if (c.calls) {
      EXPECT_EQ(drawn().size(), c.calls) << "r " << c.r;
      EXPECT_EQ(lit.size(), c.points) << "r " << c.r;
    }
    for (const DrawCall& call : drawn()) ASSERT_EQ(call.kind, DrawCall::Pixel);
  }
}

TEST_F(Shapes, CircleStartsWithItsFourAxisPoints) {
  tft_drawCircle(10, 20, 2, 1);
  const Calls first4(drawn().begin(), drawn().begin() + 4);
  EXPECT_EQ(first4, pixels({{10, 22}, {10, 18}, {12, 20}, {8, 20}}));
}

TEST_F(Shapes, NegativeRadiusDrawsOnlyTheAxisPointsOrTheNegativeCentreRun) {
  tft_drawCircle(10, 10, -3, 1);
  EXPECT_EQ(drawn(), pixels({{10, 7}, {10, 13}, {7, 10}, {13, 10}}));

  clear_drawn();
  tft_fillCircle(10, 10, -3, 1);
  EXPECT_EQ(drawn(), (Calls{V(10, 13, -5)}));
}

TEST_F(Shapes, DiscOfRadiusThreeCoversThirtySevenPixelsInVerticalRuns) {
  tft_fillCircle(50, 40, 3, 9);
  std::set<Point> expected;
  const int half_height[7] = {1, 2, 3, 3, 3, 2, 1};  // columns -3..3
  for (int dx = -3; dx <= 3; dx++) {
    for (int dy = -half_height[dx + 3]; dy <= half_height[dx + 3]; dy++) expected.insert({50 + dx, 40 + dy});
  }
  ASSERT_EQ(expected.size(), 37u);
  EXPECT_EQ(covered_pixels(drawn()), expected);
  EXPECT_EQ(drawn().front(), V(50, 37, 7, 9));
  int runs_at_plus_2 = 0;
  for (const DrawCall& call : drawn()) {
    EXPECT_EQ(call.kind, DrawCall::VLine);
    if (call == V(52, 38, 5, 9)) runs_at_plus_2++;
  }
  EXPECT_EQ(runs_at_plus_2, 2);
}

TEST_F(Shapes, CornerNamesOutsideTheirBitsDrawNothing) {
  tft_drawCircleHelper(20, 20, 6, 0, 1);
  tft_drawCircleHelper(20, 20, 6, 0xF0, 1);
  tft_fillCircleHelper(20, 20, 6, 0, 4, 1);
  tft_fillCircleHelper(20, 20, 6, 0xFC, 4, 1);
  EXPECT_TRUE(drawn().empty());
}

TEST_F(Shapes, HelpersVisitTheirCornersInAFixedOrder) {
  // Radius 1: one step, x = 1 and y = 0.
  tft_drawCircleHelper(0, 0, 1, 0xF, 1);
  EXPECT_EQ(drawn(), pixels({{1, 0}, {0, 1},      // lower right
                             {1, 0}, {0, -1},     // upper right
                             {0, 1}, {-1, 0},     // lower left
                             {0, -1}, {-1, 0}}));  // upper left

  clear_drawn();
  tft_fillCircle(0, 0, 1, 1);
  EXPECT_EQ(drawn(), (Calls{V(0, -1, 3), V(1, 0, 1), V(0, -1, 3), V(-1, 0, 1), V(0, -1, 3)}));
}

TEST_F(Shapes, QuarterArcsTogetherAreTheOutlineWithoutItsAxisPoints) {
  tft_drawCircleHelper(30, 30, 7, 0xF, 1);
  std::set<Point> expected = circle_by_geometry(30, 30, 7);
  for (Point axis : {Point{30, 23}, Point{30, 37}, Point{23, 30}, Point{37, 30}}) expected.erase(axis);
  EXPECT_EQ(covered_pixels(drawn()), expected);
}

TEST_F(Shapes, HugeRadiiEnd) {
  tft_drawCircle(0, 0, 32767, 1);
  EXPECT_FALSE(drawn().empty());
  clear_drawn();
  tft_fillCircle(0, 0, 32767, 1);
  EXPECT_FALSE(drawn().empty());
}

// --- Rounded rectangles -----------------------------------------------------

TEST_F(Shapes, RoundedOutlineIsFourEdgesThenFourArcs) {
  tft_drawRoundRect(10, 10, 20, 10, 3, 5);
  const Calls expected = {
      H(13, 10, 14, 5), H(13, 19, 14, 5), V(10, 13, 4, 5), V(29, 13, 4, 5),
      P(10, 12, 5), P(12, 10, 5), P(11, 11, 5), P(11, 11, 5),
      P(27, 10, 5), P(29, 12, 5), P(28, 11, 5), P(28, 11, 5),
      P(27, 19, 5), P(29, 17, 5), P(28, 18, 5), P(28, 18, 5),
      P(10, 17, 5), P(12, 19, 5), P(11, 18, 5), P(11, 18, 5)};
  EXPECT_EQ(drawn(), expected);
}

TEST_F(Shapes, StatusStripIsOneFillAndFourRunsLeavingTheCornersOut) {
  tft_fillRoundRect(0, 100, 230, 15, 1, 0);
  EXPECT_EQ(drawn(), (Calls{F(1, 100, 228, 15, 0), V(229, 101, 13, 0), V(228, 100, 15, 0),
                            V(0, 101, 13, 0), V(1, 100, 15, 0)}));
  std::set<Point> expected;
  for (int x = 0; x <= 229; x++) {
    for (int y = 100; y <= 114; y++) expected.insert({x, y});
  }
  for (Point corner : {Point{0, 100}, Point{229, 100}, Point{0, 114}, Point{229, 114}}) expected.erase(corner);
  EXPECT_EQ(covered_pixels(drawn()), expected);
}

TEST_F(Shapes, ZeroRadiusRoundedRectanglesAreSquareOnes) {
  tft_drawRoundRect(5, 6, 4, 3, 0, 2);
  EXPECT_EQ(drawn(), (Calls{H(5, 6, 4, 2), H(5, 8, 4, 2), V(5, 6, 3, 2), V(8, 6, 3, 2)}));

  clear_drawn();
  tft_fillRoundRect(5, 6, 4, 3, 0, 2);
  EXPECT_EQ(drawn(), (Calls{F(5, 6, 4, 3, 2)}));
}

TEST_F(Shapes, FilledRoundedRectangleWithRadiusCoversTheBoxButTheCornerArcs) {
  // A 12 x 9 box with radius 3: every row is covered, and each corner leaves
  // out the pixels outside a disc of radius 3 centred 3 pixels in.
  tft_fillRoundRect(0, 0, 12, 9, 3, 1);
  const std::set<Point> lit = covered_pixels(drawn());
  for (int y = 0; y < 9; y++) {
    int first = 12, last = -1;
    for (int x = 0; x < 12; x++) {
      if (lit.count({x, y})) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
    const int inset[9] = {2, 1, 0, 0, 0, 0, 0, 1, 2};
    EXPECT_EQ(first, inset[y]) << "row " << y;
    EXPECT_EQ(last, 11 - inset[y]) << "row " << y;
  }
  for (const Point& p : lit) {
    EXPECT_TRUE(p.first >= 0 && p.first < 12 && p.second >= 0 && p.second < 9);
  }
}

// --- Triangles --------------------------------------------------------------

struct TriangleCase {
  short x0, y0, x1, y1, x2, y2;
  Calls expected;
};

TEST_F(Shapes, FilledTriangleRuns) {
  const TriangleCase cases[] = {
      {1, 3, 7, 3, 4, 3, {H(1, 3, 7)}},
      {2, 2, 2, 2, 2, 2, {H(2, 2, 1)}},
      {0, 0, 4, 0, 0, 4, {H(0, 0, 5), H(0, 1, 4), H(0, 2, 3), H(0, 3, 2), H(0, 4, 1)}},
      {0, 4, 4, 0, 0, 0, {H(0, 0, 5), H(0, 1, 4), H(0, 2, 3), H(0, 3, 2), H(0, 4, 1)}},
      {0, 0, -3, 2, 3, 2, {H(0, 0, 1), H(-1, 1, 3), H(-3, 2, 7)}},
      {5, 0, 0, 4, 8, 6,
       {H(5, 0, 1), H(4, 1, 2), H(3, 2, 4), H(2, 3, 5), H(0, 4, 8), H(4, 5, 4), H(8, 6, 1)}},
  };
  for (const TriangleCase& c : cases) {
    clear_drawn();
    tft_fillTriangle(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, 1);
    EXPECT_EQ(drawn(), c.expected) << "triangle (" << c.x0 << "," << c.y0 << ") (" << c.x1 << ","
                                   << c.y1 << ") (" << c.x2 << "," << c.y2 << ")";
  }
}

TEST_F(Shapes, TriangleOutlineIsThreeLinesInTheOrderGiven) {
  tft_drawTriangle(0, 0, -3, 2, 3, 2, 1);
  EXPECT_EQ(drawn(), pixels({{-3, 2}, {-2, 1}, {-1, 1}, {0, 0},
                             {-3, 2}, {-2, 2}, {-1, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 2},
                             {0, 0}, {1, 1}, {2, 1}, {3, 2}}));
}

TEST_F(Shapes, LargeTrianglesKeepEveryRunBetweenTheirEdges) {
  // Legs of 200: the edge sums reach 40000, past the 16-bit range.
  tft_fillTriangle(0, 0, 200, 0, 0, 200, 1);
  ASSERT_EQ(drawn().size(), 201u);
  for (int y = 0; y <= 200; y++) EXPECT_EQ(drawn()[y], H(0, short(y), short(201 - y))) << "row " << y;

  clear_drawn();
  tft_fillTriangle(300, 0, 0, 250, 300, 250, 1);  // slanted edge on the left
  ASSERT_EQ(drawn().size(), 251u);
  for (int y = 0; y <= 250; y++) {
    const DrawCall& run = drawn()[y];
    const int left_edge = 300 - 300 * y / 250;  // the crossing, rounded toward the start vertex
    EXPECT_EQ(run.x, left_edge) << "row " << y;
    EXPECT_EQ(run.x + run.w - 1, 300) << "row " << y;
  }
}

TEST_F(Shapes, TrianglesAtTheEndsOfTheSixteenBitRangeEnd) {
  tft_fillTriangle(0, 32760, 5, 32767, 0, 32767, 1);  // last row 32767
  EXPECT_EQ(drawn().size(), 8u);
  EXPECT_EQ(drawn().back().y, 32767);

  clear_drawn();
  tft_fillTriangle(0, -32768, 5, -32768, 0, -32760, 1);  // flat top on row -32768
  EXPECT_EQ(drawn().size(), 9u);
  EXPECT_EQ(drawn().front(), H(0, -32768, 6));

  clear_drawn();
  tft_fillTriangle(0, -32768, 3, 32767, 6, 32767, 1);  // every row of the range
  EXPECT_EQ(drawn().size(), 65536u);
}

// --- Bitmaps ----------------------------------------------------------------

TEST_F(Shapes, BitmapSendsOnePixelPerSetBitRowByRowSkippingPadding) {
  const struct {
    std::vector<unsigned char> bytes;
    short w, h;
    Calls expected;
  } cases[] = {
      {{0xA0}, 3, 1, pixels({{10, 20}, {12, 20}})},
      {{0xFF, 0xC0, 0x80, 0x40}, 10, 2,
       pixels({{10, 20}, {11, 20}, {12, 20}, {13, 20}, {14, 20}, {15, 20}, {16, 20}, {17, 20},
               {18, 20}, {19, 20}, {10, 21}, {19, 21}})},
      {{0x01, 0x80}, 9, 1, pixels({{17, 20}, {18, 20}})},
      {{0xFF, 0x3F, 0xFF, 0x7F}, 2, 2, pixels({{10, 20}, {11, 20}})},  // rows start on bytes
  };
  for (const auto& c : cases) {
    clear_drawn();
    tft_drawBitmap(10, 20, c.bytes.data(), c.w, c.h, 1);
    EXPECT_EQ(drawn(), c.expected) << c.w << " x " << c.h;
  }
}

TEST_F(Shapes, EmptyBitmapsReadNothing) {
  // A null image: any read would crash.
  for (auto [w, h] : {std::pair<short, short>{0, 4}, {4, 0}, {-8, 4}, {8, -1}}) {
    tft_drawBitmap(0, 0, nullptr, w, h, 1);
  }
  EXPECT_TRUE(drawn().empty());
}

}  // namespace
