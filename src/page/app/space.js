// ---------------------------------------------------------------- Room for Uxa

const GROW = [16, 32, 64, 128];

const SIZES = [[64, 'size.64'], [128, 'size.128'], [256, 'size.256']];

function windowsPartition() {
  const s = state.survey;
  if (!s || !s.disk || !Array.isArray(s.disk.partitions)) return null;
  const letter = (s.windows_letter || 'C').toUpperCase();
  return s.disk.partitions.find((p) => (p.drive_letter || '').toUpperCase() === letter) || null;
}

function windowsDrive() {
  return ((state.survey && state.survey.windows_letter) || 'C') + ':';
}

function range() {
  const plan = state.plan;
  if (!plan || !plan.ok || typeof plan.max !== 'number') return null;
  return { min: Math.round(plan.min / GiB), max: Math.floor(plan.max / GiB), def: Math.round(plan.default / GiB) };
}

function growChoices() {
  const plan = state.plan;
  const most = plan && typeof plan.grow_max === 'number' ? plan.grow_max : 0;
  return GROW.filter((g) => g * GiB <= most);
}

// Keeps the chosen sizes inside what the last plan allows; true when one moved.
function keepSizesInRange() {
  let moved = false;
  const r = range();
  if (r) {
    let size = state.uxaGiB === null ? r.def : state.uxaGiB;
    size = Math.min(Math.max(size, r.min), r.max);
    if (size !== state.uxaGiB) {
      moved = state.uxaGiB !== null;
      state.uxaGiB = size;
    }
  }
  const grows = growChoices();
  if (grows.length && !grows.includes(state.growGiB)) {
    const fits = grows.filter((g) => g <= state.growGiB);
    state.growGiB = fits.length ? fits[fits.length - 1] : grows[0];
    moved = true;
  }
  return moved;
}

function drawSpace() {
  const plan = state.plan;
  const r = range();
  const noRoom = plan !== null && typeof plan.max !== 'number';
  $('space-controls').hidden = !r;
  $('space-noroom').hidden = !noRoom;
  $('space-next').disabled = !(plan && plan.ok);
  const hint = $('space-hint');
  hint.textContent = '';
  hint.classList.remove('error');
  if (r) {
    const slider = $('space-range');
    slider.min = r.min;
    slider.max = r.max;
    if (Number(slider.value) !== state.uxaGiB) slider.value = state.uxaGiB;
    const fill = r.max > r.min ? (state.uxaGiB - r.min) / (r.max - r.min) : 1;
    slider.style.setProperty('--fill', (fill * 100).toFixed(2) + '%');
    setText('space-value', t('unit.gb', { v: num(state.uxaGiB) }));
    paint($('space-presets'), SIZES.map(([size, label]) => {
      const inside = size >= r.min && size <= r.max;
      return '<button type="button" class="preset" data-gb="' + size + '"' + (inside ? '' : ' disabled') +
        ' aria-pressed="' + (state.uxaGiB === size) + '"><b>' + esc(t('unit.gb', { v: num(size) })) + '</b><span>' + esc(t(label)) +
        '</span></button>';
    }).join(''));
    const grows = growChoices();
    if (grows.length) {
      const moving = plan.moving || 0;
      const line = moving > 0 ? t('space.grow.moving', { size: gb(moving) }) : t('space.grow');
      paint($('space-grow'), '<p class="grow-line">' + esc(line) + '</p><div class="seg">' +
        grows.map((g) => '<button type="button" data-grow="' + g + '" aria-pressed="' + (state.growGiB === g) +
          '">' + esc(t('unit.gb', { v: num(g) })) + '</button>').join('') + '</div>');
    } else {
      paint($('space-grow'), '');
    }
  }
  drawDriveBar();
  if (noRoom) drawNoRoom();
  else if (plan && !plan.ok && plan.message) {
    hint.textContent = told(plan.message, plan.message_id, plan.values);
    hint.classList.add('error');
  }
}

function drawDriveBar() {
  const part = windowsPartition();
  const plan = state.plan;
  if (!part || !state.survey || !plan || typeof plan.max !== 'number') {
    paint($('space-bar'), '');
    return;
  }
  const size = part.size;
  const free = state.survey.windows_free || 0;
  const moving = plan.moving || 0;
  const used = Math.max(0, size - free - moving);
  const uxa = (state.uxaGiB || 0) * GiB;
  const borrowed = plan.image || 0;
  const shared = plan.shared || 0;
  const freeAfter = Math.max(0, size - used - uxa - borrowed - shared);
  const segments = [['used', used], ['free', freeAfter], ['uxa', uxa], ['borrowed', borrowed], ['shared', shared]];
  const total = segments.reduce((s, [, v]) => s + v, 0) || 1;
  let bar = '<div class="drive-bar" role="img" aria-label="' + esc(t('space.bar', { drive: windowsDrive() })) + '">';
  for (const [name, value] of segments) {
    if (value > 0) bar += '<span class="seg-' + name + '" style="flex-grow:' + (value / total).toFixed(5) + '"></span>';
  }
  bar += '</div><div class="legend">' +
    '<span class="key windows"><i></i><b>Windows</b> ' + esc(gb(used + freeAfter) + ' · ' + t('space.free', { size: gb(freeAfter) })) + '</span>' +
    '<span class="key uxa"><i></i><b>Uxa</b> ' + esc(gb(uxa)) + '</span>' +
    (shared ? '<span class="key shared"><i></i><b>' + esc(t('shared')) + '</b> ' + esc(gb(shared)) + '</span>' : '') +
    '</div>';
  if (plan.image) {
    bar += '<p class="drive-note">' + esc(t('space.borrows', { size: gb(plan.image) })) + '</p>';
  }
  paint($('space-bar'), bar);
}

function noRoomText() {
  const plan = state.plan || {};
  const drive = windowsDrive();
  const shared = plan.shared || 0;
  const image = plan.image || 0;
  const free = (state.survey && state.survey.windows_free) || 0;
  const need = 40 * GiB + shared + image;
  const limit = state.shrinkLimit;
  if (typeof limit === 'number' && limit + 22 * GiB < free) {
    return t('space.limit', { limit: gb(limit), drive: drive, need: gb(need) });
  }
  const text = t('space.noroom', { need: gb(need + 22 * GiB), drive: drive, least: gb(40 * GiB), shared: gb(shared), image: gb(image), free: gb(free) });
  return state.live ? text + ' ' + t('space.noroom.live') : text;
}

function drawNoRoom() {
  const plan = state.plan;
  // A plan that could not read the disk has no sizes to explain with: its own sentence says it.
  const text = plan && typeof plan.shared !== 'number' && plan.message ? told(plan.message, plan.message_id, plan.values) : noRoomText();
  paint($('space-noroom'), '<span class="glyph block" aria-hidden="true">!</span><div><p>' + esc(text) + '</p>' +
    '<div class="buttons left"><button type="button" class="btn quiet" data-open="ms-settings:storagesense">' + esc(t('space.freeup')) + '</button>' +
    '<button type="button" class="btn ghost" id="space-fewer">' + esc(t('space.fewer')) + '</button></div></div>');
}

let planTimer = 0;
function requestPlan() {
  clearTimeout(planTimer);
  planTimer = later(90, () => {
    send('plan', {
      uxa_size: state.uxaGiB === null ? null : state.uxaGiB * GiB,
      folders: choices(),
      shared_grow: state.growGiB * GiB,
      shrink_limit: state.shrinkLimit,
      browsers: chosenBrowsers(),
    });
  });
}

handlers.plan = (m) => {
  state.plan = m;
  if (keepSizesInRange()) requestPlan();
  drawSpace();
  drawStuffHint();
  drawRail();
  if (state.page === 'install') drawInstall();
};

wirings.push(() => {
  // The slider and the preset buttons pick Uxa's size the same way.
  const pickSize = (gib) => {
    state.uxaGiB = gib;
    requestPlan();
    drawSpace();
    drawRail();
  };
  on('space-range', 'input', (e) => pickSize(Number(e.target.value)));
  on('space-presets', 'click', (e) => {
    const b = e.target.closest('button[data-gb]');
    if (b) pickSize(Number(b.dataset.gb));
  });
  on('space-grow', 'click', (e) => {
    const b = e.target.closest('button[data-grow]');
    if (!b) return;
    state.growGiB = Number(b.dataset.grow);
    requestPlan();
    drawSpace();
  });
  on('space-noroom', 'click', (e) => {
    if (e.target.closest('#space-fewer')) go('stuff', true);
  });
  on('space-next', 'click', () => go(nextStep('space')));
});
