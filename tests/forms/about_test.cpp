// The About window: title, description, the two system lines at every
// showing, the web link, and the memory figure.
#include <regex>

#include "forms_harness.h"
#include "platform/system.h"
#include "sysinfo/getwinversioninfo.h"

namespace vesmira::test {
namespace {

using widgets::TForm;

// The cases show bytes divided by 1024, rounded down, as kilobytes below 1000 KB; otherwise those
// kilobytes divided by 1000, rounded down, as megabytes. Example: 536870912 bytes give 524288 KB,
// so 524 MB, and 1023999 bytes give 999 KB.
TEST(MemoryFigureTest, KilobytesBelowAThousandElseMegabytesOfAThousandKilobytes) {
  struct Case {
    std::uint64_t bytes;
    const char* figure;
  } cases[] = {
      {0, "0 KB"},
      {1023, "0 KB"},
      {1024, "1 KB"},
      {1023999, "999 KB"},
      {1024000, "1 MB"},
      {2047999, "1 MB"},
      {2048000, "2 MB"},
      {536870912, "524 MB"},
      {4294967295u, "4194 MB"},
      // Past what 32 bits could hold.
      {4294967296u, "4194 MB"},
      {17179869184u, "16777 MB"},
      {1099511627776u, "1073741 MB"},
  };
  for (const Case& c : cases) EXPECT_EQ(MemoryFigure(c.bytes), c.figure) << c.bytes;
}

TEST_F(FormsTest, AboutWindowTitleAndDescription) {
  Start();
  auto* about = AbouConverterForm;
  EXPECT_EQ(about->Caption(), "About");
  EXPECT_EQ(about->ClientWidth(), 479);
  EXPECT_EQ(about->ClientHeight(), 402);
  EXPECT_EQ(about->Position(), widgets::TFormPosition::poMainFormCenter);
  EXPECT_FALSE(about->Visible());
  const auto v = platform::ProgramFileVersion();
  EXPECT_EQ(about->ProgramDescriptionLabel->Text(),
            "Vesmira v." + std::to_string(v.major) + "." + std::to_string(v.minor));
  // Both checks together pin the version read from the program file to 1.0.
  EXPECT_EQ(about->ProgramDescriptionLabel->Text(), "Vesmira v.1.0");
  EXPECT_EQ(about->VesmiraDescriptionMemo->Lines().Lines(),
            (std::vector<std::string>{"Vesmira converts between:", "ASCII", "772/774/775", "770 (IBM Baltic)",
                                      "771/773/KBL", "Windows-1257/Baltic-RIM/Latin-7/ISO-8859-13",
                                      "Latin-4/ISO-8859-4/Latin-6/ISO-8859-10", "UTF-8", "",
                                      "For latest version and more information please visit:",
                                      VESMIRA_WEB_ADDRESS}));
  EXPECT_EQ(about->WebLinkLabel->Text(), VESMIRA_WEB_ADDRESS);
  EXPECT_EQ(about->WebLinkLabel->Font().color, widgets::claBlue);
  EXPECT_TRUE(about->WebLinkLabel->Font().underline);
  EXPECT_EQ(about->WebLinkLabel->Cursor(), widgets::TCursor::crHandPoint);
  EXPECT_TRUE(about->WebLinkLabel->HitTest());
  // The logo: a PNG of 200 x 69 pixels.
  const auto png = about->ImageControl1->Bitmap();
  ASSERT_GT(png.size(), 24u);
  // The 8-byte PNG signature, then the IHDR chunk's 4-byte length and 4-byte type, put its width
  // at offset 16, its height at 20 and its colour type at 25.
  EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1A\n", 8));
  // The bytes are read as unsigned and joined big-endian, as PNG stores them.
  auto be32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at])) << 24 |
           static_cast<std::uint8_t>(png[at + 1]) << 16 | static_cast<std::uint8_t>(png[at + 2]) << 8 |
           static_cast<std::uint8_t>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 200u);
  EXPECT_EQ(be32(20), 69u);
  EXPECT_EQ(png[25], 6) << "colour type: RGB with alpha";
}

// Shown twice: exactly the two system lines each time, taken afresh.
TEST_F(FormsTest, AboutShownTwiceHoldsTwoSystemLines) {
  Start();
  auto* about = AbouConverterForm;
#ifdef _WIN32
  // The memory line names the platform the program runs on.
  const std::regex memory("Memory available to Windows: [0-9]+ (KB|MB)");
#else
  const std::regex memory("Memory available to Linux: [0-9]+ (KB|MB)");
#endif
  const std::string os = "Operating System: " + Getwinversioninfo::GetOSInfo();
  int showings = 0;
  // Each queued callback runs while the About window is modal.
  auto look_and_close = [&](TForm& form) {
    EXPECT_EQ(&form, about);
    EXPECT_TRUE(about->InModal());
    const auto& lines = about->SysInfoMemo->Lines();
    EXPECT_EQ(lines.Count(), 2);
    if (lines.Count() == 2) {
      EXPECT_TRUE(std::regex_match(lines[0], memory)) << lines[0];
      EXPECT_EQ(lines[1], os);
    }
    // The harness's mirror of the memo must hold the same lines as the memo itself.
    EXPECT_EQ(ui_->MirrorOf("AbouConverterForm", "SysInfoMemo").lines, lines.Lines());
    ++showings;
    // Something typed here is replaced at the next showing.
    ui_->UserSetText(*about->SysInfoMemo, "typed\nby\nthe user");
    ui_->UserClick(*about->OKButton);
  };
  // One callback is queued for each of the two clicks that follow.
  ui_->QueueModal(look_and_close);
  ui_->QueueModal(look_and_close);
  ui_->UserClick(*f_->AboutButton);
  EXPECT_FALSE(about->Visible());
  ui_->UserClick(*f_->AboutButton);
  EXPECT_EQ(showings, 2);
  EXPECT_EQ(ui_->ShowCount("AbouConverterForm"), 2);
  // Closing with OK still leaves the modal result at mrCancel.
  EXPECT_EQ(about->ModalResult(), widgets::mrCancel);
  EXPECT_TRUE(Messages().empty());
  // The window's own close button ends the showing too.
  ui_->QueueModal([&](TForm& form) { ui_->UserClose(form); });
  ui_->UserClick(*f_->AboutButton);
  EXPECT_EQ(ui_->ShowCount("AbouConverterForm"), 3);
  EXPECT_TRUE(f_->Visible());
}

#ifndef _WIN32  // the desktop's opener is replaced through PATH
TEST_F(FormsTest, WebLinkOpensTheAddressOrSaysItCannot) {
  Start();
  auto* about = AbouConverterForm;
  {
    // The fake opener returns 0; its log holds 1 and then the address it was given.
    FakeOpener opener(dir_, 0);
    ui_->QueueModal([&](TForm&) { ui_->UserClick(*about->WebLinkLabel); });
    ui_->UserClick(*f_->AboutButton);
    EXPECT_EQ(opener.Log(), std::string("1\n") + VESMIRA_WEB_ADDRESS + "\n");
    EXPECT_TRUE(Messages().empty());
  }
  // A result of 3 and no result at all must both give the browser error.
  for (std::optional<int> result : {std::optional<int>(3), std::optional<int>()}) {
    // The record is cleared so Messages holds only this round's message.
    ui_->ClearRecord();
    FakeOpener opener(dir_, result);
    bool still_open = false;
    ui_->QueueModal([&](TForm&) {
      ui_->UserClick(*about->WebLinkLabel);
      // The About window must stay open after the error.
      still_open = about->InModal();
    });
    ui_->UserClick(*f_->AboutButton);
    EXPECT_EQ(Messages(), std::vector<std::string>{kBrowserError});
    EXPECT_TRUE(still_open);
  }
}

#endif

// An exception raised by the window system inside a handler is shown, and
// the program goes on.
TEST_F(FormsTest, ExceptionInAHandlerIsShownAndTheProgramGoesOn) {
  Start();
  // The exception is thrown from inside the About window's showing.
  ui_->QueueModal([](TForm&) { throw widgets::Exception("The window system failed."); });
  ui_->UserClick(*f_->AboutButton);
  EXPECT_EQ(Messages(), std::vector<std::string>{"The window system failed."});
  // After the exception the About window is not left visible.
  EXPECT_FALSE(AbouConverterForm->Visible());
  // Both windows still work.
  ui_->QueueModal([&](TForm&) { ui_->UserClick(*AbouConverterForm->OKButton); });
  ui_->UserClick(*f_->AboutButton);
  EXPECT_EQ(AbouConverterForm->SysInfoMemo->Lines().Count(), 2);
  // Convert with no input file chosen gives the input error and leaves the button enabled.
  ui_->UserClick(*f_->ConvertButton);
  EXPECT_EQ(Messages().back(), kOpenInputError);
  EXPECT_TRUE(f_->ConvertButton->Enabled());
}

}  // namespace
}  // namespace vesmira::test
