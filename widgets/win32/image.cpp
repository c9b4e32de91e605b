/*
 * Decodes an image held in memory through WIC into a 32-bit top-down DIB section of premultiplied
 * BGRA, and draws it with AlphaBlend. Decode first calls Reset, then chains factory, stream,
 * decoder, first frame and format converter. Only when every step succeeds does it store the
 * bitmap, its pixel memory and its size. Pixel reads that memory directly, and Draw selects the
 * bitmap into a memory DC to blend it.
 */
#include "widgets/win32/image.h"

#include <wincodec.h>

#include <algorithm>

namespace vesmira::widgets::win32 {
namespace {

// Releases its interface when it leaves scope; operator& gives out the slot so a call can fill it
// as an out-parameter.
template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

}  // namespace

Picture::~Picture() { Reset(); }

void Picture::Reset() {
  // Zeroing bits_ along with the bitmap keeps Pixel from reading memory the DIB no longer owns.
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = nullptr;
  bits_ = nullptr;
  width_ = height_ = 0;
}

bool Picture::Decode(std::span<const std::uint8_t> bytes) {
  Reset();
  if (bytes.empty()) return false;
  // COM may already be up on this thread (S_FALSE) or in another mode
  // (RPC_E_CHANGED_MODE); WIC works in either, so only a successful call is balanced.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool ok = false;
  {
    // The braces destroy these before CoUninitialize below, so every WIC object is released while
    // COM is still up.
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT w = 0, h = 0;
    // The chain stops at the first failed call. The 16384 cap keeps w*h*4 within UINT:
    // 16384*16384*4 = 1,073,741,824.
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                               static_cast<DWORD>(bytes.size()))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                                   &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                                        nullptr, 0.0, WICBitmapPaletteTypeCustom)) &&
        SUCCEEDED(converter->GetSize(&w, &h)) && w > 0 && h > 0 && w <= 16384 && h <= 16384) {
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof info.bmiHeader;
      info.bmiHeader.biWidth = static_cast<LONG>(w);
      info.bmiHeader.biHeight = -static_cast<LONG>(h);  // top-down
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      void* bits = nullptr;
      HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
      // Each row is w*4 bytes; for example, 100x50 gives a stride of 400 and 20000 bytes in all.
      if (bitmap && SUCCEEDED(converter->CopyPixels(nullptr, w * 4, w * h * 4, static_cast<BYTE*>(bits)))) {
        bitmap_ = bitmap;
        bits_ = bits;
        width_ = static_cast<int>(w);
        height_ = static_cast<int>(h);
        ok = true;
      } else if (bitmap) {
        DeleteObject(bitmap);
      }
    }
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return ok;
}

std::uint32_t Picture::Pixel(int x, int y) const {
  if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // Rows follow one another: with width 100, pixel (3, 2) is at index 203.
  return static_cast<const std::uint32_t*>(bits_)[static_cast<size_t>(y) * width_ + x];
}

void Picture::Draw(HDC dc, const RECT& dest, double max_scale) const {
  if (!bitmap_) return;
  const int dw = dest.right - dest.left, dh = dest.bottom - dest.top;
  if (dw <= 0 || dh <= 0) return;
  // For a 200x100 picture in a 100x100 dest with max_scale 1.5, scale is min(1.5, 0.5, 1.0) = 0.5.
  // That draws 100x50, placed 25 pixels down.
  const double scale =
      std::min({max_scale, static_cast<double>(dw) / width_, static_cast<double>(dh) / height_});
  const int w = std::max(1, static_cast<int>(width_ * scale + 0.5));
  const int h = std::max(1, static_cast<int>(height_ * scale + 0.5));
  const int x = dest.left + (dw - w) / 2, y = dest.top + (dh - h) / 2;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bitmap_);
  SetStretchBltMode(dc, HALFTONE);
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // AC_SRC_ALPHA with constant alpha 255 blends by each pixel's premultiplied alpha, which the
  // PBGRA conversion produced.
  AlphaBlend(dc, x, y, w, h, mem, 0, 0, width_, height_, blend);
  SelectObject(mem, old);
  DeleteDC(mem);
}

}  // namespace vesmira::widgets::win32
