// The web page in Debian's chromium, driven by puppeteer-core: opened from
// file://, real files picked through the file input, real downloads compared
// byte for byte with vesmira-convert's output for the same options.
//
//   VESMIRA_WEB_MODULES=build/web/npm/node_modules node page_test.mjs PAGE VESMIRA_CONVERT WORK_DIR
//
// Every connection the browser tries goes to a local proxy that only counts
// them (the check is shown to work by one deliberate request at the end).
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

// puppeteer-core from where npm ci put it (VESMIRA_WEB_MODULES), else beside this file.
const modules = process.env.VESMIRA_WEB_MODULES || path.join(path.dirname(new URL(import.meta.url).pathname), 'node_modules');
const puppeteer = createRequire(path.join(modules, 'noop.js'))('puppeteer-core');

const [pagePath, convertPath, workArg] = process.argv.slice(2);
if (!workArg) {
  console.error('usage: node page_test.mjs PAGE VESMIRA_CONVERT WORK_DIR');
  process.exit(2);
}
const work = path.resolve(workArg);
fs.rmSync(work, { recursive: true, force: true });
const inputs = path.join(work, 'inputs');
const downloads = path.join(work, 'downloads');
const shots = path.join(work, 'screenshots');
for (const d of [inputs, downloads, shots]) fs.mkdirSync(d, { recursive: true });
const pageUrl = pathToFileURL(path.resolve(pagePath)).href;

// ---- a tiny runner: each test is a function; failures are reported, not thrown
const tests = [];
const test = (name, fn) => tests.push({ name, fn });
function check(cond, what) {
  if (!cond) throw new Error(what);
}
function sameBytes(got, want, what) {
  if (Buffer.compare(got, want) !== 0) {
    let i = 0;
    while (i < got.length && i < want.length && got[i] === want[i]) ++i;
    throw new Error(`${what}: ${got.length} bytes against ${want.length}, first difference at ${i}`);
  }
}

// ---- the inputs, written by iconv from UTF-8 text
const text =
  'Ačiū už laišką - „Žalgiris“ laimėjo!\n' +
  'Šiauliuose ir Kėdainiuose žiemą šąla, o vasarą ūkininkai džiaugiasi derliumi.\n' +
  'Įėjimas į Vilniaus senamiestį - pro Aušros vartus; čia gyvena ir Ąžuolas, ir Ūla.\n' +
  'Kaina: 25 eurai.\r\nPaskutinė eilutė be pabaigos.';
function iconv(from, to, input) {
  return execFileSync('iconv', ['-f', from, '-t', to], { input });
}
const utf8Text = Buffer.from(text, 'utf8');
const files = {
  'laiskas.txt': iconv('UTF-8', 'WINDOWS-1257', utf8Text),
  'senas.txt': iconv('UTF-8', 'CP775', utf8Text),
  'naujas.txt': Buffer.concat([utf8Text, Buffer.from('\nKaina su ženklu: 25 €.\n')]),
  'unicode.txt': iconv('UTF-8', 'UTF-16', utf8Text),
  'be.txt': iconv('UTF-8', 'UTF-16BE', utf8Text),
};
for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(inputs, name), bytes);
const inputPaths = Object.keys(files).map((n) => path.join(inputs, n));
function cli(args, file) {
  return execFileSync(convertPath, [...args, file], { maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'pipe'] });
}

// ---- the network observer: a proxy that answers nothing and counts. The
// page's browser context has one of its own; the browser's own background
// traffic (its updater, its clock) goes to another and is not the page's.
async function blackHole(log) {
  const server = net.createServer((socket) => {
    socket.once('data', (d) => log.push(d.toString('latin1').split('\r\n')[0]));
    socket.on('error', () => {});
    setTimeout(() => socket.destroy(), 50);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}
const seen = [];
const proxy = await blackHole(seen);
const proxyPort = proxy.address().port;
const browserOwn = await blackHole([]);

const profile = fs.mkdtempSync(path.join(work, 'profile-'));
const args = [
  `--user-data-dir=${profile}`,
  `--proxy-server=http://127.0.0.1:${browserOwn.address().port}`,
  '--disable-background-networking', '--disable-component-update', '--disable-default-apps',
  '--disable-sync', '--disable-domain-reliability', '--disable-breakpad', '--disable-client-side-phishing-detection',
  '--no-first-run', '--no-default-browser-check', '--no-pings', '--metrics-recording-only',
  '--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication,CertificateTransparencyComponentUpdater',
  '--lang=en-US',
];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args,
  defaultViewport: { width: 1280, height: 900 },
});
const context = await browser.createBrowserContext({
  proxyServer: `http://127.0.0.1:${proxyPort}`,
  proxyBypassList: ['<-loopback>'],
});
const browserCdp = await browser.target().createCDPSession();
await browserCdp.send('Browser.setDownloadBehavior',
  { behavior: 'allow', downloadPath: downloads, eventsEnabled: true, browserContextId: context.id });
const finished = new Map();  // guid -> {name, state}
const begun = new Map();
browserCdp.on('Browser.downloadWillBegin', (e) => begun.set(e.guid, e.suggestedFilename));
browserCdp.on('Browser.downloadProgress', (e) => {
  if (e.state === 'completed' || e.state === 'canceled') finished.set(e.guid, e.state);
});

const requests = [];
async function openPage(language) {
  const page = await context.newPage();
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => requests.push('pageerror: ' + e.message));
  if (language) {
    await page.evaluateOnNewDocument((l) => {
      Object.defineProperty(navigator, 'languages', { get: () => [l] });
      Object.defineProperty(navigator, 'language', { get: () => l });
    }, language);
  }
  await page.goto(pageUrl);
  await page.waitForSelector('body.ready');
  return page;
}

// Picks files through the real file input and waits until each is converted.
async function pick(page, paths) {
  const before = await page.$$eval('#list > li', (l) => l.length);
  const input = await page.$('#input');
  await input.uploadFile(...paths);
  await page.waitForFunction((n) => document.querySelectorAll('#list > li').length === n, {}, before + paths.length);
  await settled(page);
}
async function settled(page) {
  await page.waitForFunction(() => [...document.querySelectorAll('#list > li')].every((li) =>
    !li.querySelector('.download').hidden || li.querySelector('.status').classList.contains('error')), { timeout: 120000 });
}

// Clicks a download link and returns the file the browser saved.
async function download(page, link) {
  const guids = new Set(finished.keys());
  await link.click();
  const deadline = Date.now() + 120000;
  for (;;) {
    const guid = [...finished.keys()].find((g) => !guids.has(g));
    if (guid) {
      check(finished.get(guid) === 'completed', 'the download was cancelled');
      const name = begun.get(guid);
      const file = path.join(downloads, name);
      const bytes = fs.readFileSync(file);
      fs.rmSync(file);
      return { name, bytes };
    }
    check(Date.now() < deadline, 'no download came');
    await new Promise((r) => setTimeout(r, 50));
  }
}
async function card(page, fileName) {
  for (const li of await page.$$('#list > li')) {
    if ((await li.$eval('.name', (e) => e.textContent)).startsWith(fileName + ' ')) return li;
  }
  throw new Error('no card for ' + fileName);
}
async function setOptions(page, o) {
  await page.select('#to', String(o.to));
  await page.select('#eol', String(o.eol));
  await page.select('#policy', String(o.policy));
  const marked = await page.$eval('#mark', (e) => e.checked);
  if (marked !== o.mark) await page.click('#mark');
  await settled(page);
}

let main;
test('Windows-1257, CP775, UTF-8 and UTF-16 files come back as vesmira-convert writes them, one by one and in the zip', async () => {
  main = await openPage();
  await pick(main, inputPaths);
  const names = await main.$$eval('#to option', (o) => o.map((x) => x.textContent));
  const index = (n) => names.indexOf(n);
  check(index('UTF-8') >= 0 && names.length === 15, 'the output list is every charset: ' + names.join(','));
  const cases = [
    { o: { to: index('UTF-8'), eol: 0, policy: 0, mark: false }, flags: ['-t', 'UTF-8'], suffix: '_utf8.txt' },
    { o: { to: index('UTF-8'), eol: 1, policy: 0, mark: true }, flags: ['-t', 'UTF-8', '--bom', '--eol', 'lf'], suffix: '_utf8.txt' },
    { o: { to: index('CP775'), eol: 2, policy: 2, mark: false }, flags: ['-t', 'CP775', '--translit', '--eol', 'crlf'], suffix: '_cp775.txt' },
    { o: { to: index('UTF-16'), eol: 2, policy: 0, mark: false }, flags: ['-t', 'UTF-16', '--eol', 'crlf'], suffix: '_utf16.txt' },
    { o: { to: index('ASCII'), eol: 0, policy: 1, mark: false }, flags: ['-t', 'ASCII', '-c'], suffix: '_ascii.txt' },
  ];
  for (const c of cases) {
    await setOptions(main, c.o);
    const wanted = {};
    for (const [name] of Object.entries(files)) {
      const want = cli(c.flags, path.join(inputs, name));
      const got = await download(main, await (await card(main, name)).$('.download'));
      check(got.name === name.replace('.txt', c.suffix), `download name ${got.name} for ${name}`);
      sameBytes(got.bytes, want, `${name} with ${c.flags.join(' ')}`);
      wanted[got.name] = want;
    }
    const zip = await download(main, await main.$('#zip'));
    check(zip.name === 'vesmira.zip', 'zip name ' + zip.name);
    const zipDir = path.join(work, 'unzipped');
    fs.rmSync(zipDir, { recursive: true, force: true });
    fs.writeFileSync(path.join(work, 'all.zip'), zip.bytes);
    execFileSync('unzip', ['-q', path.join(work, 'all.zip'), '-d', zipDir]);  // checks every CRC
    check(fs.readdirSync(zipDir).sort().join() === Object.keys(wanted).sort().join(), 'the zip holds ' + fs.readdirSync(zipDir));
    for (const [name, want] of Object.entries(wanted)) sameBytes(fs.readFileSync(path.join(zipDir, name)), want, 'zipped ' + name);
  }
  // The ASCII run above dropped characters: the page says how many, as vesmira-convert does.
  const status = await (await card(main, 'naujas.txt')).$eval('.status', (e) => e.textContent);
  const warned = spawnSync(convertPath, ['-t', 'ASCII', '-c', '-o', path.join(work, 'ascii.txt'), path.join(inputs, 'naujas.txt')])
    .stderr.toString();
  const n = /Warning: (\d+) characters dropped/.exec(warned);
  check(n && status.includes(` ${n[1]} characters left out`), `the drop count is shown: ${status} / ${warned}`);
});

test('the stop policy writes nothing and says where, as vesmira-convert does', async () => {
  const index = await main.$$eval('#to option', (o) => o.findIndex((x) => x.textContent === 'CP775'));
  await setOptions(main, { to: index, eol: 0, policy: 0, mark: false });
  const li = await card(main, 'naujas.txt');
  check(await li.$eval('.download', (a) => a.hidden), 'no download when the output cannot hold a character');
  const status = await li.$eval('.status', (e) => e.textContent);
  let cliError = '';
  try {
    cli(['-t', 'CP775'], path.join(inputs, 'naujas.txt'));
  } catch (e) {
    cliError = e.stderr.toString();
  }
  const where = /line \d+, column \d+: "€" \(U\+20AC\) cannot be written in CP775/.exec(cliError);
  check(where, 'vesmira-convert names the euro sign: ' + cliError);
  check(status.includes(where[0]), `the page names it as vesmira-convert does: ${status}`);
});

test('the preview shows the text read right, and its charset switch changes what is downloaded', async () => {
  const utf8 = await main.$$eval('#to option', (o) => o.findIndex((x) => x.textContent === 'UTF-8'));
  await setOptions(main, { to: utf8, eol: 0, policy: 0, mark: false });
  const li = await card(main, 'senas.txt');
  const preview = () => li.$eval('.preview', (e) => e.textContent);
  check(await li.$eval('.detected', (e) => e.textContent.includes('CP775')), 'CP775 detected');
  check((await preview()) === text.replace('\r\n', '\r\n'), 'the preview is the text: ' + (await preview()));
  const first = await download(main, await li.$('.download'));
  const w1257 = await li.$$eval('.read-as option', (o) => o.find((x) => x.textContent === 'WINDOWS-1257').value);
  await (await li.$('.read-as')).select(w1257);
  await main.waitForFunction((el) => el.querySelector('.preview-title').textContent.includes('WINDOWS-1257'), {}, li);
  await settled(main);
  const shown = await preview();
  check(shown !== text && !shown.includes('Ačiū'), 'the preview reads it otherwise: ' + shown.slice(0, 40));
  const second = await download(main, await li.$('.download'));
  const want = cli(['-f', 'WINDOWS-1257', '-t', 'UTF-8'], path.join(inputs, 'senas.txt'));
  sameBytes(second.bytes, want, 'senas.txt read as WINDOWS-1257');
  check(Buffer.compare(first.bytes, second.bytes) !== 0, 'the switch changed the download');
  check(shown === want.toString('utf8'), 'the preview is what is downloaded');
});

test('a file the detector is unsure of is written only once a charset is chosen', async () => {
  const short = path.join(inputs, 'trumpas.txt');
  fs.writeFileSync(short, iconv('UTF-8', 'CP771', Buffer.from('Čia gyvena Jonas.')));
  let cliError = '';
  try {
    cli(['-t', 'UTF-8'], short);
  } catch (e) {
    cliError = e.stderr.toString();
  }
  check(/not recognised/.test(cliError), 'vesmira-convert is unsure too: ' + cliError);
  const before = await main.$$eval('#list > li', (l) => l.length);
  await (await main.$('#input')).uploadFile(short);
  await main.waitForFunction((n) => document.querySelectorAll('#list > li').length === n, {}, before + 1);
  const li = await card(main, 'trumpas.txt');
  await main.waitForFunction((el) => el.querySelector('.read-as').disabled === false, {}, li);
  check(await li.$eval('.read-as', (s) => s.value === ''), 'nothing is chosen for the user');
  check(await li.$eval('.download', (a) => a.hidden), 'nothing to download yet');
  check(await li.$eval('.others', (e) => /CP77\d/.test(e.textContent)), 'the best guesses are named');
  const cp771 = await li.$$eval('.read-as option', (o) => o.find((x) => x.textContent === 'CP771').value);
  await (await li.$('.read-as')).select(cp771);
  await settled(main);
  sameBytes((await download(main, await li.$('.download'))).bytes, cli(['-f', 'CP771', '-t', 'UTF-8'], short), 'trumpas.txt as CP771');
  await li.$eval('.remove', (b) => b.click());
});

test('every control is reached with the Tab key and has a name', async () => {
  await main.evaluate(() => document.activeElement && document.activeElement.blur());
  const reached = [];
  for (let i = 0; i < 60; ++i) {
    await main.keyboard.press('Tab');
    const el = await main.evaluate(() => {
      const e = document.activeElement;
      if (!e || e === document.body) return null;
      const name = (e.labels && e.labels.length ? e.labels[0].textContent : '') || e.getAttribute('aria-label') ||
        (e.tagName === 'PRE' ? e.closest('details').querySelector('summary').textContent : e.textContent);
      const what = e.closest('.card') ? e.className || e.tagName : e.id || e.tagName;
      return { what, tag: e.tagName, name: name.trim() };
    });
    if (el) reached.push(el);
  }
  const what = reached.map((e) => e.what);
  for (const id of ['language', 'input', 'to', 'eol', 'policy', 'mark', 'zip'])
    check(what.includes(id), `${id} is not reached: ${what.join(' ')}`);
  const cards = await main.$$eval('#list > li', (l) => l.length);
  for (const cls of ['read-as', 'download button', 'remove'])
    check(what.filter((w) => w === cls).length >= cards, `${cls} of every card is not reached: ${what.join(' ')}`);
  const nameless = reached.filter((e) => !e.name);
  check(nameless.length === 0, 'controls without a name: ' + nameless.map((e) => e.what).join(' '));
  // The keyboard alone changes an option: the card follows.
  await main.focus('#eol');
  await main.keyboard.press('ArrowDown');
  await main.waitForFunction(() => document.getElementById('eol').value === '1');
  await settled(main);
  await main.select('#eol', '0');
  await settled(main);
});

test('a file converted wrongly before is offered its repair, and the repair writes what vesmira-convert --repair writes', async () => {
  // UTF-8 read as Latin-1 and saved again ("Ä\u008diÅ«" for "čiū"), and
  // Windows-1257 read as Windows-1252 ("Aèiû" for "Ačiū").
  const damaged = {
    'sugadintas.txt': iconv('ISO-8859-1', 'UTF-8', utf8Text),
    'vakarietiskas.txt': iconv('WINDOWS-1252', 'UTF-8', files['laiskas.txt']),
  };
  for (const [name, bytes] of Object.entries(damaged)) fs.writeFileSync(path.join(inputs, name), bytes);
  const names = await main.$$eval('#to option', (o) => o.map((x) => x.textContent));
  await setOptions(main, { to: names.indexOf('UTF-8'), eol: 0, policy: 0, mark: false });
  await pick(main, Object.keys(damaged).map((n) => path.join(inputs, n)));
  check(await (await card(main, 'naujas.txt')).$eval('.repair', (e) => e.hidden), 'a clean file is offered nothing');
  for (const name of Object.keys(damaged)) {
    const file = path.join(inputs, name);
    const li = await card(main, name);
    check(!(await li.$eval('.repair', (e) => e.hidden)), `${name}: the repair is offered`);
    // The page names the accident as vesmira-convert -d does.
    const said = cli(['-d', '--repair'], file).toString().replace(/^.*?: /, '').replace(/ \([\d.]+\)\n$/, '');
    const offer = await li.$eval('.repair-found', (e) => e.textContent);
    check(offer.includes(said + ' (confidence '), `${name}: the offer says ${offer}, vesmira-convert ${said}`);
    check(!(await li.$eval('.repair-undo', (e) => e.checked)), 'nothing is undone unasked');
    sameBytes((await download(main, await li.$('.download'))).bytes, cli(['-t', 'UTF-8'], file), `${name} as it is`);

    await li.$eval('.repair-undo', (e) => e.click());
    await main.waitForFunction((el) => el.querySelector('.preview-title').textContent.includes('undone'), {}, li);
    await settled(main);
    check((await li.$eval('.preview', (e) => e.textContent)) === text, `${name}: the preview shows the text repaired`);
    const status = await li.$eval('.status', (e) => e.textContent);
    check(status.startsWith('Undone: ' + said + '.'), `${name}: what was undone is said: ${status}`);
    sameBytes((await download(main, await li.$('.download'))).bytes, cli(['--repair', '-t', 'UTF-8'], file),
      `${name} repaired`);
  }
  // The output options apply to the repaired text as to any other.
  await setOptions(main, { to: names.indexOf('CP775'), eol: 2, policy: 2, mark: false });
  const li = await card(main, 'sugadintas.txt');
  sameBytes((await download(main, await li.$('.download'))).bytes,
    cli(['--repair', '-t', 'CP775', '--translit', '--eol', 'crlf'], path.join(inputs, 'sugadintas.txt')),
    'sugadintas.txt repaired into CP775');
  // Untick: the file is converted as it stands again.
  await li.$eval('.repair-undo', (e) => e.click());
  await settled(main);
  sameBytes((await download(main, await li.$('.download'))).bytes,
    cli(['-t', 'CP775', '--translit', '--eol', 'crlf'], path.join(inputs, 'sugadintas.txt')), 'sugadintas.txt as it is');
  await main.screenshot({ path: path.join(shots, 'repair-en.png'), fullPage: true });
  await setOptions(main, { to: names.indexOf('UTF-8'), eol: 0, policy: 0, mark: false });
});

test('screenshots at desktop and phone widths, in both languages', async () => {
  await main.screenshot({ path: path.join(shots, 'desktop-en.png'), fullPage: true });
  const lt = await openPage('lt-LT');
  check(await lt.$eval('html', (h) => h.lang) === 'lt', 'Lithuanian follows the browser');
  check(await lt.$eval('#pick-title', (e) => e.textContent) === 'Failai', 'Lithuanian words');
  await lt.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  await lt.waitForSelector('body.ready');  // a phone's viewport reloads the page
  await pick(lt, [...inputPaths, path.join(inputs, 'sugadintas.txt')]);
  const offer = await (await card(lt, 'sugadintas.txt')).$eval('.repair-found', (e) => e.textContent);
  check(offer.includes('UTF-8 perskaitytas kaip ISO-8859-1 ir įrašytas UTF-8'), 'the offer in Lithuanian: ' + offer);
  await lt.screenshot({ path: path.join(shots, 'phone-lt.png'), fullPage: true });
  // Nothing wider than the phone's screen.
  const wide = await lt.evaluate(() => document.documentElement.scrollWidth);
  check(wide <= 390, 'the page fits a phone: ' + wide);
  await lt.close();
});

test('a 64 MiB file converts while the page still answers the keyboard', async () => {
  const big = path.join(inputs, 'didelis.txt');
  const block = files['laiskas.txt'];
  const fd = fs.openSync(big, 'w');
  for (let n = 0; n < 64 << 20; n += block.length) fs.writeSync(fd, block, 0, Math.min(block.length, (64 << 20) - n));
  fs.closeSync(fd);
  const page = await openPage();
  await page.evaluate(() => {
    // The moment the page handled the key, and every progress step with the
    // worker's own time of sending it.
    window.steps = [];
    new MutationObserver(() => { window.answeredAt = performance.timeOrigin + performance.now(); })
      .observe(document.documentElement, { attributes: true, attributeFilter: ['lang'] });
    new MutationObserver((records) => records.forEach((r) => {
      const bar = r.target;
      window.steps.push({ value: bar.value, at: Number(bar.getAttribute('data-at')) });
    })).observe(document.getElementById('list'), { attributes: true, subtree: true, attributeFilter: ['data-at'] });
  });
  await (await page.$('#input')).uploadFile(big);
  await page.waitForFunction(() => window.steps.length > 0, { polling: 'mutation' });
  await page.focus('#language');
  await page.keyboard.press('Enter');  // a real key press: the language changes
  await page.waitForFunction(() => window.answeredAt !== undefined);
  await settled(page);
  const r = await page.evaluate(() => ({ steps: window.steps, answeredAt: window.answeredAt, lang: document.documentElement.lang }));
  check(r.lang === 'lt', 'the key press was handled');
  const later = r.steps.filter((s) => s.at > r.answeredAt);
  check(later.length > 0, `the worker was still at work after the page answered (${r.steps.length} steps)`);
  const li = await card(page, 'didelis.txt');
  const got = await download(page, await li.$('.download'));
  sameBytes(got.bytes, cli(['-t', 'UTF-8'], big), 'the 64 MiB file');
  await page.close();
});

test('the page asks the network for nothing, and the check would have seen it', async () => {
  const foreign = requests.filter((u) => u !== pageUrl && !u.startsWith('blob:') && !u.startsWith('data:'));
  check(foreign.length === 0, 'requests beyond the page: ' + foreign.join(' '));
  // The page's own policy forbids a connection even when a script asks.
  const blocked = await main.evaluate(async (port) => {
    try {
      await fetch(`http://127.0.0.1:${port}/from-the-page`);
      return false;
    } catch (e) {
      return true;
    }
  }, proxyPort);
  check(blocked, 'a fetch from the page is refused');
  await new Promise((r) => setTimeout(r, 300));
  check(seen.length === 0, 'the browser connected: ' + seen.join(' | '));
  const probe = await context.newPage();
  await probe.goto('http://network-probe.invalid/', { timeout: 10000 }).catch(() => {});
  await new Promise((r) => setTimeout(r, 300));
  check(seen.some((l) => l.includes('network-probe.invalid')), 'the proxy sees a request when one is made: ' + seen.join(' | '));
  await probe.close();
});

let passed = 0, failed = 0;
for (const t of tests) {
  try {
    await t.fn();
    ++passed;
    console.log(`ok - ${t.name}`);
  } catch (e) {
    ++failed;
    console.log(`FAILED - ${t.name}\n  ${e.stack || e}`);
  }
}
await browser.close();
proxy.close();
browserOwn.close();
console.log(`screenshots: ${shots}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
