// ---------------------------------------------------------------- words
//
// Every sentence the page shows comes from a catalog: WORDS.en holds the English, and each
// language's catalog (lang/*.js) the same ids in its own words. An entry with plural forms is an
// object keyed by Intl.PluralRules' categories, chosen by the value n. A sentence the program sends
// carries an id and values besides its English text; the page shows the catalog's text for that
// id, or the English text when the catalog has none.

const WORDS = {};

// The languages offered, each named in itself; "qps" is the pseudo-language the tests use.
const LANGUAGES = [
  ['en', 'English'], ['es', 'Español'], ['pt-BR', 'Português (Brasil)'], ['fr', 'Français'], ['de', 'Deutsch'],
  ['ru', 'Русский'], ['zh-CN', '简体中文'], ['ar', 'العربية'],
];
const RTL = ['ar'];

let lang = 'en';

function catalog() {
  return WORDS[lang] || WORDS.en;
}

function fill(text, values) {
  return text.replace(/\{(\w+)\}/g, (whole, key) =>
    (values && Object.prototype.hasOwnProperty.call(values, key) ? String(values[key]) : whole));
}

function pickForm(entry, values) {
  if (typeof entry === 'string') return entry;
  const n = values && typeof values.n === 'number' ? values.n : 0;
  let form = 'other';
  try {
    form = new Intl.PluralRules(lang === 'qps' ? 'en' : lang).select(n);
  } catch (e) {
    form = n === 1 ? 'one' : 'other';
  }
  // Exact zero, one and two are worded apart in some languages when the catalog says so.
  const exact = { 0: '=0', 1: '=1', 2: '=2' }[n];
  if (exact && entry[exact] !== undefined) return entry[exact];
  return entry[form] !== undefined ? entry[form] : entry.other;
}

// The text for an id in the page's language, with its {values} filled in; a plural's {n} is
// written with the language's digits and grouping.
function t(id, values) {
  const own = catalog()[id];
  const entry = own !== undefined ? own : WORDS.en[id];
  if (entry === undefined) return id;
  const shown = values && typeof values.n === 'number' ? Object.assign({}, values, { n: count(values.n) }) : values;
  return fill(pickForm(entry, values), shown);
}

// A sentence from the program: {text, id, values}. The catalog's words for the id when it has
// them, else the English the program wrote.
function told(text, id, values) {
  if (typeof id === 'string' && id) {
    const entry = catalog()[id];
    if (entry !== undefined) return fill(pickForm(entry, values || {}), values || {});
  }
  return typeof text === 'string' ? text : '';
}

function locale() {
  return lang === 'qps' ? 'en' : lang;
}

// The language to start in: the first of Windows' display languages that the page has words for.
function matchLanguage(tags) {
  for (const tag of tags || []) {
    if (typeof tag !== 'string' || !tag) continue;
    const t2 = tag.replace('_', '-').toLowerCase();
    const exact = LANGUAGES.find(([code]) => code.toLowerCase() === t2);
    if (exact) return exact[0];
    const base = t2.split('-')[0];
    if (base === 'zh' && /-(tw|hk|mo|hant)/.test(t2)) continue;
    const near = LANGUAGES.find(([code]) => code.split('-')[0].toLowerCase() === base);
    if (near) return near[0];
  }
  return null;
}

// Puts the static words of index.html into the page's language: data-t names the text's id,
// data-t-label the id of an aria-label.
function translateStatic() {
  for (const el of document.querySelectorAll('[data-t]')) {
    const text = t(el.dataset.t);
    if (el.dataset.html !== undefined) {
      if (el.innerHTML !== text) el.innerHTML = text;
    } else if (el.textContent !== text) {
      el.textContent = text;
    }
  }
  for (const el of document.querySelectorAll('[data-t-label]')) el.setAttribute('aria-label', t(el.dataset.tLabel));
  document.title = t('app.name');
}

// Sets the page's language and draws everything again in it.
function setLanguage(code, chosen) {
  if (!WORDS[code] && code !== 'en') return;
  lang = code;
  if (chosen) state.langChosen = true;
  state.lang = code;
  document.documentElement.lang = code === 'qps' ? 'en' : code;
  document.documentElement.dir = RTL.includes(code) ? 'rtl' : 'ltr';
  translateStatic();
  const pick = $('lang-pick');
  if (pick && pick.value !== code) pick.value = code;
  redrawAll();
}

// Every screen that draws itself from the state, drawn again in the new words.
function redrawAll() {
  if (typeof drawRail !== 'function') return;
  drawRail();
  drawFresh();
  drawPage(state.page);
  if (state.page === 'browser') drawBrowser();
  if (state.page === 'install') drawInstall();
  if (state.page === 'account') validateAccount();
  if (state.page === 'after') renderAfter();
  if (state.page === 'ask' && state.ask) redrawAsk();
  if (state.page === 'done' && state.doneInfo) drawDone(state.doneInfo);
  if (state.page === 'stopped' && state.stopped) drawStopped(state.stopped);
  drawBadge();
}

// The pseudo-language: every letter accented, each text 40 % longer and in brackets, so that a
// test sees at once any text that escaped the catalogs or got cut off.
const ACCENTS = { a: 'á', e: 'é', i: 'í', o: 'ö', u: 'ü', c: 'ç', n: 'ñ', y: 'ý', s: 'š', z: 'ž',
  A: 'Å', E: 'É', I: 'Î', O: 'Ö', U: 'Ü', C: 'Ç', N: 'Ñ', S: 'Š', Z: 'Ž' };

function pseudo(text) {
  // Each run of text between markup gets its own brackets, so that no element holds a bare piece.
  return text.split(/(<[^>]*>)/).map((part) => {
    if (part.startsWith('<') || !part.trim()) return part;
    const plain = part.replace(/\{\w+\}/g, '');
    const body = part.replace(/(\{\w+\})|[A-Za-z]/g, (m, keep) => keep || ACCENTS[m] || m);
    return '[' + body + ' ' + '·'.repeat(Math.max(1, Math.round(plain.length * 0.4))) + ']';
  }).join('');
}

function pseudoCatalog() {
  const out = {};
  for (const [id, entry] of Object.entries(WORDS.en)) {
    out[id] = typeof entry === 'string' ? pseudo(entry)
      : Object.fromEntries(Object.entries(entry).map(([form, text]) => [form, pseudo(text)]));
  }
  return out;
}

// The language at start: a test's ?lang=, else the browser's own languages (WebView2 follows
// Windows' display language); the survey's display languages replace it once they arrive,
// unless the person chose one on the welcome page.
function startLanguage() {
  WORDS.qps = pseudoCatalog();
  const asked = new URLSearchParams(location.search).get('lang');
  const code = asked && WORDS[asked] ? asked : matchLanguage(navigator.languages || [navigator.language]) || 'en';
  const pick = $('lang-pick');
  pick.innerHTML = LANGUAGES.map(([c, name]) => '<option value="' + c + '" lang="' + c + '">' + esc(name) + '</option>').join('');
  setLanguage(code, !!asked);
}

function surveyLanguage(survey) {
  if (state.langChosen || !survey || !Array.isArray(survey.ui_languages)) return;
  const code = matchLanguage(survey.ui_languages);
  if (code && code !== lang) setLanguage(code);
}

wirings.push(() => {
  on('lang-pick', 'change', (e) => setLanguage(e.target.value, true));
});
