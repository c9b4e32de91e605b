#include "conversion/transcode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "conversion/catalogue.h"
#include "conversion/transcode_kernels.h"
#include "conversion/transcode_pass.h"
#include "conversion/translit_table.h"

namespace vesmira {

const char* TranslitText(char32_t cp) {
  const TranslitEntry* end = kTranslitTable + kTranslitCount;
  const TranslitEntry* it = std::lower_bound(kTranslitTable, end, cp,
                                             [](const TranslitEntry& e, char32_t c) { return e.code_point < c; });
  return it != end && it->code_point == cp ? it->text : nullptr;
}

namespace {

using transcode::Kernels;

constexpr std::uint8_t kBom[3] = {0xEF, 0xBB, 0xBF};

inline bool IsContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

std::size_t CountChars(const std::uint8_t* p, std::size_t n, bool utf8) {
  if (!utf8) return n;
  std::size_t c = 0;
  for (std::size_t i = 0; i < n; ++i) c += !IsContinuation(p[i]);
  return c;
}

std::size_t PutUtf8(char32_t cp, std::uint8_t* o) {
  if (cp < 0x80) {
    o[0] = static_cast<std::uint8_t>(cp);
    return 1;
  }
  if (cp < 0x800) {
    o[0] = static_cast<std::uint8_t>(0xC0 | (cp >> 6));
    o[1] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    o[0] = static_cast<std::uint8_t>(0xE0 | (cp >> 12));
    o[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    o[2] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    return 3;
  }
  o[0] = static_cast<std::uint8_t>(0xF0 | (cp >> 18));
  o[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F));
  o[2] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
  o[3] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
  return 4;
}

// One UTF-8 character at p[0..avail): a code point, an invalid unit, or a
// sequence cut short that more input may complete. An invalid unit is the
// lead byte with the continuation bytes that follow it, up to the length the
// lead announces (so an overlong form or a surrogate is one unit); a lone
// continuation byte is a unit of its own.
struct Decoded {
  enum Kind { kChar, kInvalid, kNeedMore } kind;
  char32_t cp;
  std::size_t len;      // bytes consumed
  std::size_t shown;    // bytes worth showing in a message (len, plus the byte that broke it)
};

Decoded DecodeOne(const std::uint8_t* p, std::size_t avail, bool at_end) {
  const std::uint8_t b = p[0];
  if (b < 0x80) return {Decoded::kChar, b, 1, 1};
  std::size_t len = 1;
  std::uint8_t lo = 0x80, hi = 0xBF;
  bool bad_lead = false;
  if (b < 0xC0) {
    return {Decoded::kInvalid, kUndefinedChar, 1, 1};
  } else if (b < 0xE0) {
    len = 2;
    bad_lead = b < 0xC2;
  } else if (b < 0xF0) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b < 0xF8) {
    len = 4;
    bad_lead = b > 0xF4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return {Decoded::kInvalid, kUndefinedChar, 1, 1};
  }
  bool bad = bad_lead;
  std::size_t k = 1;
  for (; k < len; ++k) {
    if (k >= avail) {
      if (!at_end) return {Decoded::kNeedMore, kUndefinedChar, 0, 0};
      return {Decoded::kInvalid, kUndefinedChar, k, k};
    }
    const std::uint8_t c = p[k];
    if (!IsContinuation(c)) return {Decoded::kInvalid, kUndefinedChar, k, k + 1};
    if (k == 1 && (c < lo || c > hi)) bad = true;
  }
  if (bad) return {Decoded::kInvalid, kUndefinedChar, len, len};
  char32_t cp = b & (0x7F >> len);
  for (k = 1; k < len; ++k) cp = (cp << 6) | (p[k] & 0x3F);
  return {Decoded::kChar, cp, len, len};
}

// Converts the input handed to it block after block; the state between
// blocks is a cut UTF-8 sequence, a CR whose LF may follow, and where the
// first problem was. Output per input byte is at most four bytes.
class Transcoder {
 public:
  explicit Transcoder(const TranscodeOptions& o)
      : o_(o), k_(transcode::ActiveTranscodeKernels()), utf8_in_(o.from == Charset::kUtf8),
        utf8_out_(o.to == Charset::kUtf8) {
    if (!utf8_in_ && !utf8_out_) map8_ = transcode::MakeMap8(o.from, o.to);
    if (!utf8_in_ && utf8_out_) to_utf8_ = transcode::MakeToUtf8(o.from);
    if (utf8_in_ && !utf8_out_) from_utf8_ = transcode::MakeFromUtf8(o.to);
    compare_ = !utf8_in_ && !utf8_out_ && o.from != o.to;
  }

  // Output bytes per input byte at most: four for translit text ("EUR",
  // "(C)") from one 8-bit byte, three for UTF-8 from one byte, two for a
  // LF that gains a CR or a byte that becomes "?" after a cut sequence.
  static std::size_t MaxOutput(const TranscodeOptions& o, std::size_t n) {
    const std::size_t factor = o.policy == Unmappable::kTranslit ? 4
                               : o.to == Charset::kUtf8 && o.from != Charset::kUtf8 ? 3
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
    std::size_t w = 0;
    if (!started_) {
      started_ = true;
      if (utf8_out_ && o_.byte_order_mark) {
        std::memcpy(stage, kBom, 3);
        w = 3;
      }
    }
    block_start_ = result_.bytes_in;
    current_in_ = in;
    result_.bytes_in += n;
    if (utf8_in_) {
      w = FeedUtf8(in, n, stage, w);
    } else {
      w = Feed8(in, n, stage, w);
    }
    if (stopped_) return 0;
    if (!result_.problem) TrackTo(result_.bytes_in - carry_len_);
    const std::size_t written = o_.eol == LineEnds::kKeep ? w : Eol(stage, w, out);
    result_.bytes_out += written;
    return written;
  }

  // End of input: a sequence still cut is invalid; a held CR goes out.
  std::size_t Finish(std::uint8_t* out) {
    std::uint8_t* stage = o_.eol == LineEnds::kKeep ? out : (scratch_.resize(MaxOutput(o_, 8)), scratch_.data());
    std::size_t w = 0;
    if (!started_) {
      started_ = true;
      if (utf8_out_ && o_.byte_order_mark) {
        std::memcpy(stage, kBom, 3);
        w = 3;
      }
    }
    block_start_ = result_.bytes_in;
    std::size_t i = 0;
    while (i < carry_len_) {
      const Decoded d = DecodeOne(carry_ + i, carry_len_ - i, true);
      w = Handle(d, carry_ + i, carry_len_ - i, block_start_ - carry_len_ + i, stage, w);
      if (stopped_) return 0;
      if (!result_.problem) Advance(carry_ + i, d.len);
      i += d.len;
    }
    carry_len_ = 0;
    std::size_t written = o_.eol == LineEnds::kKeep ? w : Eol(stage, w, out);
    if (pending_cr_) {
      out[written++] = '\r';
      pending_cr_ = false;
    }
    result_.bytes_out += written;
    return written;
  }

  bool stopped() const { return stopped_; }

  TranscodeResult TakeResult() {
    result_.identical = !changed_ && result_.dropped == 0 && result_.transliterated == 0 &&
                        result_.bytes_in == result_.bytes_out;
    return std::move(result_);
  }

 private:
  std::size_t Feed8(const std::uint8_t* in, std::size_t n, std::uint8_t* o, std::size_t w) {
    const std::size_t w0 = w;
    std::size_t i = 0;
    const auto& dec = DecodeTable(o_.from);
    while (i < n) {
      std::size_t k;
      if (utf8_out_) {
        std::size_t wr = 0;
        k = k_.to_utf8(to_utf8_, in + i, n - i, o + w, &wr);
        w += wr;
      } else {
        k = k_.map8(map8_, in + i, n - i, o + w);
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
        if (utf8_out_) {
          k = k_.validate_utf8(in + i, n - i);
          std::memcpy(o + w, in + i, k);
          w += k;
        } else {
          std::size_t wr = 0;
          k = k_.from_utf8(from_utf8_, in + i, n - i, o + w, &wr);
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
        if (utf8_out_) w += PutUtf8(0xFFFD, o + w);
        else o[w++] = '?';
      }
      return w;
    }
    const char32_t cp = d.cp;
    if (first && utf8_in_ && cp == 0xFEFF) {  // a leading mark is no text
      if (!(utf8_out_ && o_.byte_order_mark)) changed_ = true;
      return w;
    }
    if (utf8_out_) return w + PutUtf8(cp, o + w);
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
    const std::size_t lf = k_.count_lines(p, n);
    if (lf) {
      line_ += lf;
      const std::uint8_t* last = p + n;
      while (*--last != '\n') {
      }
      column_ = CountChars(last + 1, static_cast<std::size_t>(p + n - last - 1), utf8_in_);
    } else {
      column_ += CountChars(p, n, utf8_in_);
    }
    tracked_ += n;
  }

  std::size_t Eol(const std::uint8_t* s, std::size_t n, std::uint8_t* out) {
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

 public:
  // The block being fed, for tracking positions inside it.
  void SetCurrent(const std::uint8_t* in) { current_in_ = in; }

 private:
  const TranscodeOptions& o_;
  const Kernels& k_;
  const bool utf8_in_, utf8_out_;
  bool compare_ = false;
  transcode::Map8 map8_{};
  transcode::ToUtf8 to_utf8_{};
  transcode::FromUtf8 from_utf8_{};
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
}  // namespace vesmira

namespace vesmira {
namespace {

std::string Hex(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

std::string Utf8String(char32_t cp) {
  std::uint8_t b[4];
  return std::string(reinterpret_cast<const char*>(b), PutUtf8(cp, b));
}

}  // namespace

std::string DescribeProblem(const TranscodeProblem& p, Charset from, Charset to) {
  std::string s = "line " + std::to_string(p.line) + ", column " + std::to_string(p.column) + ": ";
  if (p.invalid_input) {
    s += "invalid " + std::string(CanonicalName(from)) + " (bytes";
    for (unsigned char c : p.bytes) {
      char buf[4];
      std::snprintf(buf, sizeof buf, " %02X", c);
      s += buf;
    }
    return s + ")";
  }
  // A control character is named, not shown: it would act on the terminal.
  const bool printable = p.code_point >= 0x20 && p.code_point != 0x7F &&
                         !(p.code_point >= 0x80 && p.code_point < 0xA0) && p.code_point < 0x110000;
  if (printable) s += "\"" + Utf8String(p.code_point) + "\" ";
  s += "(" + Hex(p.code_point) + ") cannot be written in " + std::string(CanonicalName(to));
  return s;
}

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
