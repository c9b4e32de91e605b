#include "conversion/transcode/transcode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "conversion/base/utf8.h"
#include "conversion/charsets/catalogue.h"
#include "conversion/transcode/transcode_kernels.h"
#include "conversion/transcode/transcode_pass.h"
#include "conversion/transcode/units.h"
#include "conversion/charsets/translit_table.h"


namespace vesmira {

const char* TranslitText(char32_t cp) {
  const TranslitEntry* end = kTranslitTable + kTranslitCount;
  const TranslitEntry* it = std::lower_bound(kTranslitTable, end, cp,
                                             [](const TranslitEntry& e, char32_t c) { return e.code_point < c; });
  return it != end && it->code_point == cp ? it->text : nullptr;
}

namespace {

using transcode::Kernels;
using namespace transcode_units;

constexpr std::uint8_t kBom[3] = {0xEF, 0xBB, 0xBF};
const transcode::FromUtf8 kNoFromUtf8{};

using utf8::IsContinuation;

std::size_t CountChars(const std::uint8_t* p, std::size_t n, bool utf8) {
  if (!utf8) return n;
  std::size_t c = 0;
  for (std::size_t i = 0; i < n; ++i) c += !IsContinuation(p[i]);
  return c;
}

// Converts the input handed to it block after block; the state between
// blocks is a cut UTF-8 or UTF-16 sequence, a CR whose LF may follow, and
// where the first problem was. Output per input byte is at most four bytes.
class Transcoder {
 public:
  explicit Transcoder(const TranscodeOptions& o)
      : o_(o), k_(transcode::ActiveTranscodeKernels()), in_(FormOf(o.from)), out_(FormOf(o.to)),
        in_big_(o.from == Charset::kUtf16Be), out_big_(o.to == Charset::kUtf16Be ||
                                                       (o.to == Charset::kUtf16 && std::endian::native == std::endian::big)),
        order_known_(o.from != Charset::kUtf16), mark_pending_(o.to == Charset::kUtf16) {
    if (in_ == Form::kEightBit && out_ == Form::kEightBit) map8_ = &transcode::Map8For(o.from, o.to);
    if (in_ == Form::kEightBit && out_ == Form::kUtf8) to_utf8_ = &transcode::ToUtf8For(o.from);
    if (in_ != Form::kEightBit && out_ == Form::kEightBit) from_utf8_ = &transcode::FromUtf8For(o.to);
    if (in_ == Form::kEightBit && out_ == Form::kUtf16) {
      const auto& dec = DecodeTable(o.from);
      for (std::size_t b = 0; b < 256; ++b)
        if (dec[b] != kUndefinedChar) PutUnit(dec[b], units_[b], out_big_);
    }
    compare_ = in_ == Form::kEightBit && out_ == Form::kEightBit && o.from != o.to;
    cross16_ = (in_ == Form::kUtf16) != (out_ == Form::kUtf16);
    if (order_known_) ChooseRun16();
  }

  // Output bytes per input byte at most: four for translit text ("EUR",
  // "(C)") from one 8-bit byte, or for a LF that becomes CR LF in UTF-16;
  // three for UTF-8 from one byte, two for a LF that gains a CR or a byte
  // that becomes "?" after a cut sequence.
  static std::size_t MaxOutput(const TranscodeOptions& o, std::size_t n) {
    const std::size_t factor = o.policy == Unmappable::kTranslit || IsUtf16(o.from) || IsUtf16(o.to) ? 4
                               : o.to == Charset::kUtf8 && o.from != Charset::kUtf8                  ? 3
                                                                                                     : 2;
    return factor * n + 32;
  }

  // Converts the next n input bytes into out (MaxOutput(n) bytes); returns
  // the bytes written. After a problem under kStop, stopped() is true.
  std::size_t Feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    std::uint8_t* stage = out;
    if (o_.eol != LineEnds::kKeep) {
      if (scratch_.size() < MaxOutput(o_, n)) scratch_.resize(MaxOutput(o_, n));
      stage = scratch_.data();
    }
    std::size_t w = Start(stage);
    block_start_ = result_.bytes_in;
    current_in_ = in;
    result_.bytes_in += n;
    switch (in_) {
      case Form::kUtf8: w = FeedUtf8(in, n, stage, w); break;
      case Form::kUtf16: w = FeedUtf16(in, n, stage, w); break;
      case Form::kEightBit: w = Feed8(in, n, stage, w); break;
    }
    if (stopped_) return 0;
    w = MarkFirstCharacter(stage, w);
    if (!result_.problem) TrackTo(result_.bytes_in - carry_len_);
    const std::size_t written = o_.eol == LineEnds::kKeep ? w : Eol(stage, w, out);
    result_.bytes_out += written;
    return written;
  }

  // End of input: a sequence still cut is invalid; a held CR goes out.
  std::size_t Finish(std::uint8_t* out) {
    std::uint8_t* stage = o_.eol == LineEnds::kKeep ? out : (scratch_.resize(MaxOutput(o_, 8)), scratch_.data());
    std::size_t w = Start(stage);
    block_start_ = result_.bytes_in;
    if (!order_known_) DecideOrder(carry_, carry_len_);  // fewer than two bytes: no mark
    std::size_t i = 0;
    while (i < carry_len_) {
      const Decoded d = in_ == Form::kUtf16 ? DecodeUtf16(carry_ + i, carry_len_ - i, in_big_, true)
                                            : DecodeOne(carry_ + i, carry_len_ - i, true);
      w = Handle(d, carry_ + i, carry_len_ - i, block_start_ - carry_len_ + i, stage, w);
      if (stopped_) return 0;
      if (!result_.problem) Advance(carry_ + i, d.len);
      i += d.len;
    }
    carry_len_ = 0;
    w = MarkFirstCharacter(stage, w);
    std::size_t written = o_.eol == LineEnds::kKeep ? w : Eol(stage, w, out);
    if (pending_cr_) {
      if (out_ == Form::kUtf16) written += PutUtf16('\r', out + written, out_big_);
      else out[written++] = '\r';
      pending_cr_ = false;
    }
    result_.bytes_out += written;
    return written;
  }

  bool stopped() const { return stopped_; }

  TranscodeResult TakeResult() {
    result_.identical = !changed_ && !(cross16_ && result_.bytes_in > 0) && result_.dropped == 0 &&
                        result_.transliterated == 0 && result_.bytes_in == result_.bytes_out;
    return std::move(result_);
  }

 private:
  enum class Form { kEightBit, kUtf8, kUtf16 };
  static Form FormOf(Charset c) {
    return c == Charset::kUtf8 ? Form::kUtf8 : IsUtf16(c) ? Form::kUtf16 : Form::kEightBit;
  }

  // The mark asked for at the start of the output (UTF-8, UTF-16LE, UTF-16BE).
  std::size_t Start(std::uint8_t* stage) {
    if (started_) return 0;
    started_ = true;
    if (!o_.byte_order_mark || mark_pending_) return 0;
    if (out_ == Form::kUtf8) {
      std::memcpy(stage, kBom, 3);
      return 3;
    }
    return out_ == Form::kUtf16 ? PutUtf16(0xFEFF, stage, out_big_) : 0;
  }

  // UTF-16 by its plain name starts with the mark, as iconv writes it: before
  // the first character, so that no text writes no mark either.
  std::size_t MarkFirstCharacter(std::uint8_t* stage, std::size_t w) {
    if (!mark_pending_ || w == 0) return w;
    mark_pending_ = false;
    std::memmove(stage + 2, stage, w);
    return w + PutUtf16(0xFEFF, stage, out_big_);
  }

  bool WritesMark() const { return o_.to == Charset::kUtf16 || (o_.byte_order_mark && out_ != Form::kEightBit); }

  void ChooseRun16() {
    if (in_ != Form::kUtf16) return;
    const Sink16 sink = out_ == Form::kEightBit ? Sink16::kEightBit
                        : out_ == Form::kUtf8   ? Sink16::kUtf8
                        : in_big_ == out_big_   ? Sink16::kSame
                                                : Sink16::kSwapped;
    run16_ = in_big_ ? PickRun16<true>(sink) : PickRun16<false>(sink);
  }

  // iconv's UTF-16: a mark at the start gives the order and is no text;
  // without one the text is big-endian. Returns the bytes of the mark.
  std::size_t DecideOrder(const std::uint8_t* p, std::size_t n) {
    order_known_ = true;
    at_start_ = false;  // a second mark is a character
    std::size_t mark = 0;
    in_big_ = true;
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
      in_big_ = false;
      mark = 2;
    } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
      mark = 2;
    }
    if (mark > 0) {
      tracked_ = 2;  // not counted as a column
      if (!(out_ == Form::kUtf16 && in_big_ == out_big_ && WritesMark())) changed_ = true;
    }
    ChooseRun16();
    return mark;
  }

  std::size_t Feed8(const std::uint8_t* in, std::size_t n, std::uint8_t* o, std::size_t w) {
    const std::size_t w0 = w;
    std::size_t i = 0;
    const auto& dec = DecodeTable(o_.from);
    while (i < n) {
      std::size_t k;
      if (out_ == Form::kUtf16) {
        for (k = 0; i + k < n && dec[in[i + k]] != kUndefinedChar; ++k) {
          std::memcpy(o + w, units_[in[i + k]], 2);
          w += 2;
        }
      } else if (out_ == Form::kUtf8) {
        std::size_t wr = 0;
        k = k_.to_utf8(*to_utf8_, in + i, n - i, o + w, &wr);
        w += wr;
      } else {
        k = k_.map8(*map8_, in + i, n - i, o + w);
        w += k;
      }
      i += k;
      if (i == n) break;
      const char32_t cp = dec[in[i]];
      const Decoded d{cp == kUndefinedChar ? Decoded::kInvalid : Decoded::kChar, cp, 1, 1};
      w = Handle(d, in + i, 1, block_start_ + i, o, w);
      if (stopped_) return 0;
      ++i;
    }
    if (compare_ && !changed_ && (w - w0 != n || std::memcmp(o + w0, in, n) != 0)) changed_ = true;
    return w;
  }

  std::size_t FeedUtf8(const std::uint8_t* in, std::size_t n, std::uint8_t* o, std::size_t w) {
    std::size_t i = 0;
    // A sequence cut at the end of the last block, completed from this one.
    if (carry_len_ > 0) {
      std::uint8_t stitch[8];
      std::memcpy(stitch, carry_, carry_len_);
      const std::size_t take = std::min<std::size_t>(n, 4);
      std::memcpy(stitch + carry_len_, in, take);
      const Decoded d = DecodeOne(stitch, carry_len_ + take, false);
      if (d.kind == Decoded::kNeedMore) {  // still cut: the block was tiny
        std::memcpy(carry_ + carry_len_, in, n);
        carry_len_ += n;
        return w;
      }
      w = Handle(d, stitch, carry_len_ + take, block_start_ - carry_len_, o, w);
      if (stopped_) return 0;
      if (!result_.problem) Advance(stitch, d.len);
      i = d.len - carry_len_;
      carry_len_ = 0;
    }
    while (i < n) {
      if (!at_start_) {
        std::size_t k;
        if (out_ == Form::kUtf8) {
          k = k_.validate_utf8(in + i, n - i);
          std::memcpy(o + w, in + i, k);
          w += k;
        } else if (out_ == Form::kUtf16) {
          k = k_.validate_utf8(in + i, n - i);
          w += out_big_ ? Utf8ToUtf16<true>(in + i, k, o + w) : Utf8ToUtf16<false>(in + i, k, o + w);
        } else {
          std::size_t wr = 0;
          k = k_.from_utf8(*from_utf8_, in + i, n - i, o + w, &wr);
          w += wr;
        }
        i += k;
        if (i == n) break;
      }
      const Decoded d = DecodeOne(in + i, n - i, false);
      if (d.kind == Decoded::kNeedMore) {
        carry_len_ = n - i;
        std::memcpy(carry_, in + i, carry_len_);
        break;
      }
      w = Handle(d, in + i, n - i, block_start_ + i, o, w);
      if (stopped_) return 0;
      i += d.len;
    }
    return w;
  }

  std::size_t FeedUtf16(const std::uint8_t* in, std::size_t n, std::uint8_t* o, std::size_t w) {
    std::size_t i = 0;
    if (!order_known_) {
      if (carry_len_ + n < 2) {
        std::memcpy(carry_ + carry_len_, in, n);
        carry_len_ += n;
        return w;
      }
      const std::uint8_t head[2] = {carry_len_ > 0 ? carry_[0] : in[0], carry_len_ > 0 ? in[0] : in[1]};
      if (DecideOrder(head, 2) > 0) {
        i = 2 - carry_len_;
        carry_len_ = 0;
      }
    }
    // A unit or pair cut at the end of the last block, completed from this one.
    if (carry_len_ > 0) {
      std::uint8_t stitch[8];
      std::memcpy(stitch, carry_, carry_len_);
      const std::size_t take = std::min<std::size_t>(n - i, 4);
      std::memcpy(stitch + carry_len_, in + i, take);
      const std::size_t avail = carry_len_ + take;
      std::size_t pos = 0;
      while (pos < carry_len_) {
        const Decoded d = DecodeUtf16(stitch + pos, avail - pos, in_big_, false);
        if (d.kind == Decoded::kNeedMore) {  // still cut: the block was tiny, and is all in the stitch
          carry_len_ = avail - pos;
          std::memmove(carry_, stitch + pos, carry_len_);
          return w;
        }
        w = Handle(d, stitch + pos, avail - pos, block_start_ + i - carry_len_ + pos, o, w);
        if (stopped_) return 0;
        if (!result_.problem) Advance(stitch + pos, d.len);
        pos += d.len;
      }
      i += pos - carry_len_;
      carry_len_ = 0;
    }
    while (i < n) {
      if (!at_start_) {
        i = run16_(*from_utf8_, in, i, n, o, &w, &swapped_);
        if (swapped_ != 0) changed_ = true;
        if (i == n) break;
      }
      const Decoded d = DecodeUtf16(in + i, n - i, in_big_, false);
      if (d.kind == Decoded::kNeedMore) {
        carry_len_ = n - i;
        std::memcpy(carry_, in + i, carry_len_);
        break;
      }
      w = Handle(d, in + i, n - i, block_start_ + i, o, w);
      if (stopped_) return 0;
      i += d.len;
    }
    return w;
  }

  std::size_t PutUnicode(char32_t cp, std::uint8_t* o) const {
    return out_ == Form::kUtf8 ? PutUtf8(cp, o) : PutUtf16(cp, o, out_big_);
  }

  // One character or invalid unit off the kernels' path.
  std::size_t Handle(const Decoded& d, const std::uint8_t* p, std::size_t avail, std::uint64_t offset,
                     std::uint8_t* o, std::size_t w) {
    const bool first = at_start_;
    at_start_ = false;
    if (d.kind == Decoded::kInvalid) {
      Problem(offset, p, std::min(d.shown, avail), kUndefinedChar, true);
      if (stopped_) return w;
      if (o_.policy == Unmappable::kDrop) {
        ++result_.dropped;
      } else {
        ++result_.transliterated;
        if (out_ != Form::kEightBit) w += PutUnicode(0xFFFD, o + w);
        else o[w++] = '?';
      }
      return w;
    }
    const char32_t cp = d.cp;
    if (first && in_ != Form::kEightBit && cp == 0xFEFF) {  // a leading mark is no text
      if (!(in_ == out_ && in_big_ == out_big_ && WritesMark())) changed_ = true;
      return w;
    }
    if (in_ == Form::kUtf16 && out_ == Form::kUtf16 && in_big_ != out_big_ && (p[0] != p[1] || d.len > 2))
      changed_ = true;
    if (out_ != Form::kEightBit) return w + PutUnicode(cp, o + w);
    const int b = EncodeChar(o_.to, cp);
    if (b >= 0) {
      o[w++] = static_cast<std::uint8_t>(b);
      return w;
    }
    if (o_.to == Charset::kAscii) {
      // The window's ASCII row: the eighteen letters always lose their marks.
      for (int c = 0; c < kLetterCount; ++c) {
        if (kLetterCodePoints[static_cast<std::size_t>(c)] == cp) {
          o[w++] = LetterCode(kAscii, c);
          ++result_.transliterated;
          ++result_.ascii_letters;
          return w;
        }
      }
    }
    Problem(offset, p, d.len, cp, false);
    if (stopped_) return w;
    if (o_.policy == Unmappable::kDrop) {
      ++result_.dropped;
      return w;
    }
    ++result_.transliterated;
    const char* text = TranslitText(cp);
    if (!text) text = "?";
    for (; *text; ++text) o[w++] = static_cast<std::uint8_t>(*text);
    return w;
  }

  void Problem(std::uint64_t offset, const std::uint8_t* p, std::size_t n, char32_t cp, bool invalid) {
    changed_ = true;
    if (o_.policy == Unmappable::kStop) stopped_ = true;
    if (result_.problem) return;
    TranscodeProblem pr;
    pr.offset = offset;
    pr.code_point = cp;
    pr.invalid_input = invalid;
    pr.bytes.assign(reinterpret_cast<const char*>(p), n);
    // Lines and columns up to the problem: what was tracked, plus the part
    // of this block before it (a stitched character starts where tracking stopped).
    if (offset > tracked_) {
      const std::size_t from = static_cast<std::size_t>(tracked_ - block_start_);
      Advance(current_in_ + from, static_cast<std::size_t>(offset - tracked_));
    }
    pr.line = line_;
    pr.column = column_ + 1;
    result_.problem = std::move(pr);
  }

  // Accounts lines and columns up to input offset `end`, within this block.
  void TrackTo(std::uint64_t end) {
    if (end > tracked_)
      Advance(current_in_ + (tracked_ - block_start_), static_cast<std::size_t>(end - tracked_));
  }

  void Advance(const std::uint8_t* p, std::size_t n) {
    if (in_ == Form::kUtf16) {
      in_big_ ? Advance16<true>(p, n) : Advance16<false>(p, n);
      return;
    }
    const std::size_t lf = k_.count_lines(p, n);
    if (lf) {
      line_ += lf;
      const std::uint8_t* last = p + n;
      while (*--last != '\n') {
      }
      column_ = CountChars(last + 1, static_cast<std::size_t>(p + n - last - 1), in_ == Form::kUtf8);
    } else {
      column_ += CountChars(p, n, in_ == Form::kUtf8);
    }
    tracked_ += n;
  }

  // The same over whole units: a line feed is the unit 0x000A, and a
  // surrogate pair one column.
  template <bool kBig>
  void Advance16(const std::uint8_t* p, std::size_t n) {
    const std::size_t units = n / 2;
    std::size_t lf = 0;
    for (std::size_t k = 0; k < units; ++k) lf += Unit16<kBig>(p + 2 * k) == '\n';
    std::size_t from = 0;
    if (lf) {
      line_ += lf;
      from = units;
      while (Unit16<kBig>(p + 2 * (from - 1)) != '\n') --from;
      column_ = 0;
    }
    std::size_t low = 0;
    for (std::size_t k = from; k < units; ++k) low += (Unit16<kBig>(p + 2 * k) & 0xFC00) == 0xDC00;
    column_ += units - from - low + (n & 1);
    tracked_ += n;
  }

  std::size_t Eol(const std::uint8_t* s, std::size_t n, std::uint8_t* out) {
    if (out_ == Form::kUtf16) return Eol16(s, n, out);
    std::size_t w = 0;
    if (o_.eol == LineEnds::kLf) {
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = s[i];
        if (pending_cr_) {
          pending_cr_ = false;
          if (b == '\n') changed_ = true;
          else out[w++] = '\r';
        }
        if (b == '\r') pending_cr_ = true;
        else out[w++] = b;
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = s[i];
        if (b == '\n' && last_ != '\r') {
          out[w++] = '\r';
          changed_ = true;
        }
        out[w++] = b;
        last_ = b;
      }
    }
    return w;
  }

  // Line ends of UTF-16 output, unit by unit (the stage holds whole units).
  std::size_t Eol16(const std::uint8_t* s, std::size_t n, std::uint8_t* out) {
    std::size_t w = 0;
    for (std::size_t i = 0; i + 2 <= n; i += 2) {
      const std::uint32_t u = Unit16(s + i, out_big_);
      if (o_.eol == LineEnds::kLf) {
        if (pending_cr_) {
          pending_cr_ = false;
          if (u == '\n') changed_ = true;
          else w += PutUtf16('\r', out + w, out_big_);
        }
        if (u == '\r') {
          pending_cr_ = true;
          continue;
        }
      } else {
        if (u == '\n' && last_ != '\r') {
          w += PutUtf16('\r', out + w, out_big_);
          changed_ = true;
        }
        last_ = u == '\r' ? '\r' : 0;
      }
      std::memcpy(out + w, s + i, 2);
      w += 2;
    }
    return w;
  }

  const TranscodeOptions& o_;
  const Kernels& k_;
  const Form in_, out_;
  bool in_big_;         // UTF-16 input: big-endian
  const bool out_big_;  // UTF-16 output: big-endian
  bool order_known_;    // UTF-16 input: its order is known (by its name, or by now)
  bool mark_pending_;   // UTF-16 output: the mark goes before the first character
  bool compare_ = false;
  bool cross16_ = false;  // UTF-16 on one side only: any text changes
  const transcode::Map8* map8_ = nullptr;
  const transcode::ToUtf8* to_utf8_ = nullptr;
  const transcode::FromUtf8* from_utf8_ = &kNoFromUtf8;  // UTF-16 runs to Unicode read none
  std::uint8_t units_[256][2] = {};  // 8-bit to UTF-16: each byte's unit, in the output's order
  Run16Fn run16_ = nullptr;
  std::uint32_t swapped_ = 0;  // UTF-16 in the other order: nonzero once a unit changed
  TranscodeResult result_;
  std::vector<std::uint8_t> scratch_;
  std::uint8_t carry_[8] = {};
  std::size_t carry_len_ = 0;
  std::uint64_t block_start_ = 0;
  const std::uint8_t* current_in_ = nullptr;
  std::uint64_t tracked_ = 0;  // input offset up to which line_ and column_ are counted
  std::uint64_t line_ = 1, column_ = 0;
  bool started_ = false;
  bool at_start_ = true;
  bool stopped_ = false;
  bool changed_ = false;
  bool pending_cr_ = false;
  std::uint8_t last_ = 0;
};

}  // namespace

TranscodeResult TranscodeBuffer(std::span<const std::uint8_t> in, std::string* out,
                                const TranscodeOptions& options) {
  Transcoder t(options);
  const std::size_t before = out->size();
  std::vector<std::uint8_t> buf;
  std::size_t done = 0;
  // The same blocks as a file, so block edges are met here too.
  while (done < in.size()) {
    const std::size_t n = std::min(kTranscodeBlockSize, in.size() - done);
    if (options.inspect) options.inspect(in.subspan(done, n));
    buf.resize(Transcoder::MaxOutput(options, n));
    const std::size_t w = t.Feed(in.data() + done, n, buf.data());
    if (t.stopped()) break;
    out->append(reinterpret_cast<const char*>(buf.data()), w);
    done += n;
    if (options.progress) options.progress(done);
  }
  if (!t.stopped()) {
    buf.resize(Transcoder::MaxOutput(options, 8));
    const std::size_t w = t.Finish(buf.data());
    if (!t.stopped()) out->append(reinterpret_cast<const char*>(buf.data()), w);
  }
  TranscodeResult r = t.TakeResult();
  if (t.stopped()) {
    out->resize(before);
    r.status = TranscodeStatus::kUnmappable;
    r.bytes_out = 0;
  }
  return r;
}

struct TranscodePass::Impl {
  explicit Impl(const TranscodeOptions& o) : options(o), t(options) {}
  TranscodeOptions options;  // the transcoder keeps a reference
  Transcoder t;
};

TranscodePass::TranscodePass(const TranscodeOptions& options) : impl_(std::make_unique<Impl>(options)) {}
TranscodePass::~TranscodePass() = default;
std::size_t TranscodePass::MaxOutput(const TranscodeOptions& options, std::size_t n) {
  return Transcoder::MaxOutput(options, n);
}
std::size_t TranscodePass::Feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  return impl_->t.Feed(in, n, out);
}
std::size_t TranscodePass::Finish(std::uint8_t* out) { return impl_->t.Finish(out); }
bool TranscodePass::stopped() const { return impl_->t.stopped(); }
TranscodeResult TranscodePass::TakeResult() { return impl_->t.TakeResult(); }

}  // namespace vesmira
