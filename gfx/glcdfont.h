// The glyph table of the text renderer: 255 glyphs (codes 0 to 254) of five
// column bytes each, left column first. In a column byte bit 0 is the top row
// and bit 7 the bottom one; letters and digits use rows 0 to 6, descenders
// and some symbols reach row 7. Code 255 has no glyph.
#pragma once

constexpr int font_glyph_count = 255;
constexpr int font_bytes_per_glyph = 5;

extern const unsigned char font[font_glyph_count * font_bytes_per_glyph];
