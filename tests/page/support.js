// Helpers for the page tests: a static server for the page's files (sample mode) and
// Debian's Chromium driven through playwright-core.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const PAGE_DIR = path.join(ROOT, 'src', 'page');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.css': 'text/css; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.svg': 'image/svg+xml', '.ttf': 'font/ttf', '.woff2': 'font/woff2',
};

// The fonts are made by the build; a test finds them in UXA_PAGE_FONTS or the usual build folders.
function fontDir() {
  const candidates = [process.env.UXA_PAGE_FONTS, path.join(ROOT, 'build', 'page')]
    .concat(fs.readdirSync(ROOT).filter((d) => d.startsWith('build')).map((d) => path.join(ROOT, d, 'page')));
  return candidates.find((d) => d && fs.existsSync(path.join(d, 'uxa-sans.woff2'))) || null;
}

// The page's script as the build joins it, from the files one per screen under src/page/app/.
function joinedScript() {
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'uxa-page-'));
  const out = path.join(dir, 'app.js');
  const lists = path.join(dir, 'answer_lists.js');
  const { execFileSync } = require('node:child_process');
  execFileSync('cmake', ['-DDATA=' + path.join(ROOT, 'src', 'answers', 'data'), '-DOUT=' + lists,
    '-P', path.join(ROOT, 'cmake', 'answer_lists.cmake')]);
  execFileSync('cmake', ['-DDIR=' + path.join(PAGE_DIR, 'app'), '-DOUT=' + out, '-DLISTS=' + lists,
    '-P', path.join(ROOT, 'cmake', 'join_page_script.cmake')]);
  const text = fs.readFileSync(out);
  fs.rmSync(dir, { recursive: true, force: true });
  return text;
}

// Serves the page's own files (and the built fonts) on a free loopback port.
function serve() {
  const fonts = fontDir();
  const script = joinedScript();
  const server = http.createServer((req, res) => {
    let name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    if (name.includes('..') || name.includes('/')) name = '';
    if (name === 'app.js') {
      res.writeHead(200, { 'Content-Type': TYPES['.js'], 'Cache-Control': 'no-store' });
      res.end(script);
      return;
    }
    const dirs = [PAGE_DIR].concat(fonts ? [fonts] : []);
    const file = dirs.map((d) => path.join(d, name)).find((f) => name && fs.existsSync(f) && fs.statSync(f).isFile());
    if (!file) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store' });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: 'http://127.0.0.1:' + server.address().port + '/', close: () => server.close(), fonts: fonts });
    });
  });
}

function chromiumPath() {
  return process.env.UXA_CHROMIUM || ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));
}

async function launch() {
  const { chromium } = require('playwright-core');
  return chromium.launch({ executablePath: chromiumPath(), args: ['--no-sandbox', '--disable-gpu'] });
}

// A page of 920 × 640, the window's size.
async function open(browser, url, options) {
  const context = await browser.newContext(Object.assign({ viewport: { width: 920, height: 640 } }, options || {}));
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  page.errors = errors;
  return page;
}

module.exports = { ROOT, PAGE_DIR, serve, launch, open, chromiumPath };

// A page in sample mode that answers nothing by itself: the test plays the program.
// The clock is Playwright's, so timers run only when the test says.
async function openQuiet(browser, url, query, options) {
  const context = await browser.newContext(Object.assign({ viewport: { width: 920, height: 640 } }, options || {}));
  const page = await context.newPage();
  await page.clock.install();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.goto(url + '?mock=none' + (query ? '&' + query : ''));
  // Time stands still from here: timers run only when the test moves the clock.
  await page.clock.pauseAt(Date.now() + 1000);
  page.feed = async (...messages) => {
    await page.evaluate((ms) => ms.forEach((m) => window.uxa.receive(m)), messages);
  };
  page.sent = (cmd) => page.evaluate((c) => window.sample.sent.filter((s) => !c || s.cmd === c), cmd || null);
  page.clearSent = () => page.evaluate(() => { window.sample.sent.length = 0; });
  page.text = (selector) => page.locator(selector).innerText();
  page.run = (fn, arg) => page.evaluate(fn, arg);
  page.tick = (ms) => page.clock.runFor(ms);
  return page;
}

module.exports.openQuiet = openQuiet;

// The hooks for a file or describe block of sample-mode tests: one server and browser for the
// block and, by default, a fresh quiet page for each test (made ready by `ready`, if given) that
// must end the test without page errors. With `page: 'once'` one quiet page serves the whole
// block; with `page: 'none'` the tests open their own. The handle's `server` and `browser` are
// set once the block starts, and its `page` always stands for the page of the moment.
function samplePages(options) {
  const { before, after, beforeEach, afterEach } = require('node:test');
  const assert = require('node:assert/strict');
  const mode = (options && options.page) || 'each';
  const ready = options && options.ready;
  let current = null;
  const handle = {
    server: null,
    browser: null,
    page: new Proxy({}, {
      get(_, key) {
        const value = current[key];
        return typeof value === 'function' ? value.bind(current) : value;
      },
    }),
  };
  before(async () => {
    handle.server = await serve();
    handle.browser = await launch();
    if (mode === 'once') current = await openQuiet(handle.browser, handle.server.url);
  });
  after(async () => {
    await handle.browser.close();
    handle.server.close();
  });
  if (mode === 'each') {
    beforeEach(async () => {
      current = await openQuiet(handle.browser, handle.server.url);
      if (ready) await ready(current);
    });
    afterEach(async () => {
      assert.deepEqual(current.errors, []);
      await current.context().close();
    });
  }
  return handle;
}

module.exports.samplePages = samplePages;

// ---- the real program on a simulated PC

const { spawn, execFileSync } = require('node:child_process');
const os = require('node:os');

function buildDir() {
  const dir = process.env.UXA_BUILD || path.join(ROOT, 'build');
  const ok = ['uxa-setup', 'uxa-sim'].every((p) => fs.existsSync(path.join(dir, p)));
  return ok ? dir : null;
}

// A small installer image that the program accepts (scripts/make-test-image.sh makes it).
function makeIso(dir) {
  const iso = path.join(dir, 'uxa-test.iso');
  execFileSync(path.join(ROOT, 'scripts', 'make-test-image.sh'), [iso], { stdio: 'ignore' });
  return iso;
}

// Starts uxa-setup on the simulated PC in the folder pc; resolves once the page's
// address is printed, with the child to stop.
async function runOn(pc, programArgs) {
  const build = buildDir();
  const args = ['run', pc, '--', path.join(build, 'uxa-setup')].concat(programArgs || []);
  const env = Object.assign({}, process.env);
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.UXA_SIM;
  const child = spawn(path.join(build, 'uxa-sim'), args, { env: env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('uxa-setup printed no address: ' + out)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /open at (http:\/\/\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.stderr.on('data', (d) => { out += d; });
    child.on('exit', () => reject(new Error('uxa-setup ended: ' + out)));
  });
  return { url: url, child: child };
}

// A simulated PC made from a preset, in a fresh folder of its own.
function makePc(preset) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'uxa-page-'));
  const pc = path.join(dir, 'pc');
  execFileSync(path.join(buildDir(), 'uxa-sim'), ['new', pc, '--preset', preset || 'roomy-laptop'], { stdio: 'ignore' });
  return { dir: dir, pc: pc };
}

// Starts uxa-setup on a simulated PC, a fresh one from `preset` or the one made
// earlier (`on`, from makePc). `end()` ends the program and leaves the PC; `stop()`
// also removes the PC that this call made. Both resolve once the program has ended.
async function startProgram(options) {
  const made = options.on ? null : makePc(options.preset);
  const { dir, pc } = options.on || made;
  const args = (options.args || []).slice();
  if (options.image) args.push('--image', makeIso(dir));
  const { url, child } = await runOn(pc, args);
  const gone = () => child.exitCode !== null || child.signalCode !== null;
  const ended = gone() ? Promise.resolve() : new Promise((resolve) => child.once('exit', resolve));
  const end = () => {
    if (!gone()) child.kill('SIGKILL');
    return ended;
  };
  return {
    url: url, pc: pc, dir: dir, end: end,
    // The folder goes once the program has ended, so that nothing it still writes is left behind.
    stop() {
      return end().then(() => {
        if (made) fs.rmSync(dir, { recursive: true, force: true });
      });
    },
  };
}

module.exports.buildDir = buildDir;
module.exports.makePc = makePc;
module.exports.startProgram = startProgram;
module.exports.runOn = runOn;
module.exports.makeIso = makeIso;

// ---- the simulated PC's files and the walks through the page

const readPc = (pc) => JSON.parse(fs.readFileSync(path.join(pc, 'pc.json'), 'utf8'));
function writePc(pc, value) {
  fs.writeFileSync(path.join(pc, 'pc.json.edit'), JSON.stringify(value, null, 2));
  fs.renameSync(path.join(pc, 'pc.json.edit'), path.join(pc, 'pc.json'));
}
// Where a Windows path of the PC ("C:\Users\Ana") lies on this machine; letters only.
const onPc = (pc, windowsPath) => path.join(pc, 'drives', windowsPath[0], ...windowsPath.slice(3).split('\\'));
// Runs uxa-sim (restart, run ...) and gives what it printed.
const sim = (...args) => execFileSync(path.join(buildDir(), 'uxa-sim'), args, { encoding: 'utf8' });

const pageIs = (page, id) => page.waitForFunction((p) => state.page === p, id, { timeout: 20000 });
async function until(check, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return true;
    await new Promise((r) => setTimeout(r, 100));
  }
  return false;
}

// Fills the account page as a person would and waits for Continue; says what the page objects to
// should Continue stay off.
async function fillAccount(page, password) {
  const assert = require('node:assert/strict');
  // The page puts the cursor in the name a moment after it shows; typing before that lands there.
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'realname');
  // The page fills the name from the survey; a person types one where it didn't.
  if ((await page.inputValue('#realname')).trim() === '') await page.fill('#realname', 'Ana');
  await page.fill('#password', password);
  await page.fill('#confirm', password);
  const ready = await page.waitForFunction(() => !document.getElementById('account-next').disabled, null, { timeout: 10000 })
    .then(() => true, () => false);
  assert.ok(ready, 'Continue stays off: ' + await page.evaluate(() =>
    JSON.stringify({ hint: document.getElementById('account-hint').textContent, page: state.page,
      fields: ['realname', 'username', 'hostname'].map((id) => document.getElementById(id).value) })));
}

// From the welcome page to Install, taking what the page offers. `browsers`: the ids of the
// profiles to bring, picked on the browser step once each is counted; without it the step is skipped.
async function installFromThePage(page, options) {
  const assert = require('node:assert/strict');
  const browsers = (options && options.browsers) || [];
  const password = (options && options.password) || 'a real one';
  await page.waitForFunction(() => typeof state !== 'undefined' && state.survey !== null, null, { timeout: 20000 });
  await page.click('#welcome-go');
  await page.click('#pc-next');
  await pageIs(page, 'stuff');
  await page.waitForFunction(() => !document.getElementById('stuff-next').disabled, null, { timeout: 30000 });
  await page.click('#stuff-next');
  if (browsers.length) {
    await pageIs(page, 'browser');
    await page.waitForFunction((ids) => ids.every((id) => (state.browsers || []).some((p) => p.id === id && p.counted)),
      browsers, { timeout: 30000 });
    for (const id of browsers) {
      const [index, on] = await page.evaluate((i) => [shownProfiles().findIndex((p) => p.id === i), state.browserPick.has(i)], id);
      assert.ok(index >= 0, id + ' is not listed');
      if (!on) await page.click('#browser-list [data-index="' + index + '"]');
    }
    assert.deepEqual(await page.evaluate(() => Array.from(state.browserPick).sort()), browsers.slice().sort());
    await page.click('#browser-next');
  } else if (await page.evaluate(() => state.page === 'browser')) {
    await page.click('#browser-skip');
  }
  await pageIs(page, 'space');
  await page.waitForFunction(() => state.plan && state.plan.ok && !document.getElementById('space-next').disabled);
  await page.click('#space-next');
  await pageIs(page, 'account');
  await fillAccount(page, password);
  await page.click('#account-next');
  await pageIs(page, 'install');
  await page.waitForFunction(() => !document.getElementById('install-go').disabled, null, { timeout: 30000 });
  await page.click('#install-go');
}

// The install walk, then the wait for the done page; a run that stops says why.
async function installToDone(page, options) {
  const assert = require('node:assert/strict');
  await installFromThePage(page, options);
  await page.waitForFunction(() => state.doneInfo || state.page === 'stopped', null, { timeout: 180000 });
  if (await page.evaluate(() => state.page === 'stopped')) assert.fail('the run stopped: ' + await page.textContent('#stopped-message'));
  assert.equal(await page.textContent('#done-title'), 'Ready to restart');
}

Object.assign(module.exports, { readPc, writePc, onPc, sim, pageIs, until, fillAccount, installFromThePage, installToDone });

// The hooks for a file of tests against the real program: one browser for the
// file, and the reason to skip when the program isn't built.
function programPages() {
  const { before, after } = require('node:test');
  const handle = { skip: buildDir() ? false : 'uxa-setup is not built (set UXA_BUILD to its build folder)', browser: null };
  before(async () => {
    if (!handle.skip) handle.browser = await launch();
  });
  after(async () => {
    if (handle.browser) await handle.browser.close();
  });
  return handle;
}

module.exports.programPages = programPages;

// What sticks out of its box, or of the window, on the page shown: text cut off by an ellipsis or
// a box too small for it, and controls that cannot be reached by scrolling.
// Runs in the page.
function cutOff() {
  const out = [];
  const shown = (el) => el.offsetParent !== null && getComputedStyle(el).visibility !== 'hidden';
  for (const el of document.querySelectorAll('body *')) {
    if (!shown(el) || el.closest('[aria-hidden="true"], .sr-only, #backdrop')) continue;
    const s = getComputedStyle(el);
    const clips = s.overflowX === 'hidden' || s.overflowY === 'hidden' || s.textOverflow === 'ellipsis';
    if (clips && el.textContent.trim() && (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1)) {
      out.push('cut: ' + (el.id || el.className) + ' "' + el.textContent.trim().slice(0, 40) + '"');
    }
  }
  for (const el of document.querySelectorAll('button, input, select, [tabindex="0"]')) {
    if (!shown(el)) continue;
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = el.getBoundingClientRect();
    if (r.right > innerWidth + 1 || r.bottom > innerHeight + 1 || r.left < -1 || r.top < -1) {
      out.push('out of reach: ' + (el.id || el.className || el.textContent.trim().slice(0, 30)));
    }
  }
  return out;
}

module.exports.cutOff = cutOff;

// The hooks for a file of pages held still on one state of sample mode: one server and browser
// for the file, and `held(query, options)`, a page whose own timers run on Playwright's clock,
// moved on until everything sample mode meant to say has been said (motion reduced).
function heldPages() {
  const { before, after } = require('node:test');
  let server;
  let browser;
  before(async () => {
    server = await serve();
    browser = await launch();
  });
  after(async () => {
    await browser.close();
    server.close();
  });
  async function held(query, options) {
    const context = await browser.newContext(Object.assign({ viewport: { width: 920, height: 640 }, reducedMotion: 'reduce' }, options || {}));
    const page = await context.newPage();
    page.errors = [];
    page.on('pageerror', (e) => page.errors.push(String(e)));
    await page.clock.install();
    await page.goto(server.url + '?' + query);
    await page.clock.runFor(6000);
    return page;
  }
  return { held };
}

module.exports.heldPages = heldPages;
