// The window out of memory: its line on standard output, status 1, no message
// box and nothing written. The allocator fails for real: this program's
// operator new refuses anything from a given size on, once armed (the
// library's operator delete frees what malloc gave).
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "forms_harness.h"

namespace {
std::atomic<std::size_t> g_refuse_from{~std::size_t{0}};
}  // namespace

void* operator new(std::size_t n) {
  if (n >= g_refuse_from.load()) throw std::bad_alloc();
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}

namespace vesmira::test {
namespace {

class OutOfMemoryTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    Start();
    input_ = dir_.File("laiskas.txt");
    // Larger than a block: the conversion's buffers are full-sized.
    std::string text;
    while (text.size() < (std::size_t{3} << 20)) text += "\xC0\xE8 ok\r\n";
    WriteBytes(input_, text);
  }
  std::string input_;
};

TEST_F(OutOfMemoryTest, AWorkingBufferThatCannotBeHadEndsTheProgramWithItsLine) {
  const struct {
    const char* what;
    std::size_t refuse_from;
    bool choose_first;  // the input chosen before the allocator is armed
    int output_row;     // -1: UTF-8, as the window starts
    bool autodetect;
  } cases[] = {
      {"the first look at a chosen file", std::size_t{64} << 10, false, -1, false},
      {"Convert, to UTF-8", std::size_t{1} << 20, true, -1, false},
      {"Convert, a row into itself (bytes copied)", std::size_t{1} << 20, true, 4, false},
      {"Convert, after detection", std::size_t{1} << 20, true, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir_.File("stdout.txt");
    EXPECT_EXIT(
        {
          if (c.output_row >= 0) ui_->UserSelect(*f_->OutputFileFormatComboBox, c.output_row);
          ui_->UserSetChecked(*f_->InputFileAutodetectCheckBox, c.autodetect);
          if (c.choose_first) ChooseInput(input_);
          const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          ::dup2(fd, 1);
          g_refuse_from = c.refuse_from;
          if (c.choose_first) {
            Convert();
          } else {
            ChooseInput(input_);
          }
          g_refuse_from = ~std::size_t{0};
          std::fprintf(stderr, "went on: %zu messages\n", Messages().size());
          std::exit(0);
        },
        testing::ExitedWithCode(1), "^$");
    EXPECT_EQ(ReadBytes(out), "Not enough memory to allocate buffer\n");
    EXPECT_FALSE(fs::exists(dir_.File("laiskas_out.txt")));
  }
}

}  // namespace
}  // namespace vesmira::test
