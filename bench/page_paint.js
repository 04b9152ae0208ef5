// The page's weight and its time to first paint in Chromium (welcome page, sample mode,
// fonts from the build). Run after a build: node bench/page_paint.js [runs]
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { serve, launch, PAGE_DIR } = require('../tests/page/support');

async function main() {
  const runs = Number(process.argv[2] || 15);
  const server = await serve();
  if (!server.fonts) console.log('note: no built fonts found; build first for the real weight');
  const files = fs.readdirSync(PAGE_DIR).map((f) => path.join(PAGE_DIR, f))
    .concat(server.fonts ? ['setup-serif.ttf', 'uxa-sans.woff2'].map((f) => path.join(server.fonts, f)) : []);
  let total = 0;
  for (const f of files) {
    const size = fs.statSync(f).size;
    total += size;
    console.log(path.basename(f).padEnd(18), String(size).padStart(8), 'bytes');
  }
  console.log('total'.padEnd(18), String(total).padStart(8), 'bytes');

  const browser = await launch();
  const paints = [];
  const ready = [];
  for (let i = 0; i < runs; i += 1) {
    const context = await browser.newContext({ viewport: { width: 920, height: 640 } });
    const page = await context.newPage();
    await page.goto(server.url + '?mock=none', { waitUntil: 'load' });
    await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0);
    const t = await page.evaluate(() => ({
      fcp: performance.getEntriesByName('first-contentful-paint')[0].startTime,
      fonts: document.fonts.status,
      load: performance.getEntriesByType('navigation')[0].loadEventEnd,
    }));
    paints.push(t.fcp);
    ready.push(t.load);
    await context.close();
  }
  await browser.close();
  server.close();
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log('first contentful paint: median ' + median(paints).toFixed(1) + ' ms over ' + runs + ' loads (min ' + Math.min(...paints).toFixed(1) + ')');
  console.log('load event end:         median ' + median(ready).toFixed(1) + ' ms');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
