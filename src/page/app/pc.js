// ---------------------------------------------------------------- This PC

const WEIGHT = { block: 0, warn: 1, info: 2, ok: 3 };

function drawPc() {
  if (!state.survey) {
    setText('pc-title', t('step.pc'));
    setText('pc-line', t('pc.looking'));
    paint($('pc-checks'), '<div class="looking"><span class="spinner" aria-hidden="true"></span></div>');
    $('pc-next').disabled = true;
    drawPcHint();
    return;
  }
  const notes = state.checks.filter((c) => c.status !== 'ok')
    .sort((a, b) => WEIGHT[a.status] - WEIGHT[b.status]);
  const facts = state.checks.filter((c) => c.status === 'ok');
  const blocks = notes.filter((c) => c.status === 'block').length;
  setText('pc-title', blocks === 0 ? t('pc.ready') : t('pc.sort', { n: blocks }));
  setText('pc-line', blocks ? t('pc.line.blocked') : notes.length ? t('pc.line.notes') : t('pc.line'));
  let html = '';
  if (notes.length) {
    html += '<ul class="notes-list">';
    for (const c of notes) {
      html += '<li class="check ' + esc(c.status) + '"><span class="glyph" aria-hidden="true">' +
        (c.status === 'info' ? 'i' : '!') + '</span><div><p class="check-title">' + esc(checkText(c, 'title')) + '</p>' +
        (c.detail ? '<p class="check-detail">' + esc(checkText(c, 'detail')) + '</p>' : '') +
        (c.action ? '<button type="button" class="link" data-open="' + esc(c.action.open) + '">' +
          esc(told(c.action.label, c.action.label_id, c.values)) + '</button>' : '') + '</div></li>';
    }
    html += '</ul>';
  }
  if (facts.length) {
    html += '<ul class="facts">';
    for (const c of facts) {
      html += '<li><span class="tick" aria-hidden="true">' + TICK + '</span><div><p class="check-title">' +
        esc(checkText(c, 'title')) + '</p>' + (c.detail ? '<p class="check-detail">' + esc(checkText(c, 'detail')) + '</p>' : '') +
        '</div></li>';
    }
    html += '</ul>';
  }
  paint($('pc-checks'), html);
  $('pc-next').disabled = blocks > 0;
  drawPcHint();
}

// A check's title or detail: the program's English, or the catalog's words for its id.
function checkText(c, key) {
  return told(c[key], c[key + '_id'], c.values);
}

function drawPcHint() {
  const blocked = state.checks.some((c) => c.status === 'block');
  let hint = '';
  if (state.survey && blocked) {
    hint = state.live ? t('pc.hint.again') : t('pc.hint.reopen');
  } else if (state.refreshedAt && Date.now() - state.refreshedAt < 6000) {
    hint = t('pc.hint.checked');
  }
  setText('pc-hint', hint);
}

handlers.survey = (m) => {
  state.survey = m.survey || null;
  state.checks = Array.isArray(m.checks) ? m.checks : [];
  surveyLanguage(state.survey);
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
