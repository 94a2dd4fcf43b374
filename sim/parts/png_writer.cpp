/*
 * Converts between packed 8-bit RGB pixels and PNG through libpng's simplified API, to a file, to
 * memory and back from a file. Each function fills in its own png_image and shares no state, and
 * failures come back as false.
 */
#include "parts/png_writer.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace sim {

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace

bool write_png_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  // The cast widens the product before it can overflow int; a 240 x 320 image must bring exactly
  // 230400 bytes.
  if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * height * 3) return false;
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  const bool ok = png_image_write_to_stdio(&image, file.get(), 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  // Buffered bytes may fail to reach the disk only here, so the flush counts towards success.
  return ok && std::fflush(file.get()) == 0;
}

bool encode_png_rgb(int width, int height, const std::vector<uint8_t>& rgb, std::vector<uint8_t>& png) {
  if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * height * 3) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // The first call measures, the second writes.
  bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) != 0;
  if (ok) {
    png.resize(size);
    ok = png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
    // The second call leaves the number of bytes actually written in size, so this drops any
    // excess.
    png.resize(size);
  }
  png_image_free(&image);
  return ok;
}

bool read_png_rgb(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Set after the header is read, which fills in the file's own format; PNG_IMAGE_SIZE and the
  // conversion both depend on it.
  image.format = PNG_FORMAT_RGB;
  rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return true;
}

}  // namespace sim
