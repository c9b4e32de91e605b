// The C face of the core for the page's worker: the detector and the
// transcoder one block at a time, the repair of an earlier wrong conversion,
// answers as JSON text made here (names and numbers only; a problem's
// description is escaped). One file at a time: the worker is single-threaded
// and handles one message after another.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <emscripten/emscripten.h>

#include "conversion/charsets/charset_names.h"
#include "conversion/charsets/charsets.h"
#include "conversion/detect/detector.h"
#include "conversion/repair/repair.h"
#include "conversion/transcode/transcode.h"
#include "conversion/transcode/transcode_pass.h"

namespace {

using namespace vesmira;

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

std::string answer;  // the last JSON answer, valid until the next call
std::unique_ptr<Detector> detector;
std::unique_ptr<TranscodePass> pass;
std::optional<TranscodeOptions> pass_options;
std::uint32_t crc = 0;
std::uint32_t crc_table[256];
RepairFinding repair;   // what vw_repair_find found last
std::string repaired;   // vw_repair_undo's text, until released

const char* Kind(Detection::Kind k) {
  switch (k) {
    case Detection::Kind::kCharset: return "charset";
    case Detection::Kind::kAscii: return "ascii";
    case Detection::Kind::kEmpty: return "empty";
    case Detection::Kind::kUnknown: break;
  }
  return "unknown";
}

const char* Status(TranscodeStatus s) {
  switch (s) {
    case TranscodeStatus::kOk: return "ok";
    case TranscodeStatus::kInputError: return "input-error";
    case TranscodeStatus::kOutputError: return "output-error";
    case TranscodeStatus::kUnmappable: break;
  }
  return "unmappable";
}

}  // namespace

extern "C" {

// Every charset the converter reads and writes, by index, with its names.
EMSCRIPTEN_KEEPALIVE const char* vw_charsets() {
  answer = "{\"threshold\":" + Number(kDetectThreshold) + ",\"charsets\":[";
  for (int i = 0; i < kCharsetKinds; ++i) {
    const auto c = static_cast<Charset>(i);
    if (i) answer += ',';
    answer += "{\"name\":" + Quoted(CanonicalName(c)) + ",\"aliases\":[";
    bool first = true;
    for (std::string_view a : CharsetAliases(c)) {
      if (!first) answer += ',';
      first = false;
      answer += Quoted(a);
    }
    answer += "]}";
  }
  answer += "]}";
  return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE void vw_detect_begin() { detector = std::make_unique<Detector>(); }

EMSCRIPTEN_KEEPALIVE void vw_detect_feed(const std::uint8_t* p, std::size_t n) { detector->Feed(p, n); }

EMSCRIPTEN_KEEPALIVE const char* vw_detect_finish() {
  const Detection d = detector->Finish();
  detector.reset();
  answer = std::string("{\"kind\":\"") + Kind(d.kind) + "\",\"charset\":" + std::to_string(Index(d.charset)) +
           ",\"confidence\":" + Number(d.confidence) + ",\"mark\":" + (d.byte_order_mark ? "true" : "false") +
           ",\"family\":" + Quoted(d.family) + ",\"reason\":" + Quoted(d.reason) + ",\"ranked\":[";
  for (std::size_t i = 0; i < d.ranked.size(); ++i) {
    if (i) answer += ',';
    answer += "{\"charset\":" + std::to_string(Index(d.ranked[i].charset)) +
              ",\"score\":" + Number(d.ranked[i].score) + "}";
  }
  answer += "]}";
  return answer.c_str();
}

// policy: 0 stop, 1 drop, 2 nearest text (vesmira-convert's default, -c,
// --translit); eol: 0 keep, 1 lf, 2 crlf.
EMSCRIPTEN_KEEPALIVE int vw_pass_begin(int from, int to, int policy, int mark, int eol) {
  if (from < 0 || from >= kCharsetKinds || to < 0 || to >= kCharsetKinds || policy < 0 || policy > 2 || eol < 0 ||
      eol > 2)
    return 0;
  TranscodeOptions o;
  o.from = static_cast<Charset>(from);
  o.to = static_cast<Charset>(to);
  o.policy = policy == 0 ? Unmappable::kStop : policy == 1 ? Unmappable::kDrop : Unmappable::kTranslit;
  o.byte_order_mark = mark != 0 && o.to == Charset::kUtf8;
  o.eol = eol == 0 ? LineEnds::kKeep : eol == 1 ? LineEnds::kLf : LineEnds::kCrlf;
  pass_options = o;
  pass = std::make_unique<TranscodePass>(o);
  crc = 0xFFFFFFFFu;
  return 1;
}

// Room the output of n input bytes can need (the end of input included).
EMSCRIPTEN_KEEPALIVE std::size_t vw_pass_max_output(std::size_t n) {
  return TranscodePass::MaxOutput(*pass_options, n) + TranscodePass::MaxOutput(*pass_options, 8);
}

// Converts n bytes; the output's CRC-32 (for the zip) is kept on the way.
EMSCRIPTEN_KEEPALIVE std::size_t vw_pass_feed(const std::uint8_t* in, std::size_t n, std::uint8_t* out, int last) {
  std::size_t w = pass->Feed(in, n, out);
  if (!pass->stopped() && last) w += pass->Finish(out + w);
  if (pass->stopped()) return 0;
  for (std::size_t i = 0; i < w; ++i) crc = crc_table[(crc ^ out[i]) & 0xFF] ^ (crc >> 8);
  return w;
}

EMSCRIPTEN_KEEPALIVE int vw_pass_stopped() { return pass->stopped() ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE const char* vw_pass_end() {
  const bool stopped = pass->stopped();
  TranscodeResult r = pass->TakeResult();
  if (stopped) r.status = TranscodeStatus::kUnmappable;
  answer = std::string("{\"status\":\"") + Status(r.status) + "\",\"bytesIn\":" + std::to_string(r.bytes_in) +
           ",\"bytesOut\":" + std::to_string(stopped ? 0 : r.bytes_out) + ",\"dropped\":" + std::to_string(r.dropped) +
           ",\"transliterated\":" + std::to_string(r.transliterated) + ",\"crc\":" + std::to_string(~crc) +
           ",\"problem\":" +
           (r.problem ? Quoted(DescribeProblem(*r.problem, pass_options->from, pass_options->to)) : "null") +
           ",\"problemLine\":" + (r.problem ? std::to_string(r.problem->line) : "0") + "}";
  pass.reset();
  return answer.c_str();
}

// Looks for an earlier wrong conversion in the start of a file (a MiB is
// plenty): {"found":false}, or the chain that made it and how sure.
EMSCRIPTEN_KEEPALIVE const char* vw_repair_find(const std::uint8_t* p, std::size_t n) {
  repair = FindRepair({p, n});
  if (!repair.found) {
    answer = "{\"found\":false}";
    return answer.c_str();
  }
  answer = "{\"found\":true,\"original\":" + Quoted(repair.chain.original) + ",\"readings\":[";
  for (std::size_t i = 0; i < repair.chain.wrong_readings.size(); ++i)
    answer += (i ? "," : "") + Quoted(repair.chain.wrong_readings[i]);
  answer += "],\"description\":" + Quoted(DescribeRepair(repair.chain)) +
            ",\"confidence\":" + Number(repair.confidence) + "}";
  return answer.c_str();
}

// Undoes what vw_repair_find found, on the whole text: {"ok":true,"size":N}
// with the UTF-8 text at vw_repaired(), or {"ok":false,"reason":...} where
// some of it does not undo exactly.
EMSCRIPTEN_KEEPALIVE const char* vw_repair_undo(const std::uint8_t* p, std::size_t n) {
  std::string reason;
  if (!repair.found || !UndoRepair(repair.chain, {p, n}, &repaired, &reason)) {
    answer = "{\"ok\":false,\"reason\":" + Quoted(repair.found ? reason : "nothing was found to undo") + "}";
    return answer.c_str();
  }
  answer = "{\"ok\":true,\"size\":" + std::to_string(repaired.size()) + "}";
  return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* vw_repaired() { return repaired.data(); }

EMSCRIPTEN_KEEPALIVE void vw_repaired_release() { std::string().swap(repaired); }

EMSCRIPTEN_KEEPALIVE const char* vw_kernel() { return TranscodeKernelName(); }

}  // extern "C"

namespace {
// The zip's CRC-32 (polynomial EDB88320), its table filled before main.
const bool crc_ready = [] {
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[i] = c;
  }
  return true;
}();
}  // namespace
