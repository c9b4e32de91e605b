#pragma once
// A picture decoded by Windows' own imaging component (WIC).
#include <windows.h>

#include <cstdint>
#include <span>

namespace vesmira::widgets::win32 {

// A 32-bit top-down DIB with premultiplied alpha, ready for AlphaBlend.
class Picture {
 public:
  Picture() = default;
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // Decodes PNG (or any format WIC knows) from memory; false if it cannot.
  bool Decode(std::span<const std::uint8_t> bytes);
  void Reset();
  bool Empty() const { return bitmap_ == nullptr; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  HBITMAP Bitmap() const { return bitmap_; }
  // Premultiplied BGRA pixel at (x, y); 0 outside.
  std::uint32_t Pixel(int x, int y) const;

  // Draws the whole picture centred in dest at max_scale (the window's DPI
  // scale), shrunk to fit when dest is smaller, keeping its aspect ratio.
  void Draw(HDC dc, const RECT& dest, double max_scale) const;

 private:
  HBITMAP bitmap_ = nullptr;
  void* bits_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace vesmira::widgets::win32
