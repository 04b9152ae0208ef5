// Makes a real Chromium profile: Debian's Chromium, started by playwright-core
// with a persistent user-data folder, visits the loopback pages.
// Usage: node chromium_profile.js USER_DATA_DIR BASE_URL
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

// Chromium keeps no bookmarks in a new profile: a bar with one, a folder holding another and a
// browser-internal address that stays behind, and one among the other bookmarks.
function bookmarks(base) {
  const mark = (name, url) => ({ type: 'url', name: name, url: url, date_added: '13400000000000000' });
  return {
    version: 1,
    roots: {
      bookmark_bar: { type: 'folder', name: '', children: [
        mark('One', base + '/one.html'),
        { type: 'folder', name: 'Reading', children: [mark('Two', base + '/two.html'), mark('Settings', 'chrome://settings/')] }] },
      other: { type: 'folder', name: 'Other bookmarks', children: [mark(' Again ', base + '/again.html')] },
      synced: { type: 'folder', name: 'Mobile bookmarks', children: [] },
    },
  };
}

(async () => {
  const [dir, base] = process.argv.slice(2);
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu'],
  });
  const page = context.pages()[0] || (await context.newPage());
  for (const path of ['/one.html', '/two.html', '/again.html', '/redirect', '/again.html', '/again.html']) {
    await page.goto(base + path, { waitUntil: 'load' });
    // Chromium stores the favicon a moment after the page has loaded.
    await page.waitForTimeout(600);
  }
  await page.waitForTimeout(1500);
  await context.close();
  fs.writeFileSync(path.join(dir, 'Default', 'Bookmarks'), JSON.stringify(bookmarks(base)));
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
