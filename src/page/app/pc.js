// ---------------------------------------------------------------- This PC

const WEIGHT = { block: 0, warn: 1, info: 2, ok: 3 };

function drawPc() {
  if (!state.survey) {
    setText('pc-title', 'This PC');
    setText('pc-line', 'Looking at this PC…');
    paint($('pc-checks'), '<div class="looking"><span class="spinner" aria-hidden="true"></span></div>');
    $('pc-next').disabled = true;
    drawPcHint();
    return;
  }
  const notes = state.checks.filter((c) => c.status !== 'ok')
    .sort((a, b) => WEIGHT[a.status] - WEIGHT[b.status]);
  const facts = state.checks.filter((c) => c.status === 'ok');
  const blocks = notes.filter((c) => c.status === 'block').length;
  setText('pc-title', blocks === 0 ? 'This PC is ready'
    : blocks === 1 ? 'One thing to sort out first' : blocks + ' things to sort out first');
  setText('pc-line', blocks ? 'Nothing has changed on this PC. Setup looks before it touches anything.'
    : 'Setup looked, and changed nothing.' + (notes.length ? ' Worth knowing before you go on:' : ''));
  let html = '';
  if (notes.length) {
    html += '<ul class="notes-list">';
    for (const c of notes) {
      html += '<li class="check ' + esc(c.status) + '"><span class="glyph" aria-hidden="true">' +
        (c.status === 'info' ? 'i' : '!') + '</span><div><p class="check-title">' + esc(c.title) + '</p>' +
        (c.detail ? '<p class="check-detail">' + esc(c.detail) + '</p>' : '') +
        (c.action ? '<button type="button" class="link" data-open="' + esc(c.action.open) + '">' +
          esc(c.action.label) + '</button>' : '') + '</div></li>';
    }
    html += '</ul>';
  }
  if (facts.length) {
    html += '<ul class="facts">';
    for (const c of facts) {
      html += '<li><span class="tick" aria-hidden="true">' + TICK + '</span><div><p class="check-title">' +
        esc(c.title) + '</p>' + (c.detail ? '<p class="check-detail">' + esc(c.detail) + '</p>' : '') +
        '</div></li>';
    }
    html += '</ul>';
  }
  paint($('pc-checks'), html);
  $('pc-next').disabled = blocks > 0;
  drawPcHint();
}

function drawPcHint() {
  const blocked = state.checks.some((c) => c.status === 'block');
  let hint = '';
  if (state.survey && blocked) {
    hint = state.live ? "Sort out what's marked in red, then check again."
      : "Sort out what's marked in red, then open Setup again.";
  } else if (state.refreshedAt && Date.now() - state.refreshedAt < 6000) {
    hint = 'Checked just now.';
  }
  setText('pc-hint', hint);
}

handlers.survey = (m) => {
  state.survey = m.survey || null;
  state.checks = Array.isArray(m.checks) ? m.checks : [];
  drawPc();
  fillAccount();
  requestPlan();
  drawRail();
  if (state.page === 'install') drawInstall();
  renderAfter();
};

wirings.push(() => {
  on('pc-again', 'click', () => refresh(true));
  on('pc-next', 'click', () => {
    startDownload();
    go(nextStep('pc'));
  });
});
