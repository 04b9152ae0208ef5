// The whole install from the page on a simulated PC, from the Install click to "Ready to restart",
// with its timeline: the steps, the image step's stages (read, hash, write, read-back, hash of the
// read-back) on the worker's threads, the window's own hashing of the image and its relay passes,
// the events as they went out, the worker's peak memory, and where the worker's processor time went
// (perf, where it works).
//   node bench/install_speed.js IMAGE   (bench/install_speed.sh makes the image and measures the disk first)
// Prints IMAGE_STEP_SECONDS= and INSTALL_SECONDS= for the script.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { launch, open, makePc, startProgram, installFromThePage } = require('../tests/page/support');

const STATE = 'drives/C/Users/Ana/AppData/Local/Uxa/Setup/worker.jsonl';
// The steady clock of the program's trace (CLOCK_MONOTONIC), in seconds.
const now = () => Number(process.hrtime.bigint()) / 1e9;

// Each line of worker.jsonl with the moment it was seen, looked at every 5 ms.
function followEvents(file) {
  const seen = [];
  let offset = 0;
  let rest = '';
  const timer = setInterval(() => {
    let text = '';
    try {
      const fd = fs.openSync(file, 'r');
      const size = fs.fstatSync(fd).size;
      if (size > offset) {
        const buf = Buffer.alloc(size - offset);
        fs.readSync(fd, buf, 0, buf.length, offset);
        offset = size;
        text = buf.toString('utf8');
      }
      fs.closeSync(fd);
    } catch (e) {
      return;
    }
    const lines = (rest + text).split('\n');
    rest = lines.pop();
    const at = now();
    for (const l of lines) if (l) seen.push({ at: at, event: JSON.parse(l) });
  }, 5);
  return { seen: seen, stop: () => clearInterval(timer) };
}

// The highest peak resident size (VmHWM, KiB) of any process run with --worker, looked at every 20 ms;
// the first such process is handed to onWorker.
function watchWorker(onWorker) {
  let peak = 0;
  const known = new Set();
  const timer = setInterval(() => {
    for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
      try {
        if (!fs.readFileSync('/proc/' + pid + '/cmdline', 'utf8').split('\0').includes('--worker')) continue;
        if (!known.has(pid)) {
          known.add(pid);
          onWorker(pid);
        }
        const m = /VmHWM:\s+(\d+) kB/.exec(fs.readFileSync('/proc/' + pid + '/status', 'utf8'));
        if (m) peak = Math.max(peak, Number(m[1]));
      } catch (e) { /* gone meanwhile */ }
    }
  }, 20);
  return { peak: () => peak, stop: () => clearInterval(timer) };
}

// perf record of one process's processor time (software clock: no hardware counters needed).
function perfWorker(pid, file) {
  if (spawnSync('perf', ['--version']).status !== 0) return null;
  const child = spawn('perf', ['record', '-q', '-e', 'cpu-clock', '-F', '499', '-p', pid, '-o', file], { stdio: 'ignore' });
  const ended = new Promise((resolve) => child.once('exit', resolve));
  return { stop: () => { child.kill('SIGINT'); return ended; } };
}

function perfReport(file) {
  const r = spawnSync('perf', ['report', '-i', file, '--stdio', '--no-children', '--sort', 'dso,sym', '--percent-limit', '3'],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  return (r.stdout || '').split('\n').filter((l) => l && !l.startsWith('#')).slice(0, 14);
}

// The spans of pc.trace.jsonl, times in seconds on the steady clock.
function readTrace(pc) {
  const file = path.join(pc, 'pc.trace.jsonl');
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => {
    const s = JSON.parse(l);
    return { what: s.what, unit: s.unit, start: s.start_ns / 1e9, end: s.end_ns / 1e9, pid: s.pid };
  });
}

const f2 = (s) => s.toFixed(2).padStart(7);

// Per kind of span: how many, their time added up, the first start and the last end.
function summary(spans, from) {
  const by = new Map();
  for (const s of spans) {
    const k = by.get(s.what) || { n: 0, busy: 0, first: Infinity, last: -Infinity, units: 0 };
    k.n += 1;
    k.busy += s.end - s.start;
    k.first = Math.min(k.first, s.start);
    k.last = Math.max(k.last, s.end);
    k.units += s.unit;
    by.set(s.what, k);
  }
  const rows = [];
  for (const [what, k] of by) {
    rows.push('  ' + what.padEnd(22) + ' from' + f2(k.first - from) + ' s to' + f2(k.last - from) + ' s, ' +
      String(k.n).padStart(5) + ' spans, busy' + f2(k.busy) + ' s');
  }
  return { by: by, rows: rows };
}

// The image step's stages drawn on one line each, one column per slot of time (at most 120 columns).
function stageLines(spans, names, from, to, slot) {
  const width = Math.ceil((to - from) / slot);
  return names.map((name) => {
    const busy = new Array(width).fill(0);
    const full = slot * 0.75, half = slot * 0.4, some = slot * 0.05;
    for (const s of spans.filter((x) => x.what === name)) {
      const a = Math.max(s.start, from) - from;
      const b = Math.min(s.end, to) - from;
      for (let i = Math.floor(a / slot); i <= Math.floor(b / slot) && i < width; i += 1) {
        busy[i] += Math.max(0, Math.min(b, (i + 1) * slot) - Math.max(a, i * slot));
      }
    }
    return '  ' + name.replace('image.', '').padEnd(10) + '|' +
      busy.map((b) => (b > full ? '#' : b > half ? '+' : b > some ? '.' : ' ')).join('') + '|';
  });
}

async function main() {
  const image = path.resolve(process.argv[2]);
  const browser = await launch();
  const made = makePc('roomy-laptop');
  const pcFile = path.join(made.pc, 'pc.json');
  fs.writeFileSync(pcFile, JSON.stringify(Object.assign(JSON.parse(fs.readFileSync(pcFile, 'utf8')), { trace: true }), null, 2));
  const program = await startProgram({ on: made, args: ['--image', image] });
  const page = await open(browser, program.url);
  let perf = null;
  const perfFile = path.join(made.dir, 'perf.data');
  const worker = watchWorker((pid) => { if (!perf) perf = perfWorker(pid, perfFile); });
  let events = null;
  try {
    // The window checks the image before Install can be pressed; the walk waits for that.
    await page.waitForFunction(() => typeof state !== 'undefined' && state.survey !== null, null, { timeout: 120000 });
    events = followEvents(path.join(program.pc, STATE));
    await installFromThePage(page);
    const click = now();
    await page.waitForFunction(() => state.doneInfo || state.page === 'stopped', null, { timeout: 600000, polling: 10 });
    const end = now();
    if (await page.evaluate(() => state.page === 'stopped')) throw new Error('the run stopped: ' + await page.textContent('#stopped-message'));
    const title = await page.textContent('#done-title');
    if (title !== 'Ready to restart') throw new Error('the done page says ' + title);
    events.stop();
    if (perf) await perf.stop();

    const spans = readTrace(program.pc);
    console.log('timeline (seconds from the Install click):');
    const steps = spans.filter((s) => s.what.startsWith('step.') || s.what === 'worker.start');
    for (const s of steps) console.log('  ' + s.what.padEnd(22) + ' from' + f2(s.start - click) + ' s to' + f2(s.end - click) + ' s' + f2(s.end - s.start) + ' s');
    const finished = events.seen.find((e) => e.event.type === 'finished');
    if (finished) console.log('  "finished" seen at' + f2(finished.at - click) + ' s; "Ready to restart" at' + f2(end - click) + ' s');
    const rest = summary(spans.filter((s) => !s.what.startsWith('step.') && s.what !== 'worker.start'), click);
    for (const r of rest.rows) console.log(r);

    const stages = ['image.read', 'image.hash', 'image.write', 'image.read_back', 'image.hash_back'];
    const own = spans.filter((s) => stages.includes(s.what));
    if (own.length) {
      const first = Math.min(...own.map((s) => s.start));
      const last = Math.max(...own.map((s) => s.end));
      const slot = Math.max(0.1, (last - first) / 120);
      console.log('image step stages from' + f2(first - click) + ' s, a column each ' + slot.toFixed(2) + ' s (# busy, + half, . a little):');
      for (const l of stageLines(own, stages, first, last, slot)) console.log(l);
      console.log('IMAGE_STEP_SECONDS=' + (last - first).toFixed(3));
    }
    const progress = events.seen.filter((e) => e.event.type === 'progress' && e.event.id === 'image');
    console.log('  image progress events: ' + progress.length + (progress.length ? ', last done ' + progress[progress.length - 1].event.done : ''));
    if (perf) {
      console.log('where the worker\'s processor time went (perf, cpu-clock):');
      for (const l of perfReport(perfFile)) console.log('  ' + l.trim());
    }
    console.log('install: ' + (end - click).toFixed(2) + ' s from Install to "Ready to restart"');
    console.log('worker peak memory: ' + (worker.peak() / 1024).toFixed(1) + ' MiB');
    console.log('WORKER_PEAK_MIB=' + (worker.peak() / 1024).toFixed(1));
    console.log('INSTALL_SECONDS=' + (end - click).toFixed(3));
  } finally {
    worker.stop();
    if (events) events.stop();
    await page.context().close();
    await program.end();
    await browser.close();
    fs.rmSync(made.dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
