// What the Win32 back end draws (under Wine in the 64-bit build): the red
// notice and the blue underlined link, the pointer over the link and over a
// busy window, the logo centred in its control.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/letters/convert_command.h"
#include "resources/forms.h"
#include "tests/win32/win32_backend_fixture.h"
#include "widgets/widgets.h"
#include "widgets/win32/image.h"
#include "widgets/win32/text.h"
#include "widgets/win32/win32_backend.h"

namespace vesmira::widgets::win32 {
namespace {

using namespace backend_test;

// The control drawn into a 32-bit bitmap the way it paints on the screen.
std::vector<std::uint32_t> Render(HWND hwnd, int& width, int& height) {
  // GetClientRect's left and top are 0, so right and bottom are the width and height used for the
  // bitmap.
  RECT r;
  GetClientRect(hwnd, &r);
  width = r.right;
  height = r.bottom;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes a top-down bitmap, so pixel (x, y) is at index y * width + x.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  // With 32 bits per pixel each pixel is one uint32 whose low byte is blue, then green, then red.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The screen DC is needed only to make a compatible memory DC, so it is released at once.
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  // bits points into memory owned by the bitmap, so the pixels are copied out before the bitmap is
  // deleted.
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // What the parent does before a child paints: the background.
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  // WM_PRINTCLIENT has the control paint its client area into this DC, erasing its background
  // first, as it would on screen.
  SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  // GDI may batch drawing; flushing makes sure the bits hold every pixel before they are read
  // directly.
  GdiFlush();
  std::vector<std::uint32_t> pixels(static_cast<const std::uint32_t*>(bits),
                                    static_cast<const std::uint32_t*>(bits) + width * height);
  // The bitmap is selected out before deletion, since a bitmap still selected into a DC cannot be
  // deleted.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return pixels;
}

int CountColour(const std::vector<std::uint32_t>& pixels, COLORREF colour) {
  // A COLORREF holds red in the low byte while a DIB pixel holds blue there, so the channels are
  // swapped: RGB(255, 0, 0) becomes 0xFF0000.
  const std::uint32_t bgr = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
  int n = 0;
  // The top byte is masked off, so only the colour channels are compared.
  for (std::uint32_t p : pixels) n += (p & 0xFFFFFF) == bgr;
  return n;
}

// --- colours, fonts, cursors, picture ---------------------------------------------------

TEST_F(Win32BackendTest, TheRedNoticeAndTheBlueUnderlinedLinkShowTheirColours) {
  MainForm form(&app_);
  auto* notice = form.Find<TLabel>("InputFileFormatUTF8Label");
  HWND notice_hwnd = ControlWindow(*notice);
  EXPECT_FALSE(GetWindowLongPtrW(notice_hwnd, GWL_STYLE) & WS_VISIBLE) << "hidden at start";
  notice->SetVisible(true);
  EXPECT_TRUE(GetWindowLongPtrW(notice_hwnd, GWL_STYLE) & WS_VISIBLE);

  // WM_CTLCOLORSTATIC sets the text colour on the DC it is given, so a memory DC is enough to read
  // back the colour the form chooses.
  HDC dc = CreateCompatibleDC(nullptr);
  SendMessageW(FormWindow(form), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(notice_hwnd));
  EXPECT_EQ(GetTextColor(dc), RGB(255, 0, 0));
  int w = 0, h = 0;
  // More than 20 red pixels shows the colour is used in actual painting, not only reported.
  EXPECT_GT(CountColour(Render(notice_hwnd, w, h), RGB(255, 0, 0)), 20) << "red text drawn";
  // A label without its own colour keeps the system's.
  HWND plain = ControlWindow(*form.FindControl("InputFileNameLabel"));
  EXPECT_EQ(CountColour(Render(plain, w, h), RGB(255, 0, 0)), 0);

  AboutForm about(&app_);
  HWND link = ControlWindow(*about.FindControl("WebLinkLabel"));
  // Black is set first, so the blue read back below comes from the link's handler and not from the
  // red left by the notice.
  SetTextColor(dc, RGB(0, 0, 0));
  SendMessageW(FormWindow(about), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(link));
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 255));
  DeleteDC(dc);
  EXPECT_GT(CountColour(Render(link, w, h), RGB(0, 0, 255)), 20) << "blue text drawn";
  EXPECT_EQ(TextOf(link), Widen(resources::WebAddress()));

  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(link, WM_GETFONT, 0, 0)), sizeof font, &font);
  EXPECT_TRUE(font.lfUnderline);
  // The link font is 20 pixels at 96 DPI, scaled to the form's DPI.
  EXPECT_EQ(font.lfHeight, -Scale(20, about));
  LOGFONTW plain_font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(plain, WM_GETFONT, 0, 0)), sizeof plain_font, &plain_font);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  EXPECT_EQ(plain_font.lfHeight, metrics.lfMessageFont.lfHeight) << "the system's message font";
  EXPECT_STREQ(plain_font.lfFaceName, metrics.lfMessageFont.lfFaceName);
  EXPECT_FALSE(plain_font.lfUnderline);
}

TEST_F(Win32BackendTest, HandOverTheLinkAndHourglassWhileBusy) {
  AboutForm about(&app_);
  HWND link = ControlWindow(*about.FindControl("WebLinkLabel"));
  // The lParam the system sends when the pointer moves over a client area: HTCLIENT low,
  // WM_MOUSEMOVE high.
  const LPARAM over_client = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
  // Clearing the cursor first means a hand afterwards can only have been set by the link's
  // WM_SETCURSOR handling.
  SetCursor(nullptr);
  SendMessageW(link, WM_SETCURSOR, reinterpret_cast<WPARAM>(link), over_client);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));

  MainForm form(&app_);
  HWND edit = ControlWindow(*form.FindControl("InputFileNameEdit"));
  SendMessageW(edit, WM_SETCURSOR, reinterpret_cast<WPARAM>(edit), over_client);
  // With the form's cursor at default, the edit keeps its own I-beam.
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
  // The form's hourglass must win over every control's own cursor, links and edits included.
  form.SetCursor(TCursor::crHourGlass);
  for (const auto& c : form.Controls()) {
    HWND hwnd = ControlWindow(*c);
    // The cursor is cleared before each control, so each one must set the hourglass itself.
    SetCursor(nullptr);
    SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), over_client);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT)) << c->Name();
  }
  form.SetCursor(TCursor::crDefault);
  // Back at the default, the edit's I-beam returns.
  SendMessageW(edit, WM_SETCURSOR, reinterpret_cast<WPARAM>(edit), over_client);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
}

TEST_F(Win32BackendTest, TheLogoIsDrawnCentredInTheImageControl) {
  AboutForm about(&app_);
  HWND image = ControlWindow(*about.FindControl("ImageControl1"));
  Picture logo;
  const std::string_view png = resources::LogoPng();
  // The decoded logo is the reference picture, compared pixel by pixel with what the control
  // paints.
  ASSERT_TRUE(logo.Decode({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()}));
  ASSERT_EQ(logo.Width(), 200);
  ASSERT_EQ(logo.Height(), 69);
  int w = 0, h = 0;
  const std::vector<std::uint32_t> shown = Render(image, w, h);
  // The control is 249 design units wide, scaled to the form's DPI; the logo itself keeps its 200
  // by 69 pixels.
  ASSERT_EQ(w, Scale(249, about));
  // At 96 DPI, the logo is centred at ox = (249 - 200) / 2 = 24.
  const int ox = (w - logo.Width()) / 2, oy = (h - logo.Height()) / 2;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // The background is stored in blue, green, red order, matching channel ch at bit offset 8 * ch
  // of a pixel.
  const int back[3] = {GetBValue(face), GetGValue(face), GetRValue(face)};
  int compared = 0, opaque = 0;
  // Every third pixel is sampled, giving 67 columns by 23 rows, 1541 comparisons.
  for (int y = 0; y < logo.Height(); y += 3) {
    for (int x = 0; x < logo.Width(); x += 3) {
      const std::uint32_t p = logo.Pixel(x, y);
      const int alpha = static_cast<int>(p >> 24);
      // Render's bitmap is top-down, so the logo's (x, y) lies at row oy + y, column ox + x.
      const std::uint32_t q = shown[static_cast<size_t>(oy + y) * w + ox + x];
      for (int ch = 0; ch < 3; ++ch) {
        const int src = static_cast<int>((p >> (8 * ch)) & 0xFF);
        // The picture's channels are taken as already multiplied by alpha, so the background adds
        // in the uncovered share: at alpha 0 the result is the background, at alpha 255 the logo's
        // own value.
        const int expected = src + back[ch] * (255 - alpha) / 255;
        // A tolerance of 3 allows for rounding in blending.
        EXPECT_NEAR(static_cast<int>((q >> (8 * ch)) & 0xFF), expected, 3) << x << "," << y;
      }
      ++compared;
      // Fully opaque samples are counted, so the comparison isn't passed by a logo that is all
      // background.
      opaque += alpha == 255;
    }
  }
  EXPECT_GT(opaque, 50) << "the logo has solid parts to compare";
  EXPECT_GT(compared, 1000);
  // Outside the logo: the window's background.
  EXPECT_EQ(shown[0] & 0xFFFFFF, static_cast<std::uint32_t>((back[2] << 16) | (back[1] << 8) | back[0]));
}

}  // namespace
}  // namespace vesmira::widgets::win32
