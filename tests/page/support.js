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
  require('node:child_process').execFileSync('cmake', ['-DDIR=' + path.join(PAGE_DIR, 'app'), '-DOUT=' + out,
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

// Makes a simulated PC from a preset and starts uxa-setup on it.
async function startProgram(options) {
  const build = buildDir();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'uxa-page-'));
  const pc = path.join(dir, 'pc');
  execFileSync(path.join(build, 'uxa-sim'), ['new', pc, '--preset', options.preset || 'roomy-laptop'], { stdio: 'ignore' });
  const args = (options.args || []).slice();
  if (options.image) args.push('--image', makeIso(dir));
  const { url, child } = await runOn(pc, args);
  return {
    url: url, pc: pc, dir: dir,
    stop() {
      if (child.exitCode === null) child.kill('SIGKILL');
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

module.exports.buildDir = buildDir;
module.exports.startProgram = startProgram;
module.exports.runOn = runOn;
module.exports.makeIso = makeIso;
