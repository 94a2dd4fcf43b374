// Layout of the graphics test card: where each shape and text sits, so that
// the image that draws the card and the checks that read it back from the
// panel agree on positions. Every card fits a 240 x 240 square at the top
// left; the rest of the screen (80 rows below in portrait, 80 columns to the
// right in landscape) shows the whole glyph table.
#pragma once

namespace test_card {

// Colours, RGB565.
constexpr unsigned short black = 0x0000;
constexpr unsigned short white = 0xFFFF;
constexpr unsigned short red = 0xF800;
constexpr unsigned short green = 0x07E0;
constexpr unsigned short blue = 0x001F;
constexpr unsigned short yellow = 0xFFE0;
constexpr unsigned short cyan = 0x07FF;
constexpr unsigned short magenta = 0xF81F;
constexpr unsigned short orange = 0xFD20;
constexpr unsigned short grey = 0x8410;

// One card per orientation; each is on the panel for a whole period, its
// drawing starting at the period's beginning (counted from the end of the
// display bring-up).
constexpr unsigned int card_period_ms = 1000;

// Title: "ROTATION n" at size 2, yellow on blue.
constexpr short title_x = 4, title_y = 3;

// Sixteen lines from one centre, through every octant.
constexpr short star_x = 36, star_y = 56, star_reach = 30;
constexpr short star_ends[16][2] = {{30, 0},   {28, 11},   {21, 21},   {11, 28},
                                    {0, 30},   {-11, 28},  {-21, 21},  {-28, 11},
                                    {-30, 0},  {-28, -11}, {-21, -21}, {-11, -28},
                                    {0, -30},  {11, -28},  {21, -21},  {28, -11}};

// Nested rectangle outlines.
constexpr short rects_x = 74, rects_y = 26, rects_w = 52, rects_h = 60;

// Circle outline and disc.
constexpr short circle_x = 154, circle_y = 56, circle_r = 22;
constexpr short disc_x = 208, disc_y = 56, disc_r = 22;

// Rounded rectangles, outlined and filled.
constexpr short round_x = 4, round_y = 94, round_w = 70, round_h = 40, round_r = 10;
constexpr short round_fill_x = 82, round_fill_y = 94, round_fill_w = 70, round_fill_h = 40,
                round_fill_r = 12;

// Triangles: an outline and, inside its own box, a filled one.
constexpr short tri_outline[6] = {160, 134, 184, 94, 200, 134};
constexpr short tri_fill[6] = {206, 94, 236, 134, 204, 124};

// One-bit bitmap, 12 x 12 (two bytes per row, four bits of padding): a
// wheel with its spokes. The padding of the first and last rows is set, and
// must not show.
constexpr short bitmap_x = 214, bitmap_y = 6, bitmap_w = 12, bitmap_h = 12;
constexpr unsigned char bitmap[24] = {
    0x1F, 0x8F,  // ...######... (padding set)
    0x20, 0x40,  // ..#......#..
    0x46, 0x20,  // .#...##...#.
    0x86, 0x10,  // #....##....#
    0x86, 0x10,  // #....##....#
    0xFF, 0xF0,  // ############
    0xFF, 0xF0,  // ############
    0x86, 0x10,  // #....##....#
    0x86, 0x10,  // #....##....#
    0x46, 0x20,  // .#...##...#.
    0x20, 0x40,  // ..#......#..
    0x1F, 0x8F,  // ...######... (padding set)
};

// Text at sizes 1 to 4.
constexpr short text1_x = 4, text1_y = 142;   // size 1, no background
constexpr short text1bg_x = 124, text1bg_y = 142;  // size 1, white on red
constexpr short text2_x = 4, text2_y = 152;   // size 2, no background
constexpr short text3_x = 4, text3_y = 170;   // size 3, blue on white
constexpr short text4_x = 124, text4_y = 166;  // size 4, no background
constexpr short tabs_x = 4, tabs_y = 196;     // tab and line feed, size 1
constexpr short wrap_x = 150, wrap_y = 216;   // wrapped paragraph, size 1

constexpr const char* text1 = "size 1 plain";
constexpr const char* text1bg = "size 1 on red";
constexpr const char* text2 = "Size 2 {x}";
constexpr const char* text3 = "Sz 3";
constexpr const char* text4 = "S4";
constexpr const char* tabs = "a\tb\tc\td|\nnext line after LF";
constexpr const char* wrapped = "wrap on: this line breaks at the right edge and goes on";

// The glyph table, codes 0 to 254, size 1, in white, one row of glyphs every
// sheet_row_pitch pixels: portrait below the card, landscape to its right.
constexpr short sheet_row_pitch = 9;
constexpr short sheet_portrait_x = 0, sheet_portrait_y = 244, sheet_portrait_columns = 40;
constexpr short sheet_landscape_x = 244, sheet_landscape_y = 4, sheet_landscape_columns = 12;

}  // namespace test_card
