// ---------------------------------------------------------------- Your browser

const KINDS = ['history', 'bookmarks', 'search', 'extensions'];

const ENGINE_NAMES = {
  google: 'Google', duckduckgo: 'DuckDuckGo', bing: 'Bing', brave: 'Brave Search',
  ecosia: 'Ecosia', startpage: 'Startpage',
};

function shownProfiles() {
  if (!state.browsers) return [];
  return state.browsers.filter((p) => !(p.counted && !p.pages && !p.bookmarks && !p.extensions));
}

function defaultPicks() {
  if (state.browserTouched) return;
  const shown = shownProfiles();
  let picks = shown.filter((p) => p.default_browser && p.main);
  if (picks.length === 0 && shown.length) picks = [shown[0]];
  state.browserPick = new Set(picks.map((p) => p.id));
}

function pickedProfiles() {
  return shownProfiles().filter((p) => state.browserPick.has(p.id));
}

// Only listed, picked profiles, and only with the person's yes.
function chosenBrowsers() {
  if (state.browserConsent !== true) return [];
  return pickedProfiles().map((p) => p.id);
}

function profileName(p) {
  return p.name ? p.browser_name + ' · ' + p.name : p.browser_name;
}

function profileDetails(p) {
  if (!p.counted) return t('counting');
  const parts = [];
  if (p.pages) parts.push(t('browser.pages', { n: p.pages }));
  if (p.bookmarks) parts.push(t(p.browser === 'edge' ? 'browser.favourites' : 'browser.bookmarks', { n: p.bookmarks }));
  if (p.extensions) parts.push(t('browser.extensions', { n: p.extensions }));
  if (p.search && ENGINE_NAMES[p.search]) parts.push(ENGINE_NAMES[p.search]);
  return parts.join(' · ');
}

function drawBrowser() {
  const next = $('browser-next');
  if (state.browsers === null) {
    paint($('browser-list'), '<p class="looking-line"><span class="spinner small" aria-hidden="true"></span>' + esc(t('browser.looking')) + '</p>');
    paint($('browser-kinds'), '');
    paint($('browser-notes'), '');
    next.disabled = true;
    setText('browser-hint', '');
    return;
  }
  const shown = shownProfiles();
  let html = '';
  shown.forEach((p, i) => {
    const on = state.browserPick.has(p.id);
    html += '<div class="row' + (on ? ' on' : '') + '"><span class="row-icon" aria-hidden="true">' +
      esc(p.browser_name.replace(/^(Microsoft|Google|Mozilla) /, '').charAt(0)) + '</span><div class="row-text">' +
      '<p class="row-title">' + esc(profileName(p)) +
      (p.default_browser && p.main ? ' <span class="tag">' + esc(t('browser.default')) + '</span>' : '') + '</p>' +
      '<p class="row-line">' + esc(profileDetails(p)) + '</p></div>' +
      '<button type="button" class="switch" role="switch" data-index="' + i + '" aria-checked="' + on +
      '" aria-label="' + esc(profileName(p)) + '"><span></span></button></div>';
  });
  paint($('browser-list'), html);
  let kinds = '';
  for (const kind of KINDS) {
    kinds += '<button type="button" class="chip" data-kind="' + kind + '" aria-pressed="' +
      state.browserKinds.has(kind) + '">' + esc(t('kind.' + kind)) + '</button>';
  }
  paint($('browser-kinds'), kinds);
  const notes = [];
  if (state.browserKinds.has('history')) notes.push(t('browser.note.history'));
  if (state.browserKinds.has('extensions')) notes.push(t('browser.note.extensions'));
  paint($('browser-notes'), notes.map((n) => '<p>' + esc(n) + '</p>').join(''));
  const picks = pickedProfiles().length;
  const kindsOn = state.browserKinds.size;
  next.textContent = picks === 1 ? t('browser.bring.one') : t('browser.bring.many');
  next.disabled = picks === 0 || kindsOn === 0;
  setText('browser-hint', picks === 0 ? t('browser.hint.pick') : kindsOn === 0 ? t('browser.hint.kinds') : t('browser.hint.ok'));
}

// A step that left the flow takes the person on to the next one.
function leaveBrowserIfGone() {
  if (state.page === 'browser' && !flow().includes('browser')) go('space');
}

function profileFigures(to, from) {
  for (const k of ['pages', 'bookmarks', 'extensions', 'search', 'estimate', 'counted']) to[k] = from[k];
}

handlers.browsers = (m) => {
  const incoming = Array.isArray(m.profiles) ? m.profiles : [];
  const old = new Map((state.browsers || []).map((p) => [p.id, p]));
  state.browsers = incoming.map((np) => {
    const p = Object.assign({}, np);
    const before = old.get(p.id);
    if (before && before.counted && !p.counted) profileFigures(p, before);
    return p;
  });
  const ids = new Set(state.browsers.map((p) => p.id));
  for (const id of Array.from(state.browserPick)) if (!ids.has(id)) state.browserPick.delete(id);
  defaultPicks();
  drawBrowser();
  drawRail();
  leaveBrowserIfGone();
};

handlers.browser = (m) => {
  const np = m.profile;
  if (!np || typeof np !== 'object') return;
  if (state.browsers === null) state.browsers = [];
  const i = state.browsers.findIndex((p) => p.id === np.id);
  if (i >= 0) state.browsers[i] = Object.assign({}, np);
  else state.browsers.push(Object.assign({}, np));
  defaultPicks();
  drawBrowser();
  drawRail();
  if (state.browserConsent === true) requestPlan();
  leaveBrowserIfGone();
};

wirings.push(() => {
  on('browser-list', 'click', (e) => {
    const b = e.target.closest('button[data-index]');
    if (!b) return;
    const p = shownProfiles()[Number(b.dataset.index)];
    if (!p) return;
    state.browserTouched = true;
    if (state.browserPick.has(p.id)) state.browserPick.delete(p.id);
    else state.browserPick.add(p.id);
    drawBrowser();
    drawRail();
    if (state.browserConsent === true) requestPlan();
  });
  on('browser-kinds', 'click', (e) => {
    const b = e.target.closest('button[data-kind]');
    if (!b) return;
    const kind = b.dataset.kind;
    if (state.browserKinds.has(kind)) state.browserKinds.delete(kind);
    else state.browserKinds.add(kind);
    drawBrowser();
  });
  on('browser-next', 'click', () => {
    state.browserConsent = true;
    requestPlan();
    go(nextStep('browser'));
  });
  on('browser-skip', 'click', () => {
    state.browserConsent = false;
    requestPlan();
    go(nextStep('browser'));
  });
});
