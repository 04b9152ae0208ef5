// ---------------------------------------------------------------- Your stuff

const FOLDER_ORDER = ['documents', 'desktop', 'pictures', 'music', 'videos', 'downloads'];

function defaultMode(f) {
  if (!f.default) return 'off';
  return f.shareable ? 'share' : 'copy';
}

function chosenFolders() {
  return state.folders.filter((f) => (state.modes[f.id] || 'off') !== 'off');
}

function choices() {
  return chosenFolders().map((f) => ({ id: f.id, mode: state.modes[f.id] }));
}

function counting(f) {
  return !f.done;
}

const FOLDER_ICONS = {
  documents: '<path d="M7 3.5h7l4 4v12a1 1 0 0 1-1 1H7a1 1 0 0 1-1-1v-15a1 1 0 0 1 1-1z"/><path d="M14 3.5v4h4M9 12h6M9 15h6"/>',
  desktop: '<rect x="3.5" y="4.5" width="17" height="11" rx="1.5"/><path d="M9 19.5h6M12 15.5v4"/>',
  pictures: '<rect x="3.5" y="5" width="17" height="14" rx="1.5"/><circle cx="9" cy="10" r="1.6"/><path d="M4 17l5-4.5 3.5 3 3-2.5 4.5 4"/>',
  music: '<path d="M9.5 17.5v-11l9-2v11"/><circle cx="7.5" cy="17.5" r="2"/><circle cx="16.5" cy="15.5" r="2"/>',
  videos: '<rect x="3.5" y="6" width="12" height="12" rx="1.5"/><path d="M15.5 10.5l5-3v9l-5-3"/>',
  downloads: '<path d="M12 4v11M7.5 10.5L12 15l4.5-4.5M5 19.5h14"/>',
};

function folderIcon(id) {
  return '<svg viewBox="0 0 24 24" aria-hidden="true">' + (FOLDER_ICONS[id] || FOLDER_ICONS.documents) + '</svg>';
}

// Windows names its own folders in the person's language; the program sends the English name.
function folderName(f) {
  return FOLDER_ORDER.includes(f.id) && f.name === f.id.charAt(0).toUpperCase() + f.id.slice(1) ? t('folder.' + f.id) : f.name;
}

function sizeLine(f) {
  if (f.done) return gb(f.bytes) + ' · ' + t('stuff.files', { n: f.files });
  if (f.files > 0) return gb(f.bytes) + ' · ' + count(f.files) + '…';
  return t('counting');
}

function drawStuff() {
  let html = '';
  for (const f of state.folders) {
    const mode = state.modes[f.id] || 'off';
    const notes = [];
    if (!f.shareable) notes.push(f.in_onedrive ? t('stuff.onedrive') : t('stuff.elsewhere'));
    if (f.online_only > 0) notes.push(t('stuff.online', { n: f.online_only }));
    const modes = (f.shareable ? [['share', t('mode.share')]] : []).concat([['copy', t('mode.copy')], ['off', t('mode.off')]]);
    html += '<div class="tile ' + (mode === 'off' ? 'off' : 'on') + '">' +
      '<span class="tile-icon ' + (mode === 'share' ? 'shared' : '') + '">' + folderIcon(f.id) + '</span>' +
      '<p class="tile-name">' + esc(folderName(f)) + '</p>' +
      '<p class="tile-size' + (f.done ? '' : ' counting') + '">' + esc(sizeLine(f)) + '</p>' +
      (notes.length ? '<p class="tile-note">' + esc(notes.join(' · ')) + '</p>' : '') +
      '<div class="seg" role="group" aria-label="' + esc(folderName(f)) + '">' +
      modes.map(([m, label]) => '<button type="button" data-folder="' + esc(f.id) + '" data-mode="' + m + '"' +
        ' aria-pressed="' + (mode === m) + '">' + esc(label) + '</button>').join('') +
      '</div></div>';
  }
  if (!state.personal && state.folders.length === 0) {
    html = '<div class="looking"><span class="spinner" aria-hidden="true"></span></div>';
  }
  paint($('stuff-folders'), html);
  drawAlso();
  drawStuffHint();
}

function drawStuffHint() {
  const chosen = chosenFolders();
  const hint = $('stuff-hint');
  const plan = state.plan;
  let text;
  let error = false;
  if (plan && !plan.ok && plan.message) {
    text = told(plan.message, plan.message_id, plan.values);
    error = true;
  } else if (chosen.length === 0) {
    text = t('stuff.none');
  } else {
    let shared = 0;
    let copied = 0;
    for (const f of chosen) {
      if (state.modes[f.id] === 'share') shared += f.bytes;
      else copied += f.bytes;
    }
    const parts = [];
    if (chosen.some((f) => state.modes[f.id] === 'share')) parts.push(t('stuff.moves', { size: gb(shared) }));
    if (chosen.some((f) => state.modes[f.id] === 'copy')) parts.push(t('stuff.copied', { size: gb(copied) }));
    text = parts.join(' · ');
    if (chosen.some(counting)) text = t('stuff.sofar', { text: text });
  }
  hint.textContent = text;
  hint.classList.toggle('error', error);
  $('stuff-next').disabled = chosen.some(counting) || (plan !== null && !plan.ok);
}

function regionLine(region) {
  let language = region.windows_locale || region.locale || '';
  try {
    const names = new Intl.DisplayNames(locale(), { type: 'language' });
    language = names.of(region.windows_locale) || language;
  } catch (e) {
    // an odd locale name stays as it is
  }
  const layout = (region.keyboard && region.keyboard.layout) || '';
  return [language, layout ? t('stuff.keyboard', { layout: layout.toUpperCase() }) : '', region.timezone || '']
    .filter(Boolean).join(' · ');
}

function wifiLine(names) {
  const shown = names.slice(0, 2).join(t('list.comma'));
  return names.length > 2 ? t('stuff.wifi.more', { names: shown, n: names.length - 2 }) : t('stuff.wifi', { names: shown });
}

function switchHtml(id, on, label) {
  return '<button type="button" class="switch" role="switch" id="' + id + '" aria-checked="' + on +
    '" aria-label="' + esc(label) + '"><span></span></button>';
}

function drawAlso() {
  const p = state.personal;
  if (!p) {
    paint($('stuff-also'), '');
    return;
  }
  const look = p.look || {};
  const lookParts = [];
  if (look.wallpaper) lookParts.push(t('look.wallpaper'));
  lookParts.push(look.dark ? t('look.dark') : t('look.light'));
  if (look.accent) lookParts.push(t('look.accent'));
  const lookLine = list(lookParts);
  const wifi = Array.isArray(p.wifi) ? p.wifi : [];
  let html = '<div class="also-row">' +
    (look.wallpaper ? '<img class="thumb" src="wallpaper" alt="" onerror="this.hidden=true">'
      : '<span class="thumb blank" aria-hidden="true"></span>') +
    '<div><p class="also-title">' + esc(t('look.title')) + '</p><p class="also-line">' +
    esc(lookLine.charAt(0).toUpperCase() + lookLine.slice(1)) + '</p></div>' +
    switchHtml('look-switch', state.look, t('look.title')) + '</div>';
  if (wifi.length) {
    html += '<div class="also-row"><span class="also-icon" aria-hidden="true">' + WIFI_ICON + '</span>' +
      '<div><p class="also-title">' + esc(wifiText(t('wifi.title'))) + '</p><p class="also-line">' + esc(wifiLine(wifi)) +
      '</p></div>' + switchHtml('wifi-switch', state.wifi, t('wifi.title')) + '</div>';
  }
  if (p.region) {
    html += '<div class="also-row"><span class="also-icon" aria-hidden="true">' + GLOBE_ICON + '</span>' +
      '<div><p class="also-title">' + esc(t('region.title')) + '</p><p class="also-line">' + esc(regionLine(p.region)) +
      '</p></div><span class="always">' + esc(t('region.always')) + '</span></div>';
  }
  paint($('stuff-also'), html);
}

const WIFI_ICON = '<svg viewBox="0 0 24 24"><path d="M3.5 9.5a12 12 0 0 1 17 0M6.5 12.8a7.5 7.5 0 0 1 11 0M9.6 16a3 3 0 0 1 4.8 0"/><circle cx="12" cy="19" r="1"/></svg>';
const GLOBE_ICON = '<svg viewBox="0 0 24 24"><circle cx="12" cy="12" r="8.5"/><path d="M3.5 12h17M12 3.5c2.5 2.6 3.5 5.4 3.5 8.5s-1 5.9-3.5 8.5c-2.5-2.6-3.5-5.4-3.5-8.5s1-5.9 3.5-8.5z"/></svg>';

function setMode(id, mode) {
  state.modes[id] = mode;
  state.touched.add(id);
  requestPlan();
  drawStuff();
  drawRail();
}

function sameFigures(to, from) {
  for (const k of ['files', 'bytes', 'occupied', 'entries', 'online_only', 'done']) to[k] = from[k];
}

handlers.personal = (m) => {
  const first = !state.personalSeen;
  state.personalSeen = true;
  state.personal = m.personal || null;
  const incoming = Array.isArray(m.folders) ? m.folders : [];
  const old = new Map(state.folders.map((f) => [f.id, f]));
  const modes = {};
  let said = false;
  const say = (text) => {
    if (!first && !said) {
      said = true;
      toast(text);
    }
  };
  const folders = incoming.map((nf) => {
    const f = Object.assign({}, nf);
    const before = old.get(f.id);
    if (before && before.done && !f.done && before.path === f.path) {
      sameFigures(f, before);
    }
    let mode = Object.prototype.hasOwnProperty.call(state.modes, f.id) ? state.modes[f.id] : defaultMode(f);
    if (mode === 'share' && !f.shareable) {
      mode = 'copy';
      say(t(f.in_onedrive ? 'stuff.toast.onedrive' : 'stuff.toast.elsewhere', { name: folderName(f) }));
    } else if (mode === 'copy' && f.shareable && before && !before.shareable && !state.touched.has(f.id)) {
      mode = 'share';
      say(t('stuff.toast.back', { name: folderName(f) }));
    }
    modes[f.id] = mode;
    return f;
  });
  state.folders = folders;
  state.modes = modes;
  for (const id of Array.from(state.touched)) if (!(id in modes)) state.touched.delete(id);
  requestPlan();
  drawStuff();
  drawRail();
  if (state.page === 'install') drawInstall();
};

handlers.folder = (m) => {
  const nf = m.folder;
  if (!nf || typeof nf !== 'object') return;
  const i = state.folders.findIndex((f) => f.id === nf.id);
  const before = i >= 0 ? state.folders[i] : null;
  if (before && before.done && !nf.done && before.path === nf.path) return; // a recount keeps the figures shown
  if (i >= 0) state.folders[i] = Object.assign({}, nf);
  else {
    state.folders.push(Object.assign({}, nf));
    state.folders.sort((a, b) => FOLDER_ORDER.indexOf(a.id) - FOLDER_ORDER.indexOf(b.id));
    state.modes[nf.id] = defaultMode(nf);
  }
  if (nf.done) {
    requestPlan();
    if (state.page === 'install') drawInstall();
  }
  drawStuff();
  drawRail();
};

wirings.push(() => {
  on('stuff-folders', 'click', (e) => {
    const b = e.target.closest('button[data-folder]');
    if (b) setMode(b.dataset.folder, b.dataset.mode);
  });
  on('stuff-also', 'click', (e) => {
    const b = e.target.closest('button.switch');
    if (!b) return;
    if (b.id === 'look-switch') state.look = !state.look;
    if (b.id === 'wifi-switch') state.wifi = !state.wifi;
    drawAlso();
  });
  on('stuff-next', 'click', () => go(nextStep('stuff')));
});
