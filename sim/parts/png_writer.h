// PNG files of 8-bit RGB images, for screenshots of the panel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// `rgb` holds width * height pixels, three bytes each (red, green, blue),
// row by row from the top. False if the file cannot be written.
bool write_png_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
// The same image as the bytes of a PNG file in memory; false if it cannot be encoded.
bool encode_png_rgb(int width, int height, const std::vector<uint8_t>& rgb, std::vector<uint8_t>& png);

// Reads a PNG written by write_png_rgb (8-bit RGB) back, for comparisons.
bool read_png_rgb(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb);

}  // namespace sim
