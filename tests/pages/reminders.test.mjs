// The reminders and notes page with the stand-in bridge: the lists and their
// labels, the archive-off state, adding, the page's own messages for empty
// fields, deleting with the focus kept in place, the export, the notes and
// the "#note" entry.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';

const browser = await launchBrowser();
// The pages' "today" is this day at noon whenever the tests run, so a run
// across midnight cannot split the test's today from the page's.
const today = new Date(2026, 5, 15, 12, 0);
await browser.clock.setFixedTime(today);

function day(offset, now = today) {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

// `lists` replaces the sample reminders when given.
async function remindersPage(t, { lang = 'it', scenario = '', hash = '', lists = null, notes = null } = {}) {
  const query = `?lang=${lang}${scenario ? `&scenario=${scenario}` : ''}`;
  const page = await openPage(browser, t, `/reminders.html${query}${hash}`, { before: { fn: ({ lists, notes }) => {
    window.__devBridgeOverrides = {};
    if (lists) window.__devBridgeOverrides.list_reminders = () => lists;
    if (notes) window.__devBridgeOverrides.list_notes = () => notes;
  }, arg: { lists, notes } } });
  await page.waitForFunction(() => window.norvikDebug !== undefined);
  await page.evaluate(async () => { window.bridge = await import('/common/dev-bridge.js'); });
  await page.waitForFunction(() => window.bridge.calls.filter(([n]) => n === 'list_notes').length >= 1);
  await page.waitForFunction(() => document.querySelectorAll('.list li').length > 0
    || !document.querySelector('.note').hidden || document.querySelector('.empty:not([hidden])'));
  return page;
}

const rows = (page, section) => page.$$eval(`section.group:nth-of-type(${section}) li`, (lis) => lis.map((li) => ({
  key: li.dataset.key, near: li.dataset.near ?? null, past: li.hasAttribute('data-past'),
  day: li.querySelector('.day')?.textContent, time: li.querySelector('.time')?.textContent ?? null,
  what: li.querySelector('.what').textContent, origin: li.querySelector('.origin').textContent,
  buttons: [...li.querySelectorAll('button')].map((b) => b.textContent) })));

test('the "nothing here" lines wait for the lists: none while they load, then the ones that are empty', async (t) => {
  const page = await openPage(browser, t, '/reminders.html?lang=it', { before: { fn: () => {
    window.__devBridgeOverrides = { list_reminders: () => new Promise((resolve) => { window.__answer = resolve; }) };
  } } });
  await page.waitForFunction(() => typeof window.__answer === 'function');
  const shown = () => page.$$eval('.empty', (ps) => ps.filter((p) => !p.hidden).map((p) => p.textContent));
  assert.deepEqual(await shown(), []);
  await page.evaluate(() => window.__answer({ db_available: true, upcoming: [], recent: [] }));
  await page.waitForFunction(() => document.querySelectorAll('.empty:not([hidden])').length > 0);
  assert.equal((await shown()).length, 2);
});

test('upcoming and recent reminders in their order, with their labels and buttons', async (t) => {
  const r = (id, date, time, extra = {}) => ({ id, due_date: date, due_time: time, text: `r${id}`, origin: 'manual',
    document_id: null, document_name: null, ...extra });
  const lists = {
    upcoming: [r(5, day(1), '09:00'), r(4, day(0), '09:00'), r(3, day(0), null, { origin: 'chat' }),
      r(6, day(1), null, { origin: 'document', document_id: 9, document_name: 'Fattura.pdf' }),
      r(8, 'not-a-date', null, { text: '<b>testo</b>' })],
    recent: [r(1, day(-1), null, { origin: 'document' }), r(2, day(-1), '10:00')],
    db_available: true,
  };
  const page = await remindersPage(t, { lists, notes: [] });
  await page.waitForFunction(() => document.querySelectorAll('section.group:nth-of-type(1) li').length === 5);
  const upcoming = await rows(page, 1);
  assert.deepEqual(upcoming.map((x) => x.key), ['r:3', 'r:4', 'r:6', 'r:5', 'r:8']);
  assert.deepEqual(upcoming.slice(0, 4).map((x) => [x.near, x.day, x.time]),
    [['today', 'Oggi', null], ['today', 'Oggi', '09:00'], ['tomorrow', 'Domani', null], ['tomorrow', 'Domani', '09:00']]);
  assert.equal(upcoming[4].day, 'not-a-date', 'a date of another form is shown as it is');
  assert.equal(upcoming[4].what, '<b>testo</b>', 'native text stays text');
  assert.deepEqual(upcoming.map((x) => x.origin),
    ['Dalla chat', 'Aggiunta a mano', 'Dal documento Fattura.pdf', 'Aggiunta a mano', 'Aggiunta a mano']);
  assert.deepEqual(upcoming[2].buttons, ['Apri', 'Mostra', 'Elimina']);
  assert.deepEqual(upcoming[0].buttons, ['Elimina']);
  const recent = await rows(page, 2);
  assert.deepEqual(recent.map((x) => [x.key, x.past, x.day]), [['r:2', true, 'Ieri'], ['r:1', true, 'Ieri']]);
  assert.equal(recent[1].origin, 'Da un documento riordinato');
  const exportButton = await page.$eval('header .btn', (b) => ({ disabled: b.disabled, title: b.title }));
  assert.deepEqual(exportButton, { disabled: false, title: 'Salva un file .ics con le scadenze da oggi in poi' });
});

test('a far date shows weekday, day and month, or day, month and year', async (t) => {
  const page = await remindersPage(t, { lang: 'en' });
  const got = await page.evaluate(async () => {
    const { dayLabel } = await import('/reminders.js');
    const now = new Date(2026, 2, 10);
    return [dayLabel('2026-03-12', now), dayLabel('2027-01-05', now), dayLabel('2026-03-11', now),
      dayLabel('2026-02-30', now)];
  });
  assert.deepEqual(got, ['Thu 12 Mar', '5 Jan 2027', 'Tomorrow', '2026-02-30']);
});

test('with the archive off: the note, no empty texts, and everything disabled', async (t) => {
  const page = await remindersPage(t, { scenario: 'no-archive' });
  await page.waitForFunction(() => !document.querySelector('.note').hidden);
  const got = await page.evaluate(() => ({
    empties: [...document.querySelectorAll('.empty')].filter((p) => !p.hidden).length,
    disabled: [...document.querySelectorAll('input, textarea, form button')].every((n) => n.disabled),
    exportDisabled: document.querySelector('header .btn').disabled,
    exportTitle: document.querySelector('header .btn').title,
  }));
  assert.deepEqual(got, { empties: 0, disabled: true, exportDisabled: true,
    exportTitle: 'Non ci sono scadenze da oggi in poi da esportare' });
});

test('adding: spaces only are refused here, a good one is added and listed', async (t) => {
  const page = await remindersPage(t, { lang: 'en', scenario: 'empty' });
  await page.click('details.add-box summary');
  await page.fill('.labelled.date input', day(1));
  await page.fill('.labelled.text input', '   ');
  await page.click('form.add button');
  await page.waitForFunction(() => document.querySelector('p.status').textContent !== '');
  assert.equal(await page.$eval('p.status', (p) => [p.textContent, p.dataset.kind].join('|')),
    'A date and a description are needed.|error');
  assert.ok(await page.$eval('.labelled.text input', (i) => document.activeElement === i));
  assert.equal((await page.evaluate(() => window.bridge.calls.filter(([n]) => n === 'add_reminder'))).length, 0);

  await page.fill('.labelled.text input', '  Rinnovo  ');
  // A time is hh:mm whatever the machine's locale; a wrong one is refused here.
  await page.fill('.labelled.time input', 'nine');
  await page.click('form.add button');
  await page.waitForFunction(() => document.querySelector('p.status').textContent.startsWith('Write the time'));
  assert.equal(await page.$eval('p.status', (p) => p.textContent), 'Write the time like 14:30, or leave it empty.');
  assert.equal((await page.evaluate(() => window.bridge.calls.filter(([n]) => n === 'add_reminder'))).length, 0);
  assert.equal(await page.$eval('.labelled.time input', (i) => i.type), 'text');
  await page.fill('.labelled.time input', '930');
  await page.click('form.add button');
  await page.waitForFunction(() => document.querySelectorAll('section.group:nth-of-type(1) li').length === 1);
  const call = await page.evaluate(() => window.bridge.calls.find(([n]) => n === 'add_reminder')[1]);
  assert.deepEqual(call, { date: day(1), time: '09:30', text: 'Rinnovo' });
  assert.equal(await page.$eval('p.status', (p) => p.textContent), 'Added: Rinnovo, tomorrow.');
  assert.equal(await page.$eval('.labelled.text input', (i) => i.value), '');
});

test('empty fields get the page\'s own message in its language, never the engine\'s', async (t) => {
  // The engine's messages ("Fill out this field") follow the process's
  // locale; a field the engine checked would fire "invalid" and stop the form.
  const cases = [
    { lang: 'it', add: 'Servono una data e una descrizione.', note: 'Scrivi il testo della nota.' },
    { lang: 'en', add: 'A date and a description are needed.', note: 'Write the text of the note.' },
  ];
  for (const c of cases) {
    const page = await remindersPage(t, { lang: c.lang, scenario: 'empty' });
    await page.evaluate(() => {
      window.invalidFields = [];
      document.addEventListener('invalid', (e) => window.invalidFields.push(e.target.outerHTML), true);
    });
    await page.click('details.add-box summary');
    await page.click('form.add button');
    await page.waitForFunction(() => document.querySelector('p.status').textContent !== '');
    assert.equal(await page.$eval('p.status', (p) => [p.textContent, p.dataset.kind].join('|')), `${c.add}|error`, c.lang);
    assert.ok(await page.$eval('.labelled.text input', (i) => document.activeElement === i), c.lang);
    // Only the date missing: the same own line, the focus on the date.
    await page.fill('.labelled.text input', 'Bollo');
    await page.evaluate(() => { document.querySelector('p.status').textContent = ''; });
    await page.click('form.add button');
    await page.waitForFunction(() => document.querySelector('p.status').textContent !== '');
    assert.equal(await page.$eval('p.status', (p) => p.textContent), c.add, c.lang);
    assert.ok(await page.$eval('.labelled.date input', (i) => document.activeElement === i), c.lang);

    await page.click('form.note-add button');
    await page.waitForFunction(() => document.querySelector('.notes p.status').textContent !== '');
    assert.equal(await page.$eval('.notes p.status', (p) => p.textContent), c.note, c.lang);
    assert.deepEqual(await page.evaluate(() => window.invalidFields), [], c.lang);
    assert.equal((await page.evaluate(() => window.bridge.calls.filter(([n]) => n === 'add_reminder' || n === 'add_note')))
      .length, 0, c.lang);
  }
});

test('deleting: No keeps it; Delete removes it and the focus takes its place', async (t) => {
  const page = await remindersPage(t);
  await page.waitForFunction(() => document.querySelectorAll('section.group:nth-of-type(1) li').length === 2);
  await page.click('li[data-key="r:1"] .btn.quiet');
  assert.equal(await page.$eval('#confirm-text', (p) => p.textContent), '«Pagare la TARI» non verrà più ricordata.');
  await page.keyboard.press('Escape');
  await page.click('li[data-key="r:1"] .btn.quiet');
  await page.click('dialog.confirm .btn.danger');
  await page.waitForFunction(() => !document.querySelector('li[data-key="r:1"]'));
  assert.deepEqual(await page.evaluate(() => window.bridge.calls.filter(([n]) => n === 'delete_reminder')),
    [['delete_reminder', { id: 1 }]]);
  assert.equal(await page.$eval('p.status', (p) => p.textContent), 'Eliminata: Pagare la TARI.');
  assert.ok(await page.evaluate(() => document.activeElement === document.querySelector('li[data-key="r:2"] .btn.quiet')));
  // The only recent reminder goes: the focus lands on its section's heading.
  await page.click('li[data-key="r:3"] .btn.quiet');
  await page.click('dialog.confirm .btn.danger');
  await page.waitForFunction(() => document.activeElement?.tagName === 'H2');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Ultimi 30 giorni');
});

test('export shows the path; its failure shows the native text', async (t) => {
  const page = await remindersPage(t);
  await page.click('header .btn');
  await page.waitForFunction(() => document.querySelector('p.status').textContent.startsWith('Salvate'));
  assert.match(await page.$eval('p.status', (p) => p.textContent), /norvik-scadenze\.ics\. Aprilo con Calendario/);
  await page.evaluate(() => { window.bridge.overrides.export_reminders_ics = () => {
    throw 'Non riesco a scrivere il file del calendario.'; }; });
  await page.click('header .btn');
  await page.waitForFunction(() => document.querySelector('p.status').dataset.kind === 'error');
  assert.equal(await page.$eval('p.status', (p) => p.textContent), 'Non riesco a scrivere il file del calendario.');
});

test('notes: Ctrl+Enter saves, plain Enter breaks the line, an empty note is refused', async (t) => {
  const page = await remindersPage(t, { lang: 'en', hash: '#note' });
  await page.waitForFunction(() => document.activeElement === document.querySelector('.note-add textarea'));
  await page.keyboard.press('Control+Enter');
  assert.equal(await page.$eval('.notes p.status', (p) => p.textContent), 'Write the text of the note.');
  await page.keyboard.type('first line');
  await page.keyboard.press('Enter');
  await page.keyboard.type('second');
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction(() => document.querySelectorAll('.notes li').length === 2);
  const first = await page.$eval('.notes li .note-text', (p) => [p.textContent, getComputedStyle(p).whiteSpace]);
  assert.deepEqual(first, ['first line\nsecond', 'pre-wrap']);
  assert.equal(await page.$eval('.notes li .origin', (p) => p.textContent), 'Today');
  assert.equal(await page.$eval('.notes p.status', (p) => p.textContent), 'Note saved.');
});

test('the notes hook brings the notes into view and focuses the field', async (t) => {
  const notes = Array.from({ length: 30 }, (_, i) => ({ id: i + 1, text: `nota ${i}`, created_at: '2020-01-01 10:00:00' }));
  const page = await remindersPage(t, { notes });
  await page.setViewportSize({ width: 520, height: 300 });
  await page.evaluate(() => window.__wispNotes && window.__wispNotes());
  const got = await page.evaluate(() => ({
    top: Math.round(document.querySelector('section.notes').getBoundingClientRect().top),
    focused: document.activeElement === document.querySelector('.note-add textarea'),
  }));
  assert.equal(got.focused, true);
  assert.ok(got.top <= 1 && got.top >= -1, `top ${got.top}`);
});
