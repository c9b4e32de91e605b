'use strict';
// The page's worker: reads the chosen files in blocks and runs the core over
// them, so the page never waits on a conversion. It answers the page and
// nothing else. The core (core.js, with the WebAssembly inlined) follows this
// script in the same worker.
var BLOCK = 1 << 20;
var PREVIEW_BYTES = 64 << 10;
var ready = false;
var queue = [];
var Module = {
  onRuntimeInitialized: function () {
    ready = true;
    while (queue.length) handle(queue.shift());
  },
};

self.onmessage = function (e) {
  if (ready) handle(e.data);
  else queue.push(e.data);
};

function now() { return performance.timeOrigin + performance.now(); }

function answer(ptr) { return JSON.parse(UTF8ToString(ptr)); }

var reader = new FileReaderSync();
function readBlock(file, off, n) {
  return new Uint8Array(reader.readAsArrayBuffer(file.slice(off, Math.min(file.size, off + n))));
}

// Per block, so the page's bar moves; `at` lets it tell the rate.
function progress(id, phase, done, total) {
  self.postMessage({ type: 'progress', id: id, phase: phase, done: done, total: total, at: now() });
}

function detect(m) {
  var buf = _malloc(BLOCK);
  try {
    _vw_detect_begin();
    var first = null;
    for (var off = 0; off < m.file.size; off += BLOCK) {
      var block = readBlock(m.file, off, BLOCK);
      if (off === 0) first = block;
      HEAPU8.set(block, buf);
      _vw_detect_feed(buf, block.length);
      progress(m.id, 'detect', off + block.length, m.file.size);
    }
    var detection = answer(_vw_detect_finish());
    // A UTF-8 file may be text converted wrongly before: the offer of its
    // repair goes beside the detection, found in its first block.
    var repairs = [];
    if (first && detection.kind === 'charset' && detection.charset === m.utf8) {
      HEAPU8.set(first, buf);
      var found = answer(_vw_repair_find(buf, first.length));
      if (found.found) repairs.push(found);
    }
    self.postMessage({ type: 'detected', id: m.id, detection: detection, repairs: repairs });
  } finally {
    _free(buf);
  }
}

// The file with its earlier wrong conversion undone, as UTF-8 bytes; the
// last one is kept, since the preview and each conversion ask for it.
var repaired = null;
function repairedText(m) {
  if (repaired && repaired.id === m.id) return repaired.bytes;
  repaired = null;
  var all = readBlock(m.file, 0, m.file.size);
  var p = _malloc(Math.max(1, all.length));
  try {
    HEAPU8.set(all, p);
    var found = answer(_vw_repair_find(p, Math.min(all.length, BLOCK)));
    var undone = found.found ? answer(_vw_repair_undo(p, all.length)) : { ok: false, reason: 'nothing to undo' };
    if (!undone.ok) throw new RepairError(undone.reason);
    var at = _vw_repaired();
    repaired = { id: m.id, bytes: HEAPU8.slice(at, at + undone.size) };
    return repaired.bytes;
  } finally {
    _vw_repaired_release();
    _free(p);
  }
}
function RepairError(message) { this.message = message; }

// What a pass reads: the file, or its repaired text.
function source(m) { return m.repair ? repairedText(m) : m.file; }
function sizeOf(src) { return src instanceof Uint8Array ? src.length : src.size; }
function readFrom(src, off, n) {
  return src instanceof Uint8Array ? src.subarray(off, Math.min(src.length, off + n)) : readBlock(src, off, n);
}

// Runs the transcoder over [0, limit) of the source; `sink` takes each
// block's output as a copy. Returns the core's result.
function transcode(m, src, limit, sink, report) {
  if (!_vw_pass_begin(m.from, m.to, m.policy, m.mark ? 1 : 0, m.eol)) throw new Error('bad options');
  var inBuf = _malloc(BLOCK);
  var outBuf = _malloc(_vw_pass_max_output(BLOCK));
  var size = sizeOf(src);
  try {
    var off = 0;
    do {
      var block = readFrom(src, off, Math.min(BLOCK, limit - off));
      var last = off + block.length >= size;
      HEAPU8.set(block, inBuf);
      var w = _vw_pass_feed(inBuf, block.length, outBuf, last ? 1 : 0);
      if (_vw_pass_stopped()) break;
      sink(HEAPU8.slice(outBuf, outBuf + w));
      off += block.length;
      if (report) progress(m.id, 'convert', off, size);
    } while (off < limit);
    return answer(_vw_pass_end());
  } finally {
    _free(inBuf);
    _free(outBuf);
  }
}

function preview(m) {
  var parts = [];
  var src = source(m);
  // UTF-8 text whatever the output: broken input shows as U+FFFD.
  var o = { id: m.id, from: m.from, to: m.utf8, policy: 2, mark: false, eol: 0 };
  transcode(o, src, Math.min(sizeOf(src), PREVIEW_BYTES), function (b) { parts.push(b); }, false);
  var text = new TextDecoder('utf-8').decode(concat(parts));
  self.postMessage({ type: 'preview', id: m.id, from: m.from, repair: !!m.repair, text: text,
    whole: sizeOf(src) <= PREVIEW_BYTES });
}

function concat(parts) {
  var n = 0;
  parts.forEach(function (p) { n += p.length; });
  var all = new Uint8Array(n);
  n = 0;
  parts.forEach(function (p) { all.set(p, n); n += p.length; });
  return all;
}

function convert(m) {
  var parts = [];
  var src = source(m);
  var result = transcode(m, src, sizeOf(src), function (b) { parts.push(b); }, true);
  var blob = result.status === 'ok' ? new Blob(parts, { type: 'application/octet-stream' }) : null;
  self.postMessage({ type: 'converted', id: m.id, seq: m.seq, repair: !!m.repair, result: result, blob: blob });
}

function handle(m) {
  try {
    if (m.type === 'hello') {
      self.postMessage({ type: 'hello', core: answer(_vw_charsets()), kernel: UTF8ToString(_vw_kernel()) });
    } else if (m.type === 'detect') {
      detect(m);
    } else if (m.type === 'preview') {
      preview(m);
    } else if (m.type === 'convert') {
      convert(m);
    }
  } catch (err) {
    self.postMessage({ type: 'failed', id: m.id, seq: m.seq, what: err instanceof RepairError ? 'repair' : m.type,
      message: String(err && err.message || err) });
  }
}
