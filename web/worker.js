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
    for (var off = 0; off < m.file.size; off += BLOCK) {
      var block = readBlock(m.file, off, BLOCK);
      HEAPU8.set(block, buf);
      _vw_detect_feed(buf, block.length);
      progress(m.id, 'detect', off + block.length, m.file.size);
    }
    // Repair of earlier wrong conversions goes here once the core finds
    // them: an array of offers beside the detection (the page shows them).
    self.postMessage({ type: 'detected', id: m.id, detection: answer(_vw_detect_finish()), repairs: [] });
  } finally {
    _free(buf);
  }
}

// Runs the transcoder over [0, limit) of the file; `sink` takes each block's
// output as a copy. Returns the core's result.
function transcode(m, limit, sink, report) {
  if (!_vw_pass_begin(m.from, m.to, m.policy, m.mark ? 1 : 0, m.eol)) throw new Error('bad options');
  var inBuf = _malloc(BLOCK);
  var outBuf = _malloc(_vw_pass_max_output(BLOCK));
  try {
    var off = 0;
    do {
      var block = readBlock(m.file, off, Math.min(BLOCK, limit - off));
      var last = off + block.length >= m.file.size;
      HEAPU8.set(block, inBuf);
      var w = _vw_pass_feed(inBuf, block.length, outBuf, last ? 1 : 0);
      if (_vw_pass_stopped()) break;
      sink(HEAPU8.slice(outBuf, outBuf + w));
      off += block.length;
      if (report) progress(m.id, 'convert', off, m.file.size);
    } while (off < limit);
    return answer(_vw_pass_end());
  } finally {
    _free(inBuf);
    _free(outBuf);
  }
}

function preview(m) {
  var parts = [];
  // UTF-8 text whatever the output: broken input shows as U+FFFD.
  var o = { id: m.id, file: m.file, from: m.from, to: m.utf8, policy: 2, mark: false, eol: 0 };
  transcode(o, Math.min(m.file.size, PREVIEW_BYTES), function (b) { parts.push(b); }, false);
  var text = new TextDecoder('utf-8').decode(concat(parts));
  self.postMessage({ type: 'preview', id: m.id, from: m.from, text: text, whole: m.file.size <= PREVIEW_BYTES });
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
  var result = transcode(m, m.file.size, function (b) { parts.push(b); }, true);
  var blob = result.status === 'ok' ? new Blob(parts, { type: 'application/octet-stream' }) : null;
  self.postMessage({ type: 'converted', id: m.id, seq: m.seq, result: result, blob: blob });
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
    self.postMessage({ type: 'failed', id: m.id, seq: m.seq, what: m.type, message: String(err && err.message || err) });
  }
}
