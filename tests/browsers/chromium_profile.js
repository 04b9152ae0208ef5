// Makes a real Chromium profile: Debian's Chromium, started by playwright-core
// with a persistent user-data folder, visits the loopback pages.
// Usage: node chromium_profile.js USER_DATA_DIR BASE_URL
const { chromium } = require('playwright-core');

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
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
