'use strict';
// The page: files chosen or dropped, each one detected, previewed and
// converted by the core in a worker; the results as download links and one
// stored zip. File names and text reach the page through textContent only.
(function () {
  var TEXT = {
    en: {
      title: 'Vesmira',
      lead: 'Converts Lithuanian text files between the old code pages, Windows-1257, the ISO sets, UTF-8, UTF-16 and ASCII. The files are read and converted on this device: nothing is sent anywhere.',
      language: 'Lietuviškai',
      files: 'Files',
      choose: 'Choose files',
      drop: 'or drop them here (several at once).',
      output: 'Output',
      to: 'Write as',
      eol: 'Line ends',
      'eol-keep': 'as they are',
      'eol-lf': 'LF (Linux, macOS)',
      'eol-crlf': 'CR LF (Windows)',
      policy: 'Characters the output cannot hold',
      'policy-stop': 'stop and show where',
      'policy-drop': 'leave them out',
      'policy-translit': 'write the nearest text',
      mark: 'Byte-order mark (UTF-8 only)',
      results: 'Converted files',
      zip: 'Download all as one zip',
      privacy: 'Vesmira runs inside this page. It asks the network for nothing; you can use it offline, from a USB stick.',
      readAs: 'Read as',
      choosePlaceholder: '— choose —',
      reading: 'Reading…',
      converting: 'Converting…',
      detected: 'Detected: {name}, confidence {conf}.',
      family: ' These code pages hold the letters alike: {family}.',
      withMark: ' It starts with a byte-order mark.',
      ascii: 'Plain ASCII: no letters beyond the English ones.',
      empty: 'Empty file.',
      unsure: 'Not sure which code page this is. Choose one under “Read as”.',
      unknown: 'This does not look like Lithuanian text in a known code page ({reason}). Choose one under “Read as” if you know it.',
      others: 'Other readings: {list}.',
      chosen: 'Read as {name}, as you chose.',
      preview: 'Preview, read as {name}',
      previewPart: 'Preview of the beginning, read as {name}',
      download: 'Download {name}',
      remove: 'Remove',
      removeLabel: 'Remove {name}',
      done: '{size} written.',
      dropped: ' {n} characters left out.',
      translit: ' {n} characters written as their nearest text.',
      stopped: 'Not converted: {problem}. Choose another way under “Characters the output cannot hold”, or another code page.',
      failed: 'This file could not be read ({message}).',
      tooBig: 'The zip holds files below 4 GiB only.',
      bytes: '{n} bytes',
      repairFound: 'This text looks converted wrongly before: {what} (confidence {conf}).',
      repairUndo: 'Undo that before converting',
      undone: 'Undone: {what}.',
      previewRepaired: 'Preview with the wrong conversion undone',
      repairFailed: 'It does not all undo exactly ({message}), so nothing was written. Untick “Undo that before converting” to convert it as it is.',
      step: '{from} read as {reading}, saved as UTF-8',
      then: ', then ',
    },
    lt: {
      title: 'Vesmira',
      lead: 'Perkoduoja lietuviškus tekstinius failus tarp senųjų kodų lentelių, Windows-1257, ISO rinkinių, UTF-8, UTF-16 ir ASCII. Failai skaitomi ir perkoduojami šiame įrenginyje: niekas niekur nesiunčiama.',
      language: 'English',
      files: 'Failai',
      choose: 'Pasirinkti failus',
      drop: 'arba nutempkite juos čia (galima kelis).',
      output: 'Išvestis',
      to: 'Rašyti koduote',
      eol: 'Eilučių pabaigos',
      'eol-keep': 'kaip yra',
      'eol-lf': 'LF (Linux, macOS)',
      'eol-crlf': 'CR LF (Windows)',
      policy: 'Simboliai, kurių išvesties koduotėje nėra',
      'policy-stop': 'sustoti ir parodyti, kur',
      'policy-drop': 'praleisti',
      'policy-translit': 'rašyti artimiausią tekstą',
      mark: 'Baitų tvarkos žymė (tik UTF-8)',
      results: 'Perkoduoti failai',
      zip: 'Atsisiųsti viską vienu ZIP',
      privacy: 'Vesmira veikia šiame puslapyje. Ji nieko neprašo iš tinklo; galite ją naudoti be interneto, iš USB atmintinės.',
      readAs: 'Skaityti kaip',
      choosePlaceholder: '— pasirinkite —',
      reading: 'Skaitoma…',
      converting: 'Perkoduojama…',
      detected: 'Atpažinta: {name}, patikimumas {conf}.',
      family: ' Šios kodų lentelės raides laiko vienodai: {family}.',
      withMark: ' Failas prasideda baitų tvarkos žyme.',
      ascii: 'Grynas ASCII: lietuviškų raidžių nėra.',
      empty: 'Tuščias failas.',
      unsure: 'Neaišku, kokia tai kodų lentelė. Pasirinkite ją ties „Skaityti kaip“.',
      unknown: 'Tai nepanašu į lietuvišką tekstą žinoma kodų lentele ({reason}). Jei ją žinote, pasirinkite ties „Skaityti kaip“.',
      others: 'Kiti variantai: {list}.',
      chosen: 'Skaitoma kaip {name}, kaip pasirinkote.',
      preview: 'Peržiūra, skaitant kaip {name}',
      previewPart: 'Pradžios peržiūra, skaitant kaip {name}',
      download: 'Atsisiųsti {name}',
      remove: 'Pašalinti',
      removeLabel: 'Pašalinti {name}',
      done: 'Įrašyta {size}.',
      dropped: ' Praleista simbolių: {n}.',
      translit: ' Artimiausiu tekstu parašyta simbolių: {n}.',
      stopped: 'Neperkoduota: {problem}. Pasirinkite kitą būdą ties „Simboliai, kurių išvesties koduotėje nėra“ arba kitą kodų lentelę.',
      failed: 'Šio failo nepavyko perskaityti ({message}).',
      tooBig: 'ZIP talpina tik mažesnius nei 4 GiB failus.',
      bytes: '{n} baitų',
      repairFound: 'Panašu, kad šis tekstas jau buvo neteisingai perkoduotas: {what} (patikimumas {conf}).',
      repairUndo: 'Atitaisyti tai prieš perkoduojant',
      undone: 'Atitaisyta: {what}.',
      previewRepaired: 'Peržiūra atitaisius neteisingą perkodavimą',
      repairFailed: 'Ne viskas atitaisoma tiksliai ({message}), todėl niekas neįrašyta. Nuimkite žymę „Atitaisyti tai prieš perkoduojant“, jei norite perkoduoti kaip yra.',
      step: '{from} perskaitytas kaip {reading} ir įrašytas UTF-8',
      then: ', paskui ',
    },
  };
  var lang = pickLanguage();
  function pickLanguage() {
    var langs = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || 'en'];
    for (var i = 0; i < langs.length; ++i) {
      var l = String(langs[i]).toLowerCase().slice(0, 2);
      if (l === 'lt' || l === 'en') return l;
    }
    return 'en';
  }
  function t(key, values) {
    var s = TEXT[lang][key];
    return s.replace(/\{(\w+)\}/g, function (_, k) { return String(values[k]); });
  }

  var $ = function (id) { return document.getElementById(id); };
  var charsets = [];       // names by the core's index
  var threshold = 0.5;
  var UTF8 = -1;
  var files = [];          // one entry per card
  var nextId = 1;
  var worker = new Worker(URL.createObjectURL(new Blob([$('worker-source').textContent], { type: 'text/javascript' })));

  // The slug in a download's name: "UTF-8" -> "utf8", "WINDOWS-1257" -> "windows1257".
  function slug(i) { return charsets[i].toLowerCase().replace(/[^a-z0-9]/g, ''); }
  function outputName(name, to) {
    var dot = name.lastIndexOf('.');
    var stem = dot > 0 ? name.slice(0, dot) : name;
    var ext = dot > 0 ? name.slice(dot) : '.txt';
    return stem + '_' + slug(to) + ext;
  }
  function size(n) {
    if (n < 1024) return t('bytes', { n: n });
    var units = ['KiB', 'MiB', 'GiB'];
    var v = n, u = -1;
    while (v >= 1024 && u < 2) { v /= 1024; ++u; }
    return v.toFixed(v < 10 ? 1 : 0) + ' ' + units[u];
  }
  function options() {
    return { to: Number($('to').value), eol: Number($('eol').value), policy: Number($('policy').value),
      mark: $('mark').checked && Number($('to').value) === UTF8 };
  }

  function translate() {
    document.documentElement.lang = lang;
    document.querySelectorAll('[data-t]').forEach(function (el) { el.textContent = TEXT[lang][el.getAttribute('data-t')]; });
    $('language').textContent = TEXT[lang].language;
    $('language').lang = lang === 'lt' ? 'en' : 'lt';
    files.forEach(render);
  }
  $('language').addEventListener('click', function () { lang = lang === 'lt' ? 'en' : 'lt'; translate(); });

  function fillCharsets(select, withPlaceholder) {
    while (select.firstChild) select.removeChild(select.firstChild);
    if (withPlaceholder) {
      var none = document.createElement('option');
      none.value = '';
      none.className = 'placeholder';
      select.appendChild(none);
    }
    charsets.forEach(function (name, i) {
      var o = document.createElement('option');
      o.value = String(i);
      o.textContent = name;
      select.appendChild(o);
    });
  }

  // ---- files -------------------------------------------------------------
  function add(fileList) {
    Array.prototype.forEach.call(fileList, function (file) {
      var f = { id: nextId++, file: file, detection: null, from: null, chosen: false, preview: null, seq: 0,
        result: null, blob: null, url: null, busy: 'detect', done: 0, failed: null, repairs: [], repair: false,
        repairFailed: null };
      var li = $('card').content.firstElementChild.cloneNode(true);
      f.el = li;
      var select = li.querySelector('.read-as');
      select.id = 'read-as-' + f.id;
      li.querySelector('.read-as-label').htmlFor = select.id;
      fillCharsets(select, true);
      select.addEventListener('change', function () {
        if (select.value === '') return;
        f.from = Number(select.value);
        f.chosen = true;
        f.repair = false;  // a reading chosen by hand is read as it is
        showPreview(f);
        convert(f);
      });
      var undo = li.querySelector('.repair-undo');
      undo.id = 'repair-' + f.id;
      undo.addEventListener('change', function () {
        f.repair = undo.checked;
        f.repairFailed = null;
        if (f.repair) {
          f.from = UTF8;
          f.chosen = false;
        }
        showPreview(f);
        convert(f);
      });
      li.querySelector('.remove').addEventListener('click', function () { remove(f); });
      files.push(f);
      $('list').appendChild(li);
      $('results').hidden = false;
      render(f);
      worker.postMessage({ type: 'detect', id: f.id, file: file, utf8: UTF8 });
    });
    updateZip();
  }

  function remove(f) {
    files.splice(files.indexOf(f), 1);
    if (f.url) URL.revokeObjectURL(f.url);
    f.el.remove();
    $('results').hidden = files.length === 0;
    updateZip();
    var next = document.querySelector('#list .remove') || $('input');
    next.focus();
  }

  function byId(id) {
    for (var i = 0; i < files.length; ++i) if (files[i].id === id) return files[i];
    return null;
  }

  function showPreview(f) {
    f.preview = null;
    worker.postMessage({ type: 'preview', id: f.id, file: f.file, from: f.from, utf8: UTF8, repair: f.repair });
  }

  function convert(f) {
    if (f.from === null) return;
    var o = options();
    f.seq += 1;
    f.busy = 'convert';
    f.done = 0;
    f.result = null;
    f.blob = null;
    if (f.url) { URL.revokeObjectURL(f.url); f.url = null; }
    render(f);
    updateZip();
    worker.postMessage({ type: 'convert', id: f.id, seq: f.seq, file: f.file, from: f.from, to: o.to,
      policy: o.policy, mark: o.mark, eol: o.eol, repair: f.repair });
    f.sent = o;
  }

  worker.onmessage = function (e) {
    var m = e.data;
    if (m.type === 'hello') return ready(m);
    var f = byId(m.id);
    if (!f) return;
    if (m.type === 'progress') {
      if ((m.phase === 'detect') !== (f.busy === 'detect')) return;
      f.done = m.done / Math.max(1, m.total);
      showProgress(f);
      // When the worker sent it: the tests tell from it that the page
      // answered while the worker was still converting.
      f.el.querySelector('.bar').setAttribute('data-at', String(m.at));
    } else if (m.type === 'detected') {
      f.detection = m.detection;
      f.repairs = m.repairs || [];
      var d = m.detection;
      var sure = d.kind === 'ascii' || d.kind === 'empty' || (d.kind === 'charset' && d.confidence >= threshold);
      f.from = sure ? d.charset : null;
      f.busy = null;
      if (f.from !== null) {
        showPreview(f);
        convert(f);
      } else if (d.ranked.length) {
        // Unsure: the best guess is previewed, and nothing is written until one is chosen.
        worker.postMessage({ type: 'preview', id: f.id, file: f.file, from: d.ranked[0].charset, utf8: UTF8 });
      }
      render(f);
    } else if (m.type === 'preview') {
      if (m.repair !== f.repair) return;  // the choice changed meanwhile
      f.preview = { from: m.from, repair: m.repair, text: m.text, whole: m.whole };
      render(f);
    } else if (m.type === 'converted') {
      if (m.seq !== f.seq) return;  // options changed meanwhile
      f.busy = null;
      f.result = m.result;
      f.result.repaired = m.repair;
      f.blob = m.blob;
      if (f.blob) f.url = URL.createObjectURL(f.blob);
      f.outName = outputName(f.file.name, f.sent.to);
      render(f);
      updateZip();
    } else if (m.type === 'failed') {
      if (m.seq !== undefined && m.seq !== f.seq) return;
      f.busy = null;
      if (m.what === 'repair') f.repairFailed = m.message;
      else f.failed = m.message;
      render(f);
    }
  };

  function showProgress(f) {
    var bar = f.el.querySelector('.bar');
    bar.hidden = !f.busy;
    bar.setAttribute('aria-label', f.busy === 'detect' ? TEXT[lang].reading : TEXT[lang].converting);
    bar.value = f.done;
  }

  function render(f) {
    var el = f.el;
    var d = f.detection;
    var name = f.file.name;
    el.querySelector('.name').textContent = name + ' (' + size(f.file.size) + ')';
    el.querySelector('.read-as-label').textContent = TEXT[lang].readAs;
    var select = el.querySelector('.read-as');
    select.querySelector('.placeholder').textContent = TEXT[lang].choosePlaceholder;
    select.value = f.from === null ? '' : String(f.from);
    select.disabled = !d;
    var detected = '', others = '';
    if (f.failed) {
      detected = t('failed', { message: f.failed });
    } else if (!d) {
      detected = TEXT[lang].reading;
    } else {
      if (d.kind === 'empty') detected = TEXT[lang].empty;
      else if (d.kind === 'ascii') detected = TEXT[lang].ascii;
      else if (d.kind === 'charset' && d.confidence >= threshold) {
        detected = t('detected', { name: charsets[d.charset], conf: Math.round(d.confidence * 100) + ' %' });
        if (d.family) detected += t('family', { family: d.family });
      } else if (d.kind === 'charset') detected = TEXT[lang].unsure;
      else detected = t('unknown', { reason: d.reason || '?' });
      if (d.mark) detected += TEXT[lang].withMark;
      if (f.chosen) detected += ' ' + t('chosen', { name: charsets[f.from] });
      var alt = d.ranked.filter(function (c) { return d.kind !== 'charset' || d.confidence < threshold || c.charset !== d.charset; })
        .slice(0, 4).map(function (c) { return charsets[c.charset] + ' ' + Math.round(c.score * 100) + ' %'; });
      if (alt.length) others = t('others', { list: alt.join(', ') });
    }
    el.querySelector('.detected').textContent = detected;
    el.querySelector('.others').textContent = others;
    showRepairs(f);
    var box = el.querySelector('.preview-box');
    box.hidden = !f.preview;
    if (f.preview) {
      el.querySelector('.preview-title').textContent = f.preview.repair ? TEXT[lang].previewRepaired :
        t(f.preview.whole ? 'preview' : 'previewPart', { name: charsets[f.preview.from] });
      el.querySelector('.preview').textContent = f.preview.text;
    }
    showProgress(f);
    var status = el.querySelector('.status');
    status.classList.remove('error');
    var r = f.result;
    if (f.busy === 'detect') status.textContent = TEXT[lang].reading;
    else if (f.busy === 'convert') status.textContent = TEXT[lang].converting;
    else if (f.repair && f.repairFailed) {
      status.textContent = t('repairFailed', { message: f.repairFailed });
      status.classList.add('error');
    } else if (r && r.status === 'ok') {
      var s = (r.repaired ? t('undone', { what: describeRepair(f.repairs[0]) }) + ' ' : '') + t('done', { size: size(r.bytesOut) });
      if (r.dropped) s += t('dropped', { n: r.dropped });
      if (r.transliterated) s += t('translit', { n: r.transliterated });
      status.textContent = s;
    } else if (r) {
      status.textContent = t('stopped', { problem: r.problem || r.status });
      status.classList.add('error');
    } else status.textContent = '';
    var a = el.querySelector('.download');
    a.hidden = !f.url;
    if (f.url) {
      a.href = f.url;
      a.download = f.outName;
      a.textContent = t('download', { name: f.outName });
    } else {
      a.removeAttribute('href');
    }
    var rm = el.querySelector('.remove');
    rm.textContent = TEXT[lang].remove;
    rm.setAttribute('aria-label', t('removeLabel', { name: name }));
  }

  // "UTF-8 read as WINDOWS-1252, saved as UTF-8", in the page's language.
  function describeRepair(found) {
    var from = found.original;
    return found.readings.map(function (reading) {
      var s = t('step', { from: from, reading: reading });
      from = 'UTF-8';
      return s;
    }).join(TEXT[lang].then);
  }

  // The offer to undo an earlier wrong conversion, where the core found one.
  function showRepairs(f) {
    var section = f.el.querySelector('.repair');
    section.hidden = f.repairs.length === 0;
    if (section.hidden) return;
    var found = f.repairs[0];
    section.querySelector('.repair-found').textContent =
      t('repairFound', { what: describeRepair(found), conf: Math.round(found.confidence * 100) + ' %' });
    section.querySelector('.repair-undo-label').textContent = TEXT[lang].repairUndo;
    section.querySelector('.repair-undo').checked = f.repair;
  }

  // ---- zip (stored, no compression) ----------------------------------------
  function dosTime(d) {
    return { time: (d.getHours() << 11) | (d.getMinutes() << 5) | (d.getSeconds() >> 1),
      date: ((d.getFullYear() - 1980) << 9) | ((d.getMonth() + 1) << 5) | d.getDate() };
  }
  function header(size, fields) {
    var b = new Uint8Array(size), v = new DataView(b.buffer);
    fields.forEach(function (f) {
      if (f[0] === 2) v.setUint16(f[1], f[2], true);
      else if (f[0] === 4) v.setUint32(f[1], f[2], true);
      else b.set(f[2], f[1]);
    });
    return b;
  }
  // Entries: {name, blob, crc}; names in UTF-8 (flag bit 11).
  function makeZip(entries) {
    var enc = new TextEncoder(), parts = [], central = [], offset = 0, when = dosTime(new Date());
    var used = {};
    entries.forEach(function (e) {
      var name = e.name, k = 2;
      while (used[name]) {
        var dot = e.name.lastIndexOf('.');
        name = dot > 0 ? e.name.slice(0, dot) + ' (' + k + ')' + e.name.slice(dot) : e.name + ' (' + k + ')';
        ++k;
      }
      used[name] = true;
      var n = enc.encode(name), size = e.blob.size;
      parts.push(header(30 + n.length, [[4, 0, 0x04034b50], [2, 4, 20], [2, 6, 0x0800], [2, 8, 0], [2, 10, when.time],
        [2, 12, when.date], [4, 14, e.crc], [4, 18, size], [4, 22, size], [2, 26, n.length], [2, 28, 0], [0, 30, n]]));
      parts.push(e.blob);
      central.push(header(46 + n.length, [[4, 0, 0x02014b50], [2, 4, 20], [2, 6, 20], [2, 8, 0x0800], [2, 10, 0],
        [2, 12, when.time], [2, 14, when.date], [4, 16, e.crc], [4, 20, size], [4, 24, size], [2, 28, n.length],
        [2, 30, 0], [2, 32, 0], [2, 34, 0], [2, 36, 0], [4, 38, 0], [4, 42, offset], [0, 46, n]]));
      offset += 30 + n.length + size;
    });
    var cdSize = central.reduce(function (s, c) { return s + c.length; }, 0);
    var end = header(22, [[4, 0, 0x06054b50], [2, 8, entries.length], [2, 10, entries.length], [4, 12, cdSize],
      [4, 16, offset]]);
    return new Blob(parts.concat(central, [end]), { type: 'application/zip' });
  }
  var zipUrl = null;
  function updateZip() {
    var ready = files.filter(function (f) { return f.blob; });
    var link = $('zip');
    if (zipUrl) { URL.revokeObjectURL(zipUrl); zipUrl = null; }
    var total = ready.reduce(function (s, f) { return s + f.blob.size + 200; }, 0);
    if (ready.length === 0 || total >= 0xFFFFFFFF) {
      link.removeAttribute('href');
      link.hidden = true;
      return;
    }
    zipUrl = URL.createObjectURL(makeZip(ready.map(function (f) { return { name: f.outName, blob: f.blob, crc: f.result.crc }; })));
    link.href = zipUrl;
    link.hidden = false;
  }

  // ---- input ----------------------------------------------------------------
  $('input').addEventListener('change', function () {
    add($('input').files);
    $('input').value = '';
  });
  var drop = $('drop');
  ['dragenter', 'dragover'].forEach(function (type) {
    document.addEventListener(type, function (e) { e.preventDefault(); drop.classList.add('over'); });
  });
  ['dragleave', 'drop'].forEach(function (type) {
    document.addEventListener(type, function (e) { e.preventDefault(); drop.classList.remove('over'); });
  });
  document.addEventListener('drop', function (e) {
    if (charsets.length && e.dataTransfer && e.dataTransfer.files.length) add(e.dataTransfer.files);
  });
  function reconvert() {
    $('mark').disabled = Number($('to').value) !== UTF8;
    files.forEach(function (f) { if (f.detection) convert(f); });
  }
  ['to', 'eol', 'policy', 'mark'].forEach(function (id) { $(id).addEventListener('change', reconvert); });

  function ready(m) {
    charsets = m.core.charsets.map(function (c) { return c.name; });
    threshold = m.core.threshold;
    UTF8 = charsets.indexOf('UTF-8');
    fillCharsets($('to'), false);
    m.core.charsets.forEach(function (c, i) { $('to').options[i].title = c.aliases.join(', '); });
    $('to').value = String(UTF8);
    $('mark').disabled = false;
    $('input').disabled = false;
    document.body.setAttribute('data-kernel', m.kernel);
    document.body.classList.add('ready');
  }
  $('input').disabled = true;  // until the core has started
  translate();
  worker.postMessage({ type: 'hello' });
})();
