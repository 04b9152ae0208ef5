// The page in the person's language: catalogs that match the English one, numbers and plurals by
// Intl, the choice on the welcome page, the pseudo-language that shows escaped or cut-off text,
// and Arabic, right to left.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { ROOT, cutOff, heldPages } = require('./support');

const SHOTS = path.join(ROOT, 'build', 'page-shots');
const LANGS = ['es', 'pt-BR', 'fr', 'de', 'ru', 'zh-CN', 'ar'];

const { held } = heldPages();

describe('the catalogs', () => {
  test('every language has every id, with the same values to fill in and the same markup', async () => {
    const page = await held('mock=none');
    const problems = await page.evaluate((langs) => {
      const out = [];
      const holes = (text) => (text.match(/\{\w+\}/g) || []).sort();
      const tags = (text) => (text.match(/<[^>]*>/g) || []).join('');
      const forms = (entry) => (typeof entry === 'string' ? { other: entry } : entry);
      for (const code of langs) {
        const own = WORDS[code];
        const categories = new Intl.PluralRules(code).resolvedOptions().pluralCategories;
        for (const id of Object.keys(WORDS.en)) {
          if (own[id] === undefined) {
            out.push(code + ' lacks ' + id);
            continue;
          }
          const english = Object.values(forms(WORDS.en[id]));
          const want = Array.from(new Set(english.flatMap(holes))).filter((h) => h !== '{n}');
          const theirs = forms(own[id]);
          if (theirs.other === undefined) out.push(code + ' ' + id + ' has no "other" form');
          for (const [form, text] of Object.entries(theirs)) {
            if (form !== 'other' && !categories.includes(form) && !/^=\d$/.test(form)) out.push(code + ' ' + id + ': no form ' + form);
            const got = holes(text).filter((h) => h !== '{n}');
            if (JSON.stringify(Array.from(new Set(got)).sort()) !== JSON.stringify(want.sort())) {
              out.push(code + ' ' + id + ' (' + form + '): ' + got.join(' ') + ' instead of ' + want.join(' '));
            }
            if (holes(text).includes('{n}') && !english.some((e) => e.includes('{n}'))) out.push(code + ' ' + id + ': a count nobody gives');
            if (tags(text) !== tags(english[english.length - 1])) out.push(code + ' ' + id + ': markup differs');
          }
        }
        for (const id of Object.keys(own)) if (WORDS.en[id] === undefined) out.push(code + ' has an unknown id ' + id);
      }
      return out;
    }, LANGS);
    assert.deepEqual(problems, []);
    await page.context().close();
  });

  test('numbers, sizes, plurals, lists and times follow the language', async () => {
    const GiB = 1024 ** 3;
    const cases = [
      ['de', 'gb', [1.5 * GiB], '1,5 GB'],
      ['fr', 'gb', [1.5 * GiB], '1,5 Go'],
      ['ru', 'gb', [150 * GiB], '150 ГБ'],
      ['de', 'count', [12904], '12.904'],
      ['fr', 'count', [12904], '12\u202f904'],
      ['ru', 't', ['stuff.files', { n: 1 }], '1 файл'],
      ['ru', 't', ['stuff.files', { n: 3 }], '3 файла'],
      ['ru', 't', ['stuff.files', { n: 5 }], '5 файлов'],
      ['ru', 't', ['stuff.files', { n: 21 }], '21 файл'],
      ['ar', 't', ['stuff.files', { n: 2 }], 'ملفان'],
      ['ar', 't', ['stuff.files', { n: 3 }], '3 ملفات'],
      ['ar', 't', ['stuff.files', { n: 11 }], '11 ملفًا'],
      ['zh-CN', 't', ['stuff.files', { n: 1 }], '1 个文件'],
      ['fr', 't', ['stuff.files', { n: 0 }], '0 fichier'],
      ['es', 'list', [['Documentos', 'Música', 'Vídeos']], 'Documentos, Música y Vídeos'],
      ['de', 'list', [['Dokumente', 'Musik']], 'Dokumente und Musik'],
      ['es', 'minutes', [150 * 60], 'quedan unas 2 h 30 min'],
      ['en', 'gb', [10737418240], '10 GB'],
    ];
    const page = await held('mock=none');
    const got = await page.evaluate((cs) => cs.map(([code, fn, args]) => {
      setLanguage(code);
      return window[fn](...args);
    }), cases);
    cases.forEach(([code, fn, args, want], i) => assert.equal(got[i], want, code + ' ' + fn + '(' + JSON.stringify(args) + ')'));
    await page.context().close();
  });

  test('a sentence from the program shows in the catalog\'s words for its id, else in its English', async () => {
    const page = await held('mock=none&lang=de');
    const got = await page.evaluate(() => [
      told('Setup needs your permission to change the disk.', 'toast.permission', {}),
      told('Something new.', 'no.such.id', {}),
      told('Plain English.', undefined, undefined),
      told('{n} files', 'stuff.files', { n: 3 }),
    ]);
    assert.deepEqual(got, ['Setup braucht Ihre Erlaubnis, um den Datenträger zu ändern.', 'Something new.', 'Plain English.', '3 Dateien']);
    await page.context().close();
  });
});

describe('choosing the language', () => {
  test('Windows\' display language leads, the welcome page\'s choice wins and stays for the run', async () => {
    const cases = [
      // languages the survey reports, a choice on the welcome page, the language then shown
      [['de-DE', 'en-US'], null, 'de'],
      [['pt-BR'], null, 'pt-BR'],
      [['pt-PT'], null, 'pt-BR'],
      [['zh-TW', 'fr-CA'], null, 'fr'],
      [['nl-NL'], null, 'en'],
      [['ar-SA'], 'es', 'es'],
    ];
    for (const [ui, chosen, want] of cases) {
      const page = await held('mock=none');
      if (chosen) await page.selectOption('#lang-pick', chosen);
      await page.evaluate((langs) => window.uxa.receive({ type: 'survey', survey: { ui_languages: langs }, checks: [] }), ui);
      await page.click('#welcome-go');
      await page.evaluate(() => window.uxa.receive({ type: 'survey', survey: { ui_languages: ['ru-RU'] }, checks: [] }));
      const shown = await page.evaluate(() => [state.lang, document.getElementById('pc-title').textContent, document.documentElement.lang]);
      const expected = chosen ? want : 'ru';
      assert.equal(shown[0], expected, JSON.stringify(ui) + ' then ru, chosen ' + chosen);
      assert.equal(shown[1], await page.evaluate((c) => (WORDS[c] || WORDS.en)['pc.ready'], expected));
      assert.equal(shown[2], expected);
      if (!chosen) {
        // Before the second survey the first one decided.
        const first = await held('mock=none');
        await first.evaluate((langs) => window.uxa.receive({ type: 'survey', survey: { ui_languages: langs }, checks: [] }), ui);
        assert.equal(await first.evaluate(() => state.lang), want, JSON.stringify(ui));
        await first.context().close();
      }
      await page.context().close();
    }
  });
});

describe('the pseudo-language', () => {
  const STATES = ['welcome', 'pc', 'stuff', 'browser', 'space', 'account', 'install', 'work', 'done', 'stopped', 'undone',
    'after-installed', 'after-failed', 'after-straight-back', 'after-unsure', 'startup', 'ask-restart', 'ask-pending',
    'pc&mock=blocked', 'space&mock=noroom', 'install&dl=paused', 'install&mock=local', 'stuff&mock=onedrive'];

  test('no visible text escapes the catalogs, and none is cut off', async () => {
    const found = [];
    for (const query of STATES) {
      const page = await held('lang=qps&freeze&page=' + query);
      const loose = await page.evaluate(() => {
        // Text the program sent (names, checks, messages) is the program's own; product names stay.
        const given = [];
        const walk = (v) => {
          if (typeof v === 'string') given.push(v);
          else if (v && typeof v === 'object') Object.values(v).forEach(walk);
        };
        window.sample.said.forEach(walk);
        // Product and brand names stay, and Intl names the language of Windows' region.
        given.push('Uxa', 'Windows', 'GB', 'MB', ...Object.values(ENGINE_NAMES));
        for (const g of given.slice()) {
          if (/^[a-z]{2}-[A-Z]{2}$/.test(g)) given.push(new Intl.DisplayNames('en', { type: 'language' }).of(g));
        }
        given.sort((a, b) => b.length - a.length);
        const out = [];
        // Each block of text whole, so that markup inside a sentence doesn't split it.
        const blocks = new Set();
        const texts = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let node = texts.nextNode(); node; node = texts.nextNode()) {
          let el = node.parentElement;
          if (!el || !node.textContent.trim() || el.closest('[hidden], .sr-only, script, #toast, option')) continue;
          if (el.getClientRects().length === 0) continue;
          while (el.parentElement && getComputedStyle(el).display === 'inline') el = el.parentElement;
          blocks.add(el);
        }
        for (const el of blocks) {
          let rest = Array.from(el.childNodes).map((n) => n.textContent).join('');
          while (/\[[^[\]]*\]/.test(rest)) rest = rest.replace(/\[[^[\]]*\]/g, ' ');
          for (const g of given) if (g.length > 1) rest = rest.split(g).join(' ');
          if (/[A-Za-z]{2,}/.test(rest)) out.push(rest.trim().slice(0, 50));
        }
        return out;
      });
      for (const l of loose) found.push(query + ': "' + l + '"');
      for (const c of await page.evaluate(cutOff)) found.push(query + ': ' + c);
      assert.deepEqual(page.errors, [], query);
      await page.context().close();
    }
    assert.deepEqual(found, []);
  });
});

describe('Arabic', () => {
  test('the layout mirrors, the disk picture included', async () => {
    fs.mkdirSync(SHOTS, { recursive: true });
    const page = await held('lang=ar&freeze&page=space');
    const look = await page.evaluate(() => {
      const box = (s) => document.querySelector(s).getBoundingClientRect();
      return {
        dir: document.documentElement.dir,
        rail: box('#rail').left, stage: box('#stage').left,
        windows: box('.seg-used').left, uxa: box('.seg-uxa').left,
        back: box('#page-space .back').left, next: box('#space-next').left,
        title: document.querySelector('#page-space h2').textContent,
      };
    });
    assert.equal(look.dir, 'rtl');
    assert.equal(look.title, 'مساحة لـ Uxa');
    assert.ok(look.rail > look.stage, 'the rail is on the right: ' + JSON.stringify(look));
    assert.ok(look.windows > look.uxa, 'Windows starts the disk from the right: ' + JSON.stringify(look));
    assert.ok(look.back > look.next, 'Back is on the right, Continue on the left: ' + JSON.stringify(look));
    await page.screenshot({ path: path.join(SHOTS, 'arabic-space.png') });
    const welcome = await held('lang=ar&freeze');
    await welcome.screenshot({ path: path.join(SHOTS, 'arabic-welcome.png') });
    assert.deepEqual(page.errors.concat(welcome.errors), []);
    await page.context().close();
    await welcome.context().close();
  });
});

describe('a whole run in another language', () => {
  test('from welcome to "Ready to restart", in Spanish', async () => {
    const page = await held('lang=es&practice');
    const at = (id) => page.waitForFunction((p) => state.page === p, id);
    await page.click('#welcome-go');
    await page.click('#pc-next');
    await at('stuff');
    await page.clock.runFor(3000);
    await page.click('#stuff-next');
    await at('browser');
    await page.clock.runFor(2000);
    await page.click('#browser-next');
    await at('space');
    await page.clock.runFor(500);
    await page.click('#space-next');
    await at('account');
    await page.clock.runFor(100);
    await page.fill('#password', 'sunlight');
    await page.fill('#confirm', 'sunlight');
    await page.click('#account-next');
    await at('install');
    await page.clock.runFor(6000);
    await page.click('#install-go');
    await page.clock.runFor(5000);
    await at('done');
    assert.equal(await page.textContent('#done-title'), 'Listo para reiniciar');
    assert.equal(await page.textContent('#done-note'), 'Ha sido un ensayo: se han hecho todos los pasos y no ha cambiado nada en este PC.');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
