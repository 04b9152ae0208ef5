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

// Serves the page's own files (and the built fonts) on a free loopback port.
function serve() {
  const fonts = fontDir();
  const server = http.createServer((req, res) => {
    let name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    if (name.includes('..') || name.includes('/')) name = '';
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
