// A real Chromium profile for the page tests: Debian's Chromium visits the loopback pages
// of tests/browsers (titles, a favicon, a redirect, a page visited again) and keeps a few
// bookmarks, and the profile
// is laid out on a simulated PC where Windows keeps Chromium's, under LOCALAPPDATA.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn, execFileSync } = require('node:child_process');
const { ROOT, readPc, onPc, chromiumPath } = require('./support');

// Serves tests/browsers/serve.py's pages until `close()`.
async function servePages() {
  const child = spawn('python3', [path.join(ROOT, 'tests', 'browsers', 'serve.py')], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(Number(out.trim()));
    });
    child.on('exit', (code) => reject(new Error('serve.py ended with ' + code)));
  });
  return { base: 'http://127.0.0.1:' + port, close: () => child.kill() };
}

// Makes the profile ("User Data" with its Default) in a folder of its own; returns that folder.
async function makeChromiumProfile() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'uxa-chromium-'));
  const userData = path.join(dir, 'User Data');
  const pages = await servePages();
  try {
    execFileSync('node', [path.join(ROOT, 'tests', 'browsers', 'chromium_profile.js'), userData, pages.base],
      { stdio: 'inherit', env: Object.assign({}, process.env, { CHROMIUM: chromiumPath() }) });
  } finally {
    pages.close();
  }
  return dir;
}

// Puts a copy of the profile where Chromium's lives on the PC; gives its Default folder.
function placeChromiumProfile(made, pc) {
  const userData = path.join(onPc(pc, readPc(pc).environment.LOCALAPPDATA), 'Chromium', 'User Data');
  fs.cpSync(path.join(made, 'User Data'), userData, { recursive: true });
  return path.join(userData, 'Default');
}

// Every file below a folder with its bytes' digest: what a read-only export must leave as it was.
function digests(dir) {
  const out = {};
  const walk = (at) => {
    for (const e of fs.readdirSync(at, { withFileTypes: true })) {
      const p = path.join(at, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile()) out[path.relative(dir, p)] = crypto.createHash('sha256').update(fs.readFileSync(p)).digest('hex');
    }
  };
  walk(dir);
  return out;
}

module.exports = { makeChromiumProfile, placeChromiumProfile, digests };
