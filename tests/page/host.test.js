// The Linux page host against the real program on a simulated PC: commands go
// from the page to the backend in order, messages come back in order, and a
// request without this run's token, or from another Host or origin, is
// refused and runs nothing; connections that never finish a request don't hold it up.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const { spawn, execFileSync } = require('node:child_process');
const { ROOT, chromiumPath } = require('./support');

const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

function binary(name, envName) {
  if (process.env[envName]) return process.env[envName];
  const dirs = ['build'].concat(fs.readdirSync(ROOT).filter((d) => d.startsWith('build-') && !d.startsWith('build-win')));
  const found = dirs.map((d) => path.join(ROOT, d, name)).find((p) => fs.existsSync(p));
  if (!found) throw new Error(name + ' is not built (set ' + envName + ' or build into build/)');
  return found;
}

// Starts uxa-setup on a fresh simulated PC; resolves with the address it prints.
function startProgram(args) {
  const pc = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'uxa-host-')), 'pc');
  execFileSync(binary('uxa-sim', 'UXA_SIM_TOOL'), ['new', pc]);
  const env = Object.assign({}, process.env);
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(binary('uxa-sim', 'UXA_SIM_TOOL'), ['run', pc, '--', binary('uxa-setup', 'UXA_SETUP')].concat(args),
    { env, stdio: ['ignore', 'pipe', 'inherit'] });
  child.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /open at (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))/.exec(out);
      if (m) resolve({ child, url: m[1], port: Number(m[2]), token: m[3], pc });
    });
    child.on('exit', (code) => reject(new Error('uxa-setup ended early with ' + code + ': ' + out)));
  });
}

// A raw request with exactly the headers given.
function request(port, { method = 'GET', target = '/', headers = {}, body = '' }) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: target, headers, setHost: false }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// Records every message the host's event stream delivers, whatever the page does with it.
const RECORDER = () => {
  window.__seen = [];
  const Original = window.EventSource;
  window.EventSource = function (url, options) {
    const stream = new Original(url, options);
    stream.addEventListener('message', (e) => window.__seen.push(JSON.parse(e.data)));
    return stream;
  };
};

// A practice run of the program and a browser whose pages record what the stream delivers.
async function withProgram(body) {
  const { chromium } = require('playwright-core');
  const program = await startProgram(['--dry-run']);
  const browser = await chromium.launch({ executablePath: chromiumPath() || '/usr/bin/chromium', args: FLAGS });
  try {
    const context = await browser.newContext();
    await context.addInitScript(RECORDER);
    await body(program, context);
  } finally {
    await browser.close();
    program.child.kill();
    fs.rmSync(path.dirname(program.pc), { recursive: true, force: true });
  }
}

test('the page host carries commands and messages in order and lets no one else in', () => withProgram(async (program, context) => {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(program.url);
  const seen = (type) => page.evaluate((t) => window.__seen.filter((m) => m.type === t), type);

  // The page's own ready gets the hello.
  await page.waitForFunction(() => window.__seen.some((m) => m.type === 'hello'), null, { timeout: 15000 });
  const hello = (await seen('hello'))[0];
  assert.strictEqual(hello.dry_run, true);
  assert.strictEqual(hello.version, '0.1.0');
  assert.strictEqual(hello.live, true);

  // window.ipc can't be replaced by page script.
  assert.strictEqual(await page.evaluate(() => { try { window.ipc = null; } catch (e) { /* strict */ } return typeof window.ipc.postMessage; }), 'function');

  // Commands arrive in the order posted, and their answers come back in that order.
  const before = (await seen('hello')).length;
  await page.evaluate(() => {
    for (let i = 0; i < 10; i++) {
      window.ipc.postMessage(JSON.stringify({ cmd: 'ready', args: {} }));
      window.ipc.postMessage(JSON.stringify({ cmd: 'restart', args: {} }));
    }
  });
  await page.waitForFunction((n) => window.__seen.filter((m) => m.type === 'notice').length >= 10 &&
    window.__seen.filter((m) => m.type === 'hello').length >= n + 10, before, { timeout: 15000 });
  const order = await page.evaluate(() => window.__seen.filter((m) => m.type === 'hello' || m.type === 'notice').map((m) => m.type));
  const tail = order.slice(-20);
  tail.forEach((type, i) => assert.strictEqual(type, i % 2 === 0 ? 'hello' : 'notice', 'message ' + i + ' of ' + tail.join(',')));

  // The page's assets come with the cookie of this run; the same request from elsewhere does not.
  assert.strictEqual(await page.evaluate(() => fetch('/app.js').then((r) => r.status)), 200);
  assert.strictEqual(await page.evaluate(() => fetch('/nothing-here').then((r) => r.status)), 404);
  // A command without the token header is refused even from the page itself.
  assert.strictEqual(await page.evaluate(() => fetch('/__uxa/ipc', { method: 'POST', body: '{"cmd":"ready","args":{}}' }).then((r) => r.status)), 403);

  // Refusals: no token, a wrong token, another Host, another origin, another site.
  const p = program.port, t = program.token;
  const host = '127.0.0.1:' + p, origin = 'http://' + host;
  const post = (headers) => request(p, { method: 'POST', target: '/__uxa/ipc', headers, body: '{"cmd":"ready","args":{}}' });
  const refusals = [
    await request(p, { target: '/', headers: { Host: host } }),
    await request(p, { target: '/?token=' + t.replace(/.$/, (c) => (c === '0' ? '1' : '0')), headers: { Host: host } }),
    await request(p, { target: '/?token=' + t, headers: { Host: 'localhost:' + p } }),
    await request(p, { target: '/?token=' + t, headers: { Host: 'evil.example:' + p } }),
    await request(p, { target: '/?token=' + t, headers: { Host: host, Origin: 'http://127.0.0.1:1' } }),
    await request(p, { target: '/app.js', headers: { Host: host, Cookie: 'uxa_token=' + t, 'Sec-Fetch-Site': 'cross-site' } }),
    await post({ Host: host, Origin: origin }),
    await post({ Host: host, Origin: 'http://evil.example', 'X-Uxa-Token': t }),
    await post({ Host: host, 'X-Uxa-Token': t }),
    await post({ Host: host, Origin: origin, 'X-Uxa-Token': 'x' + t.slice(1) }),
    await request(p, { target: '/__uxa/events', headers: { Host: host, Origin: origin } }),
  ];
  refusals.forEach((status, i) => assert.strictEqual(status, 403, 'request ' + i));
  // The one good form works from outside too, so the refusals above are about the checks.
  assert.strictEqual(await request(p, { target: '/?token=' + t, headers: { Host: host } }), 200);

  // A page of another origin can't drive the host, even knowing the token.
  const other = http.createServer((req, res) => { res.writeHead(200, { 'Content-Type': 'text/html' }); res.end('<p>other</p>'); });
  await new Promise((r) => other.listen(0, '127.0.0.1', r));
  const stranger = await context.newPage();
  await stranger.goto('http://127.0.0.1:' + other.address().port + '/');
  const hellos = (await seen('hello')).length;
  const outcome = await stranger.evaluate(([url, token]) => Promise.all([
    fetch(url + '/__uxa/ipc', { method: 'POST', headers: { 'X-Uxa-Token': token }, body: '{"cmd":"ready","args":{}}' })
      .then((r) => r.status, () => 'blocked'),
    fetch(url + '/__uxa/ipc', { method: 'POST', mode: 'no-cors', body: '{"cmd":"ready","args":{}}' })
      .then((r) => r.type, () => 'blocked'),
  ]), [origin, t]);
  assert.strictEqual(outcome[0], 'blocked');
  other.close();
  await page.waitForTimeout(500);
  assert.strictEqual((await seen('hello')).length, hellos, 'a refused command ran');

  // The real page ran against the real program without a script error.
  assert.deepStrictEqual(errors, []);

  // window.close ends the program with exit code 0.
  await page.evaluate(() => window.ipc.postMessage(JSON.stringify({ cmd: 'window.close', args: {} })));
  assert.strictEqual(await program.child.exited, 0);
}));

test('slow connections without the token neither hold up the page nor stay open', { timeout: 30000 }, async () => {
  const net = require('node:net');
  const program = await startProgram(['--dry-run']);
  const host = '127.0.0.1:' + program.port;
  const slow = [];
  let timer;
  try {
    for (let i = 0; i < 100; i++) {
      const socket = net.connect(program.port, '127.0.0.1');
      socket.heard = '';
      socket.on('data', (d) => { socket.heard += d; });
      socket.on('error', () => {});
      socket.gone = new Promise((resolve) => socket.on('close', resolve));
      socket.write('GET /app.js HTTP/1.1\r\nHost: ' + host + '\r\n');
      slow.push(socket);
    }
    // A header line every 300 ms, never the end of the head.
    let line = 0;
    timer = setInterval(() => {
      line++;
      for (const socket of slow) if (socket.writable) socket.write('X-Slow-' + line + ': still coming\r\n');
    }, 300);
    await new Promise((resolve) => setTimeout(resolve, 700));

    // The page's script is answered while all 100 are open.
    assert.strictEqual(await request(program.port, { target: '/app.js', headers: { Host: host, Cookie: 'uxa_token=' + program.token } }), 200);
    assert.deepStrictEqual(slow.filter((s) => s.destroyed || s.heard !== '').length, 0);

    // Each is closed at its deadline, told why; the test's own timeout bounds the wait.
    await Promise.all(slow.map((s) => s.gone));
    slow.forEach((s, i) => assert.match(s.heard, /^HTTP\/1\.1 408 /, 'connection ' + i));
  } finally {
    clearInterval(timer);
    slow.forEach((s) => s.destroy());
    program.child.kill();
    fs.rmSync(path.dirname(program.pc), { recursive: true, force: true });
  }
});

test('a page loaded again, or in a second tab, takes over at once; the older tab stops', () => withProgram(async (program, context) => {
  const first = await context.newPage();
  await first.goto(program.url);
  const knows = (page) => page.waitForFunction(() => typeof state !== 'undefined' && state.survey !== null &&
    state.personal !== null, null, { timeout: 10000 });
  await knows(first);

  // A reload hears what the last page knew without waiting for a look.
  await first.reload();
  await knows(first);

  // A second tab is the window now; the first is told, and its commands no longer run.
  const second = await context.newPage();
  await second.goto(program.url);
  await knows(second);
  await first.waitForFunction(() => /open in another tab/.test(document.getElementById('toast').textContent), null, { timeout: 10000 });
  const hellos = () => second.evaluate(() => window.__seen.filter((m) => m.type === 'hello').length);
  const before = await hellos();
  await first.evaluate(() => window.ipc.postMessage(JSON.stringify({ cmd: 'ready', args: {} })));
  // Long enough for the first tab's stream to have come back, had it been allowed to.
  await second.waitForTimeout(4000);
  assert.strictEqual(await hellos(), before, "an older tab's command ran");

  // The second tab keeps the stream: its own look is answered there.
  await second.evaluate(() => refresh(true));
  await second.waitForFunction(() => !state.refreshing && state.refreshedAt > 0, null, { timeout: 15000 });

  // Focus on the tab asks for the focus look, which may follow another after 8 s (an automatic one needs 28).
  const refreshed = () => second.evaluate(() => window.__seen.filter((m) => m.type === 'refreshed').length);
  const looks = await refreshed();
  await second.waitForTimeout(9000);
  await second.evaluate(() => window.dispatchEvent(new Event('focus')));
  await second.waitForFunction((n) => window.__seen.filter((m) => m.type === 'refreshed').length > n, looks, { timeout: 15000 });
  assert.ok((await refreshed()) > looks);
}));
