// The whole install from the page on a simulated PC, from the Install click to "Ready to restart",
// with each step's time as the worker's events arrive and the worker's peak memory.
//   node bench/install_speed.js IMAGE   (bench/install_speed.sh makes the image and runs the floor first)
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { launch, open, startProgram, installFromThePage } = require('../tests/page/support');

const STATE = 'drives/C/Users/Ana/AppData/Local/Uxa/Setup/worker.jsonl';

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
    const now = performance.now();
    for (const l of lines) if (l) seen.push({ at: now, event: JSON.parse(l) });
  }, 5);
  return { seen: seen, stop: () => clearInterval(timer) };
}

// The highest peak resident size (VmHWM, KiB) of any process run with --worker, looked at every 20 ms.
function watchWorkerMemory() {
  let peak = 0;
  const timer = setInterval(() => {
    for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
      try {
        if (!fs.readFileSync('/proc/' + pid + '/cmdline', 'utf8').split('\0').includes('--worker')) continue;
        const m = /VmHWM:\s+(\d+) kB/.exec(fs.readFileSync('/proc/' + pid + '/status', 'utf8'));
        if (m) peak = Math.max(peak, Number(m[1]));
      } catch (e) { /* gone meanwhile */ }
    }
  }, 20);
  return { peak: () => peak, stop: () => clearInterval(timer) };
}

async function main() {
  const image = path.resolve(process.argv[2]);
  const browser = await launch();
  const program = await startProgram({ preset: 'roomy-laptop', args: ['--image', image] });
  const page = await open(browser, program.url);
  const memory = watchWorkerMemory();
  let events = null;
  try {
    // The window checks the image before Install can be pressed; the walk waits for that.
    await page.waitForFunction(() => typeof state !== 'undefined' && state.survey !== null, null, { timeout: 60000 });
    events = followEvents(path.join(program.pc, STATE));
    await installFromThePage(page);
    const click = performance.now();
    await page.waitForFunction(() => state.doneInfo || state.page === 'stopped', null, { timeout: 600000, polling: 10 });
    const end = performance.now();
    if (await page.evaluate(() => state.page === 'stopped')) throw new Error('the run stopped: ' + await page.textContent('#stopped-message'));
    const title = await page.textContent('#done-title');
    if (title !== 'Ready to restart') throw new Error('the done page says ' + title);
    events.stop();

    let last = click;
    const rows = [];
    for (const { at, event } of events.seen) {
      if (event.type !== 'step') continue;
      if (event.state === 'running') last = at;
      else rows.push([event.id, event.state, (at - last) / 1000]);
    }
    for (const [id, st, s] of rows) console.log('  ' + id.padEnd(11) + st.padEnd(8) + s.toFixed(2).padStart(7) + ' s');
    const first = events.seen.find((e) => e.event.type === 'step');
    const finished = events.seen.find((e) => e.event.type === 'finished');
    if (first) console.log('  click to the first step event: ' + ((first.at - click) / 1000).toFixed(2) + ' s');
    if (finished) console.log('  finished event to "Ready to restart": ' + ((end - finished.at) / 1000).toFixed(2) + ' s');
    console.log('install: ' + ((end - click) / 1000).toFixed(2) + ' s from Install to "Ready to restart"');
    console.log('worker peak memory: ' + (memory.peak() / 1024).toFixed(1) + ' MiB');
    console.log('INSTALL_SECONDS=' + ((end - click) / 1000).toFixed(3));
  } finally {
    memory.stop();
    if (events) events.stop();
    await page.context().close();
    await program.stop();
    await browser.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
