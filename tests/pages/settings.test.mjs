// The settings page with the stand-in bridge: tabs and keys, the save queue
// with its debounce and flush, refusals and failures that put controls back,
// the merge of values changed outside the page, native text shown as text,
// the shortcut capture and the model tab's durations.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser, newTestPage, origin, shownLines } from './harness.mjs';

const browser = await launchBrowser();

// Scripted commands: `script` is a function body run before the page's own
// scripts; it may set window.__standIn entries. Every save is recorded in
// window.__saves.
// `paused` stops the page's clock before the page exists: its timers then
// fire only when the test runs the clock, however long a busy machine takes.
async function openSettings(t, { lang = 'it', script = '', clock = false, paused = false, wait = true } = {}) {
  const page = await newTestPage(browser, t);
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(`error: ${e.message}`));
  // The clock belongs to the browser context: the pages of later tests get
  // it too, so it runs freely again once this test ends.
  if (clock) {
    await page.clock.install();
    t.after(() => page.clock.resume());
    if (paused) await page.clock.pauseAt(Date.now() + 60_000);
  }
  await page.addInitScript(`
    window.__saves = [];
    window.__values = { destination_root: null, destinations: { fatture: '{anno}/Fatture' }, move_files: false,
      watch: { enabled: false, folder: null, extensions: ['pdf'] }, reminders: { from_time: '08:30', morning_brief: true },
      pet: { sleep_idle_minutes: 5, night_start: '23:00', night_end: '07:00', tricks: true, climb_windows: true, hide_edges: true,
        seasonal: true, size: 'normale', activity: 'normale' }, dnd: false, personality: '', search: { roots: [], read_contents: false },
      focus: { minutes: 25, break_minutes: 5 }, sound: { enabled: false, volume: 0.5 }, ocr_enabled: true, allow_low_ram: false,
      pause: { enabled: false, minutes: 50 }, shortcut: { enabled: true, keys: 'Ctrl+Alt+F' }, language: 'auto' };
    window.__standIn = {
      get_settings: () => window.__view(window.__values),
      save_settings: (a) => { window.__saves.push(a); window.__values = a.values; return window.__view(a.values); },
    };
    window.__view = (values) => ({
      values: JSON.parse(JSON.stringify(values)), portable: false, can_pick_folder: true,
      default_destination: '/home/u/Desktop', downloads_dir: '/home/u/Downloads', data_dir: '/home/u/data',
      version: '0.1.0', db_available: true, default_personality: 'Sei Norvik.',
      search_limits: { max_depth: 8, max_files: 20000, max_seconds: 15, max_results: 30, content_max_files: 40, content_max_mb: 20 },
      ocr: { available: true, languages: ['it'], missing: ['inglese'] },
      autostart: { available: true, enabled: false, blocked: null }, shortcut_error: null, system_language: 'it',
    });
    ${script}
  `);
  await page.goto(`${origin}/settings.html?lang=${lang}`);
  if (wait) await page.waitForSelector('#tab-organize[aria-selected="true"]');
  return page;
}

// Selects a tab and waits for its content: the code of every tab but the
// first comes when the tab is first shown, the panel busy until then.
async function openTab(page, id) {
  await page.click(`#tab-${id}`);
  await page.waitForSelector(`#panel-${id}:not([aria-busy])`);
}

test('ten tabs: the first selected, arrows wrap, Home and End, one panel shown', async (t) => {
  const page = await openSettings(t);
  const ids = await page.$$eval('[role=tab]', (tabs) => tabs.map((x) => x.id));
  assert.deepEqual(ids, ['organize', 'watch', 'search', 'wisp', 'focus', 'pause', 'chat', 'model', 'system', 'info'].map((x) => `tab-${x}`));
  await page.focus('#tab-organize');
  const steps = [['ArrowUp', 'tab-info'], ['ArrowDown', 'tab-organize'], ['End', 'tab-info'], ['ArrowDown', 'tab-organize'], ['Home', 'tab-organize'], ['ArrowDown', 'tab-watch']];
  for (const [key, expected] of steps) {
    await page.keyboard.press(key);
    assert.equal(await page.evaluate(() => document.activeElement.id), expected, key);
    const visible = await page.$$eval('[role=tabpanel]', (ps) => ps.filter((p) => !p.hidden).map((p) => p.id));
    assert.deepEqual(visible, [expected.replace('tab-', 'panel-')], key);
  }
  assert.equal(await page.textContent('.status'), 'Le modifiche si salvano da sole.');
  assert.deepEqual(page.problems, []);
});

test("the other tabs' code comes when a tab is first shown; code that cannot come leaves a note, not a busy panel", async (t) => {
  const page = await openSettings(t);
  await page.route('**/settings-system.js', (route) => route.abort());
  const fetched = () => page.evaluate(() => performance.getEntriesByType('resource').map((r) => r.name.split('/').pop())
    .filter((name) => /^settings-(folders|wisp|model|system)\.js$/.test(name)).sort());
  await page.waitForSelector('#dest-fatture');
  assert.deepEqual(await fetched(), []);
  await openTab(page, 'wisp');
  await openTab(page, 'focus');
  assert.deepEqual(await fetched(), ['settings-wisp.js']);
  assert.ok(await page.$('#focus-min'));
  await page.click('#tab-system');
  await page.waitForSelector('#panel-system:not([aria-busy]) .note-warn');
  assert.match(await page.textContent('#panel-system'), /Questa parte delle impostazioni non è disponibile\./);
  page.problems = page.problems.filter((p) => !p.includes('settings-system.js'));
  assert.deepEqual(page.problems, []);
});

test('the waiting line shows only when the settings are late, and goes with them', async (t) => {
  const page = await openSettings(t, {
    clock: true,
    paused: true,
    wait: false,
    script: `const answer = window.__standIn.get_settings;
      window.__standIn.get_settings = () => new Promise((resolve) => { window.__answer = () => resolve(answer()); });`,
  });
  // Polled from here: the page's paused clock holds its own timers and
  // frames. Once the page waits for its settings, the clock runs only the
  // stand-in bridge's 5 ms until the question is out, far short of 400 ms.
  const poll = async (f) => { while (!(await page.evaluate(f))) await new Promise((r) => setTimeout(r, 20)); };
  await poll(() => document.getElementById('app').getAttribute('aria-busy') === 'true');
  while (!(await page.evaluate(() => !!window.__answer))) await page.clock.runFor(5);
  assert.equal(await page.$('.centre'), null);
  await page.clock.runFor(500);
  assert.equal(await page.textContent('#app[aria-busy=true] .centre'), 'Caricamento…');
  await page.evaluate(() => window.__answer());
  await page.waitForSelector('#app:not([aria-busy]) #tab-organize[aria-selected="true"]');
  assert.equal(await page.$('.centre'), null);
  assert.deepEqual(page.problems, []);
});

test('the frame: a side bar as wide as its longest label, content that scrolls on its own back to the top on a switch, a dialog within 420 px', async (t) => {
  const page = await openSettings(t);
  await page.setViewportSize({ width: 720, height: 400 });
  const side = await page.$eval('.side', (s) => ({
    width: s.getBoundingClientRect().width,
    labels: Math.max(...[...s.querySelectorAll('.tab')].map((tab) => tab.scrollWidth)),
    inner: Math.max(...[...s.querySelectorAll('.tab')].map((tab) => tab.clientWidth)),
  }));
  assert.ok(side.width >= 196 && side.width <= 300, `side bar ${side.width} px`);
  assert.ok(side.labels <= side.inner, `the longest tab needs ${side.labels} px of ${side.inner}`);
  const scroller = await page.$eval('.content', (c) => {
    c.scrollTop = 300;
    return { top: c.scrollTop, bottom: c.getBoundingClientRect().bottom, statusbar: document.querySelector('.statusbar').getBoundingClientRect().bottom };
  });
  assert.ok(scroller.top > 0, 'the tidying tab scrolls inside the content area');
  assert.ok(scroller.statusbar <= 400, 'the status bar stays in the window');
  await openTab(page, 'wisp');
  assert.equal(await page.$eval('.content', (c) => c.scrollTop), 0);
  await openTab(page, 'organize');
  await page.getByRole('switch', { name: 'Sposta invece di copiare' }).click();
  await page.waitForSelector('dialog.confirm[open]');
  const width = await page.$eval('dialog.confirm', (d) => d.getBoundingClientRect().width);
  assert.ok(width > 0 && width <= 420, `dialog width ${width}`);
  await page.keyboard.press('Escape');
});

// The window's own size in its logical pixels (the engine zooms the page by
// the desktop's text size, and the window grows with it).
const SETTINGS_WINDOW = { width: 720, height: 560 };
const TAB_IDS = ['organize', 'watch', 'search', 'wisp', 'focus', 'pause', 'chat', 'model', 'system', 'info'];

test('tab labels keep one line in both languages, selected or not, and selecting one moves no other', async (t) => {
  for (const lang of ['it', 'en']) {
    const page = await openSettings(t, { lang });
    await page.setViewportSize(SETTINGS_WINDOW);
    const tabs = () => page.$$eval('.tab', (all) => all.map((tab) => {
      const label = tab.querySelector('.tab-label');
      const lines = document.createRange();
      lines.selectNodeContents(label.firstChild);
      const rows = new Set([...lines.getClientRects()].map((r) => Math.round(r.top)));
      return { id: tab.id, top: Math.round(tab.getBoundingClientRect().top), rows: rows.size, name: label.textContent };
    }));
    const first = await tabs();
    for (const id of TAB_IDS) {
      await openTab(page, id);
      const now = await tabs();
      for (const [i, tab] of now.entries()) {
        assert.equal(tab.rows, 1, `${lang}: "${tab.name}" on ${tab.rows} lines with ${id} selected`);
        assert.equal(tab.top, first[i].top, `${lang}: "${tab.name}" moved when ${id} was selected`);
      }
    }
    assert.deepEqual(page.problems, []);
  }
});

test('a reload, as a new interface language makes, keeps the tab that was shown', async (t) => {
  const page = await openSettings(t);
  await openTab(page, 'system');
  await page.reload();
  await page.waitForSelector('#tab-system[aria-selected="true"]');
  const visible = await page.$$eval('[role=tabpanel]', (ps) => ps.filter((p) => !p.hidden).map((p) => p.id));
  assert.deepEqual(visible, ['panel-system']);
  assert.deepEqual(page.problems, []);
});

test("folder fields show their whole hint in the window's size, in both languages, installed and portable", async (t) => {
  for (const [lang, portable] of [['it', false], ['en', false], ['it', true], ['en', true]]) {
    const page = await openSettings(t, {
      lang,
      script: portable ? `const view = window.__view; window.__view = (v) => ({ ...view(v), portable: true });` : '',
    });
    await page.setViewportSize(SETTINGS_WINDOW);
    for (const id of ['organize', 'watch', 'search']) {
      await openTab(page, id);
      const fields = await page.$$eval(`#panel-${id} .field-line input`, (inputs) => inputs.map((input) => {
        const style = getComputedStyle(input);
        const ctx = document.createElement('canvas').getContext('2d');
        ctx.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
        const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        return { hint: input.placeholder, need: ctx.measureText(input.placeholder).width, room };
      }));
      assert.ok(fields.length > 0, `${lang} ${id}: no folder field`);
      for (const f of fields) assert.ok(f.need <= f.room, `${lang}${portable ? ' portable' : ''} ${id}: "${f.hint}" needs ${f.need} px of ${f.room}`);
      const overflow = await page.$eval('.content', (c) => c.scrollWidth - c.clientWidth);
      assert.equal(overflow, 0, `${lang} ${id}: the content scrolls sideways`);
    }
  }
});

test('every style sheet of the page is read to its end', async (t) => {
  const page = await openSettings(t);
  const sheets = await page.evaluate(async () => Promise.all([...document.styleSheets].map(async (sheet) => {
    const text = (await (await fetch(sheet.href)).text()).replace(/\/\*[\s\S]*?\*\//g, '');
    let depth = 0;
    let blocks = 0;
    for (const c of text) {
      if (c === '{' && depth++ === 0) blocks += 1;
      if (c === '}') depth -= 1;
    }
    return { href: sheet.href, rules: sheet.cssRules.length, blocks, depth };
  })));
  assert.ok(sheets.length >= 2);
  for (const s of sheets) assert.deepEqual([s.rules, s.depth], [s.blocks, 0], s.href);
});

test('typing saves once, 900 ms after the last key; the flush saves a pending edit at once', async (t) => {
  const page = await openSettings(t, { clock: true });
  // Pause well ahead of the page's own clock: a busy machine may take seconds
  // between the page's load and this call.
  const pageNow = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(pageNow + 60_000);
  await page.click('#dest-root');
  for (const ch of ['/', 'a', 'b']) {
    await page.keyboard.type(ch);
    await page.clock.runFor(300);
  }
  await page.clock.runFor(500);
  assert.equal(await page.evaluate(() => window.__saves.length), 0);
  await page.clock.runFor(200);
  await page.clock.runFor(50);
  await page.waitForFunction(() => window.__saves.length === 1);
  assert.equal(await page.evaluate(() => window.__saves[0].values.destination_root), '/ab');
  // A new edit, then the native side's flush before the window closes.
  await page.keyboard.type('c');
  await page.evaluate(() => { window.__wispFlush(); });
  // The save first reads the settings again (the stand-in answers after 60 ms).
  await page.clock.runFor(200);
  await page.waitForFunction(() => window.__saves.length === 2);
  assert.equal(await page.evaluate(() => window.__saves[1].values.destination_root), '/abc');
  await page.clock.runFor(2000);
  assert.equal(await page.evaluate(() => window.__saves.length), 2);
});

test('an unacceptable minutes field blocks saving; a refused switch goes back with the native text', async (t) => {
  const page = await openSettings(t);
  await openTab(page, 'focus');
  await page.fill('#focus-min', '500');
  await page.dispatchEvent('#focus-min', 'change');
  await page.waitForFunction(() => document.querySelector('.status').textContent.startsWith('Non salvato'));
  assert.equal(await page.textContent('.status'), 'Non salvato: i minuti di lavoro vanno da 1 a 180.');
  await openTab(page, 'wisp');
  const tricks = page.getByRole('switch', { name: 'Salti e capriole' });
  assert.equal(await tricks.isChecked(), true);
  await tricks.click();
  await page.waitForFunction(() => !document.querySelector('.switch:disabled'));
  assert.equal(await tricks.isChecked(), true);
  assert.equal(await page.evaluate(() => window.__saves.length), 0);
  // Corrected, the next change saves; a native refusal puts the switch back.
  await openTab(page, 'focus');
  await page.fill('#focus-min', '40');
  await page.dispatchEvent('#focus-min', 'change');
  await page.waitForFunction(() => window.__saves.length === 1);
  await page.evaluate(() => { window.__standIn.save_settings = () => { throw '<b>Sonno</b>: no'; }; });
  await openTab(page, 'wisp');
  await tricks.click();
  await page.waitForFunction(() => document.querySelector('.status').textContent.includes('Sonno'));
  assert.equal(await page.textContent('.status'), 'Non salvato: <b>Sonno</b>: no');
  assert.equal(await page.$('.status b'), null);
  assert.equal(await tricks.isChecked(), true);
});

// A value the bridge cannot read is refused in its own English words
// ("invalid args …"): the status line says the refusal in the page's language.
test("a save the bridge refuses as unreadable is said in the page's language", async (t) => {
  const refusal = 'invalid args `values` for command `save_settings`: invalid type: floating point `1.8446744073709552e19`, expected u64';
  for (const [lang, said] of [
    ['it', 'Non salvato: le impostazioni contengono un valore che non riesco a leggere.'],
    ['en', "Not saved: the settings hold a value I can't read."],
  ]) {
    const page = await openSettings(t, { lang, script: `window.__standIn.save_settings = () => { throw ${JSON.stringify(refusal)}; };` });
    await openTab(page, 'wisp');
    await page.click('#panel-wisp .switch');
    await page.waitForFunction(() => document.querySelector('.status').classList.contains('status-err'));
    assert.equal(await page.textContent('.status'), said);
  }
});

test('Do not disturb changed from the menu shows when the window gets the focus, unless the page changed it', async (t) => {
  const page = await openSettings(t, {
    script: `window.__dnd = false;
      const base = () => window.__view({ destination_root: null, destinations: {}, move_files: false,
        watch: { enabled: true, folder: null, extensions: ['pdf'] }, reminders: { from_time: '08:30', morning_brief: true },
        pet: { sleep_idle_minutes: 5, night_start: '23:00', night_end: '07:00', tricks: true, climb_windows: true, hide_edges: true,
          seasonal: true, size: 'normale', activity: 'normale' }, dnd: window.__dnd, personality: '', search: { roots: [], read_contents: false },
        focus: { minutes: 25, break_minutes: 5 }, sound: { enabled: false, volume: 0.5 }, ocr_enabled: true, allow_low_ram: false,
        pause: { enabled: false, minutes: 50 }, shortcut: { enabled: true, keys: 'Ctrl+Alt+F' }, language: 'auto' });
      window.__standIn.get_settings = () => base();`,
  });
  await openTab(page, 'wisp');
  const dnd = page.getByRole('switch', { name: 'Non disturbare' });
  assert.equal(await dnd.isChecked(), false);
  await page.evaluate(() => { window.__dnd = true; window.dispatchEvent(new Event('focus')); });
  await page.waitForFunction(() => [...document.querySelectorAll('.switch')].some((s) => s.checked && s.closest('.row').textContent.includes('Non disturbare')));
  // The user turns it off in the page; the menu still says on: the page's value is sent.
  await dnd.click();
  await page.waitForFunction(() => window.__saves.length === 1);
  assert.equal(await page.evaluate(() => window.__saves[0].values.dnd), false);
});

test('loading fails, "Riprova" loads again; native texts stay text', async (t) => {
  const page = await newTestPage(browser, t);
  await page.addInitScript(`window.__tries = 0; window.__standIn = { get_settings: () => {
    window.__tries += 1; if (window.__tries === 1) throw '<img src=x onerror="window.__hacked=1">'; 
    const v = { values: { destination_root: null, destinations: {}, move_files: false, watch: { enabled: false, folder: null, extensions: ['pdf'] },
      reminders: { from_time: '08:30', morning_brief: true }, pet: { sleep_idle_minutes: 5, night_start: '23:00', night_end: '07:00', tricks: true,
      climb_windows: true, hide_edges: true, seasonal: true, size: 'normale', activity: 'normale' }, dnd: false, personality: '',
      search: null, focus: null, sound: null, ocr_enabled: true, allow_low_ram: false, pause: null, shortcut: null, language: 'auto' },
      portable: true, can_pick_folder: false, default_destination: '<i>x</i>', downloads_dir: null, data_dir: '<script>', version: '0.1.0',
      db_available: false, default_personality: 'p', search_limits: { max_depth: 1, max_files: 100, max_seconds: 2, max_results: 1, content_max_files: 0, content_max_mb: 1 },
      ocr: { available: false, languages: [], missing: [] }, autostart: { available: false, enabled: false, blocked: null }, shortcut_error: null, system_language: 'en' };
    return v; } };`);
  await page.goto(`${origin}/settings.html?lang=en`);
  await page.waitForSelector('.failure button');
  assert.equal(await page.textContent('.failure [role=alert]'), '<img src=x onerror="window.__hacked=1">');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Try again');
  await page.click('.failure button');
  await page.waitForSelector('#tab-organize');
  assert.equal(await page.getAttribute('#dest-root', 'placeholder'), '<i>x</i>');
  assert.equal(await page.evaluate(() => window.__hacked), undefined);
  // Portable: no Browse buttons; missing sections show the note.
  assert.equal(await page.$$eval('button', (bs) => bs.filter((b) => b.textContent === 'Browse…').length), 0);
  await openTab(page, 'focus');
  assert.match(await page.textContent('#panel-focus'), /This part of the settings isn't available\./);
  await openTab(page, 'system');
  assert.match(await page.textContent('#panel-system'), /In the portable version Norvik doesn't start on its own/);
  assert.equal(await page.getByRole('switch', { name: 'Read scanned PDFs' }).isDisabled(), true);
});

test('the shortcut capture: Shift alone does nothing, Ctrl+Shift+A is saved, Escape keeps the keys', async (t) => {
  const page = await openSettings(t);
  await openTab(page, 'pause');
  await page.click('#shortcut-keys');
  assert.equal(await page.inputValue('#shortcut-keys'), 'Premi la combinazione…');
  await page.keyboard.press('Shift+A');
  assert.equal(await page.evaluate(() => window.__saves.length), 0);
  await page.keyboard.press('Escape');
  assert.equal(await page.inputValue('#shortcut-keys'), 'Ctrl+Alt+F');
  await page.click('#shortcut-keys');
  await page.keyboard.press('Control+Shift+A');
  await page.waitForFunction(() => window.__saves.length === 1);
  assert.equal(await page.evaluate(() => window.__saves[0].values.shortcut.keys), 'Ctrl+Shift+A');
  assert.equal(await page.inputValue('#shortcut-keys'), 'Ctrl+Maiusc+A');
});

test('start with the computer keeps the state the native side answers', async (t) => {
  const page = await openSettings(t, { script: `window.__standIn.set_autostart = ({ enabled }) => ({ available: true, enabled: false, blocked: null });` });
  await openTab(page, 'system');
  const sw = page.getByRole('switch', { name: 'Avvia Norvik con il computer' });
  await sw.click();
  await page.waitForFunction(() => document.querySelector('.status').textContent === 'Avvio con il computer spento.');
  assert.equal(await sw.isChecked(), false);
  assert.match(await page.textContent('#panel-system'), /Su Linux si aggiunge installando il pacchetto/);
});

test('durations of the model tab', async (t) => {
  const page = await openSettings(t);
  const got = await page.evaluate(async () => {
    const m = await import('/settings-model.js');
    return [89, 90, 3570, 3600, 3870, 4200, 7440].map((s) => m.durationText(s));
  });
  assert.deepEqual(got, ['meno di due minuti', 'circa 2 minuti', "circa un'ora", "circa un'ora", "circa un'ora e 5 minuti",
    "circa un'ora e 10 minuti", 'circa 2 ore']);
});

// ---- The frame ----

test('the flush before the window closes waits for a save already on its way', async (t) => {
  // The native side answers slowly; it closes the window as soon as the hook's promise settles.
  const page = await openSettings(t, {
    script: `window.__standIn.save_settings = (a) => new Promise((resolve) => setTimeout(() => {
      window.__saves.push(a); resolve(window.__view(a.values)); }, 300));`,
  });
  // Committed with Enter: the save is queued, nothing is pending any more.
  await page.fill('#dest-root', '/srv/riordinati');
  await page.press('#dest-root', 'Enter');
  const seen = await page.evaluate(async () => { await window.__wispFlush(); return window.__saves.map((s) => s.values.destination_root); });
  assert.deepEqual(seen, ['/srv/riordinati']);
});

test('the confirmation dialog: refuse first and focused, Escape refuses, the focus comes back', async (t) => {
  const page = await openSettings(t, { lang: 'en' });
  const move = page.getByRole('switch', { name: 'Move instead of copying' });
  await move.click();
  await page.waitForSelector('dialog.confirm[open]');
  const dialog = await page.$eval('dialog.confirm', (d) => ({
    title: d.querySelector('h2').textContent,
    label: document.getElementById(d.getAttribute('aria-labelledby')).textContent,
    buttons: [...d.querySelectorAll('button')].map((b) => [b.textContent, b.className]),
    focused: document.activeElement.textContent,
  }));
  assert.deepEqual(dialog, {
    title: 'Move files instead of copying them?', label: 'Move files instead of copying them?',
    buttons: [['No, keep copying', 'btn'], ['Move the files', 'btn primary']], focused: 'No, keep copying',
  });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('dialog.confirm[open]') && !document.querySelector('.switch:disabled'));
  assert.equal(await move.isChecked(), false);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('role')), 'switch');
  assert.equal(await page.evaluate(() => window.__saves.length), 0);
  // Confirmed: the save carries the confirmation once; the next save goes without it.
  await move.click();
  await page.click('dialog.confirm >> text=Move the files');
  await page.waitForFunction(() => window.__saves.length === 1);
  assert.deepEqual(await page.evaluate(() => [window.__saves[0].values.move_files, window.__saves[0].moveConfirmed]), [true, true]);
  await openTab(page, 'wisp');
  await page.getByRole('switch', { name: 'Seasonal outfits' }).click();
  await page.waitForFunction(() => window.__saves.length === 2);
  assert.equal(await page.evaluate(() => window.__saves[1].moveConfirmed), false);
});

test('an answer that normalises a value leaves the text being typed alone', async (t) => {
  const page = await openSettings(t, {
    script: `window.__standIn.save_settings = (a) => { window.__saves.push(a);
      const v = JSON.parse(JSON.stringify(a.values)); v.watch.folder = v.watch.folder && v.watch.folder.replace(/\\/+$/, ''); return window.__view(v); };`,
  });
  await openTab(page, 'watch');
  await page.fill('#watch-folder', '/home/u/Arrivi/');
  await page.press('#watch-folder', 'Enter');
  // On a busy machine the debounce may save before Enter does: one save or two.
  await page.waitForFunction(() => window.__saves.length >= 1);
  await page.waitForFunction(() => document.querySelector('.status').textContent === 'Salvato.');
  assert.equal(await page.inputValue('#watch-folder'), '/home/u/Arrivi/');
});

// ---- Art ----

test('the ten tab icons: 18 px line drawings in the shared style, each its own, dots drawn as dots', async (t) => {
  const page = await openSettings(t);
  const icons = await page.$$eval('[role=tab] svg', (svgs) => svgs.map((svg) => {
    const box = svg.getBBox();
    const stroke = Number(svg.getAttribute('stroke-width'));
    const smudges = [...svg.querySelectorAll('circle, ellipse')]
      .filter((c) => (c.getAttribute('fill') ?? 'none') === 'none')
      .filter((c) => Math.min(Number(c.getAttribute('r') ?? c.getAttribute('rx')), Number(c.getAttribute('r') ?? c.getAttribute('ry'))) * 2 <= stroke * 1.5)
      .map((c) => c.outerHTML);
    return {
      style: [svg.getAttribute('width'), svg.getAttribute('height'), svg.getAttribute('viewBox'), svg.getAttribute('stroke'),
        svg.getAttribute('stroke-linecap'), svg.getAttribute('aria-hidden')].join(' '),
      stroke, body: svg.innerHTML, w: box.width, h: box.height, smudges,
    };
  }));
  assert.equal(icons.length, 10);
  assert.equal(new Set(icons.map((i) => i.body)).size, 10, 'every tab has its own drawing');
  for (const [n, icon] of icons.entries()) {
    assert.equal(icon.style, '18 18 0 0 24 24 currentColor round true', `icon ${n}`);
    assert.equal(icon.stroke, 1.8, `icon ${n}`);
    assert.ok(icon.w >= 14 && icon.h >= 12, `icon ${n} fills its grid (${icon.w} × ${icon.h})`);
    assert.deepEqual(icon.smudges, [], `icon ${n}: a stroked circle smaller than its own line is a blot, not a dot`);
  }
});

// ---- Tidying tab ----

test('destinations: empty fields test the folder placeholder, stale answers are dropped, placeholders go to the invoices field', async (t) => {
  const page = await openSettings(t, {
    lang: 'en',
    // The answer for "/ab" waits until the test lets it go.
    script: `window.__tests = []; window.__standIn.test_destination = (a) => { window.__tests.push(a);
      const answer = { dir: 'D:' + a.template, warning: null };
      if (a.template !== '/ab') return answer;
      return new Promise((r) => { window.__releaseSlow = () => r(answer); }); };`,
  });
  await page.waitForFunction(() => window.__tests.length === 6);
  const first = await page.evaluate(() => window.__tests.map((x) => [x.category, x.template]));
  assert.deepEqual(first, [['lavoro', '{folder}'], ['viaggio', '{folder}'], ['scuola', '{folder}'], ['fatture', '{anno}/Fatture'],
    ['personale', '{folder}'], ['altro', '{folder}']]);
  // "{year}" before any destination field had the focus goes into the invoices field at its caret.
  await page.getByRole('button', { name: "Insert {year}, the document's year" }).click();
  assert.equal(await page.inputValue('#dest-fatture'), '{anno}/Fatture{year}');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'dest-fatture');
  // Typing: the slow answer of "/ab" arrives after the answer of "/abc" and is dropped.
  await page.fill('#dest-lavoro', '/ab');
  await page.waitForFunction(() => window.__tests.some((x) => x.template === '/ab'));
  await page.fill('#dest-lavoro', '/abc');
  await page.waitForFunction(() => document.querySelector('#dest-lavoro').closest('.dest-main').textContent.includes('D:/abc'));
  await page.evaluate(() => window.__releaseSlow());
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.match(await page.$eval('#dest-lavoro', (f) => f.closest('.dest-main').querySelector('.example').textContent), /Example: D:\/abc$/);
  // Emptied, the key goes away.
  await page.fill('#dest-fatture', '');
  await page.press('#dest-fatture', 'Enter');
  await page.waitForFunction(() => window.__saves.some((s) => !('fatture' in s.values.destinations)));
});

test('a long destination wraps after its separators beside its folder icon', async (t) => {
  const dir = '/home/utente-con-un-nome-lungo/Documenti/Norvik-demo/dati/Documenti/Riordinati/Esempio';
  const page = await openSettings(t, {
    script: `window.__standIn.test_destination = () => ({ dir: ${JSON.stringify(dir)}, warning: null });`,
  });
  await page.setViewportSize({ width: 720, height: 560 });  // the settings window's size
  await page.waitForFunction((d) => document.querySelector('#dest-lavoro').closest('.dest-main')
    .querySelector('.example-dir')?.textContent === d, dir);
  const got = await page.$eval('#dest-lavoro', (f) => {
    const example = f.closest('.dest-main').querySelector('.example');
    const icon = example.querySelector('svg').getBoundingClientRect();
    const text = example.querySelector('.example-dir');
    const lines = [...text.querySelectorAll('.path-piece')].map((piece) => Math.round(piece.getBoundingClientRect().top));
    // A name broken across two lines has two boxes.
    const range = document.createRange();
    const broken = [...text.querySelectorAll('.path-piece')].filter((piece) => {
      range.selectNodeContents(piece);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size > 1;
    }).map((piece) => piece.textContent);
    return { iconTop: icon.top, iconBottom: icon.bottom, textTop: text.getBoundingClientRect().top,
      lines: new Set(lines).size, broken, width: example.getBoundingClientRect().width };
  });
  assert.ok(got.iconBottom > got.textTop && got.iconTop < got.textTop + 20, `icon beside the first line: ${JSON.stringify(got)}`);
  assert.ok(got.lines >= 2, `the path wraps in ${got.width} px`);
  assert.deepEqual(got.broken, [], 'no name is broken across lines');
});

test('without the archive: the note instead of the history, no clearing button, no amounts, the watch switch off', async (t) => {
  const page = await openSettings(t, {
    script: `const v0 = window.__view; window.__view = (values) => ({ ...v0(values), db_available: false });
      window.__values.watch.enabled = true;`,
  });
  await page.waitForSelector('.ops-message:not([hidden])');
  assert.match(await page.textContent('.ops-message'), /^L'archivio non è disponibile: storico, annullamento e duplicati sono spenti\./);
  assert.equal(await page.getByRole('button', { name: 'Cancella storico e indice…' }).isVisible(), false);
  assert.equal(await page.$$eval('#panel-organize h3', (hs) => hs.map((h) => h.textContent).includes('Importi per anno e mittente')), false);
  await openTab(page, 'watch');
  const watch = page.getByRole('switch', { name: 'Guarda una cartella' });
  assert.deepEqual([await watch.isChecked(), await watch.isDisabled()], [false, true]);
  assert.match(await page.textContent('#panel-watch'), /la cartella sorvegliata resta spenta finché non torna\./);
  await openTab(page, 'info');
  assert.match(await page.textContent('#panel-info'), /Non disponibile: storico e scadenze spenti/);
});

// The example of a network destination names a share in this system's form,
// the one the native table of system texts holds.
test('the destinations description gives a network folder in the form of this system', async (t) => {
  const table = readFileSync(new URL('../../src/platform/texts.h', import.meta.url), 'utf8');
  const found = /network_folder_example\{"([^"]+)", "([^"]+)"\}/.exec(table);
  assert.ok(found, 'the native table holds the example');
  const [, it, en] = found;
  for (const [lang, text] of [
    ['it', `Un percorso relativo sta dentro la cartella principale; uno completo (anche di rete, come ${it}) va dove dici. Vuoto: una cartella col nome scelto nell'anteprima.`],
    ['en', `A relative path goes inside the main folder; a full one (network ones too, like ${en}) goes where you say. Empty: a folder with the name chosen in the preview.`],
  ]) {
    const page = await openSettings(t, { lang });
    const descs = await page.$$eval('#panel-organize .desc', (ps) => ps.map((p) => p.textContent));
    assert.ok(descs.includes(text), lang);
  }
});

test('history: the undo sits on the newest operation not undone, dates read today, an empty undo says so', async (t) => {
  const page = await openSettings(t, {
    script: `const now = new Date(); const p = (n) => String(n).padStart(2, '0');
      const today = now.getFullYear() + '-' + p(now.getMonth() + 1) + '-' + p(now.getDate());
      window.__ops = [
        { id: 9, created_at: today + ' 10:00:00', kind: 'copy', category: 'fatture', dest_dir: '/home/u/Fatture/2026', files: 3, undone: true, other_machine: false },
        { id: 8, created_at: today + ' 09:05:00', kind: 'move', category: 'lavoro', dest_dir: '/home/u/Lavoro/Offerte', files: 1, undone: false, other_machine: false },
        { id: 7, created_at: '2019-03-05 08:00:00', kind: 'copy', category: 'altro', dest_dir: 'C:\\\\Dati\\\\Altro', files: 2, undone: false, other_machine: true },
      ];
      window.__standIn.list_operations = () => window.__ops;
      window.__standIn.undo_last = () => ({ restored: [], removed: [], renamed: [], kept: [] });`,
  });
  await page.waitForSelector('.op button');
  const rows = await page.$$eval('.op', (ops) => ops.map((o) => [o.querySelector('.op-title').textContent, o.querySelector('.op-line').textContent,
    o.querySelector('button')?.getAttribute('aria-label') ?? null]));
  assert.deepEqual(rows, [
    ['Copiati 3 file · FattureAnnullato', 'oggi 10:00 · /home/u/Fatture/2026', null],
    ['Spostato 1 file · Lavoro', 'oggi 09:05 · /home/u/Lavoro/Offerte', 'Annulla il riordino di 1 file in Lavoro/Offerte'],
    ['Copiati 2 file · AltroSu un altro computer', '5 mar 2019 08:00 · C:\\Dati\\Altro', null],
  ]);
  await page.click('.op button');
  await page.waitForSelector('dialog.confirm[open]');
  assert.equal(await page.textContent('dialog.confirm h2'), 'Annullare il riordino di 1 file in Lavoro/Offerte?');
  await page.click('dialog.confirm >> text=Annulla riordino');
  await page.waitForFunction(() => document.querySelector('.ops-message .report'));
  assert.equal(await page.textContent('.ops-message .report'), 'Nessun file rimosso.');
});

test('history: a category that is no category (from a damaged archive) shows with the icon of "altro"', async (t) => {
  const page = await openSettings(t, {
    script: `window.__ops = ['constructor', '__proto__', 'toString', 'hasOwnProperty'].map((category, i) => (
        { id: 9 - i, created_at: '2019-03-05 08:00:00', kind: 'copy', category, dest_dir: '/home/u/x', files: 1,
          undone: false, other_machine: false }));
      window.__standIn.list_operations = () => window.__ops;`,
  });
  await page.waitForSelector('.op button');
  const rows = await page.$$eval('.op', (ops) => ops.map((o) => [o.querySelector('.op-title').textContent,
    o.querySelector('svg.ico')?.outerHTML ?? null]));
  const altro = await page.evaluate(async () => {
    const icons = await import('/common/icons.js');
    return icons.iconElement(icons.categoryIcons.altro).outerHTML;
  });
  assert.equal(rows.length, 4);
  for (const [, icon] of rows) assert.equal(icon, altro);
  assert.match(rows[0][0], /constructor/);
});

test('clearing and amounts: the danger confirmation, the reloaded list, euros by year and sender', async (t) => {
  const page = await openSettings(t, {
    lang: 'en',
    script: `window.__ops = [{ id: 1, created_at: '2020-01-02 03:04:05', kind: 'copy', category: 'fatture', dest_dir: '/f', files: 2, undone: false, other_machine: false }];
      window.__standIn.list_operations = () => window.__ops;
      window.__standIn.list_amounts = () => [{ year: '2025', sender: 'Enel', total_cents: 123456, count: 3 }, { year: '', sender: '', total_cents: -5, count: 1 }];
      window.__standIn.clear_history = () => { window.__ops = []; return null; };`,
  });
  await page.waitForSelector('.amounts table');
  const cells = await page.$$eval('.amounts tbody tr', (rs) => rs.map((r) => [...r.cells].map((c) => c.textContent)));
  assert.deepEqual(cells, [['2025', 'Enel', '3', '€1,234.56'], ['No date', 'No sender', '1', '-€0.05']]);
  await page.getByRole('button', { name: 'Clear history and index…' }).click();
  await page.waitForSelector('dialog.confirm[open]');
  assert.deepEqual(await page.$$eval('dialog.confirm button', (bs) => bs.map((b) => [b.textContent, b.className])),
    [['No', 'btn'], ['Clear history', 'btn danger']]);
  await page.locator('dialog.confirm').getByRole('button', { name: 'Clear history', exact: true }).click();
  await page.waitForFunction(() => document.querySelector('.ops').textContent === 'No tidy-ups yet.');
  assert.equal(await page.textContent('.ops-message'), 'History and index cleared. The files stayed where they were.');
  assert.equal(await page.getByRole('button', { name: 'Clear history and index…' }).isDisabled(), true);
});

// ---- Watched folder and search ----

test('file types: the last one stays checked, an unknown type is dropped by the next change', async (t) => {
  const page = await openSettings(t, { script: `window.__values.watch.extensions = ['pdf', 'odt'];` });
  await openTab(page, 'watch');
  await page.click('#ext-txt');
  await page.waitForFunction(() => window.__saves.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__saves[0].values.watch.extensions), ['pdf', 'txt']);
  await page.click('#ext-txt');
  await page.waitForFunction(() => window.__saves.length === 2);
  await page.click('#ext-pdf');
  assert.equal(await page.isChecked('#ext-pdf'), true);
  assert.match(await page.textContent('#panel-watch fieldset'), /Serve almeno un tipo di file\.$/);
  assert.equal(await page.evaluate(() => window.__saves.length), 2);
});

test('extra search folders: Browse adds at once, leaving the field does not, duplicates and the tenth folder', async (t) => {
  const page = await openSettings(t, {
    script: `window.__values.search.roots = ['/d/1', '/d/2', '/d/3', '/d/4', '/d/5', '/d/6', '/d/7', '/d/8'];
      window.__standIn.pick_folder = () => '/d/9';`,
  });
  await openTab(page, 'search');
  await page.fill('#search-root', '/d/typed');
  await openTab(page, 'search');
  await page.getByRole('button', { name: 'Sfoglia: scegli una cartella in cui cercare' }).click();
  await page.waitForFunction(() => window.__saves.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__saves[0].values.search.roots.slice(-1)), ['/d/9']);
  await page.waitForFunction(() => document.querySelector('#panel-search .result').textContent === 'Cartella aggiunta.');
  await page.fill('#search-root', '/d/2');
  await page.press('#search-root', 'Enter');
  assert.equal(await page.textContent('#panel-search .result'), "Questa cartella c'è già.");
  await page.fill('#search-root', '/d/10');
  await page.getByRole('button', { name: 'Aggiungi', exact: true }).click();
  await page.waitForFunction(() => window.__saves.length === 2);
  await page.waitForFunction(() => document.querySelector('#search-root').disabled);
  assert.equal(await page.getByRole('button', { name: 'Aggiungi', exact: true }).isDisabled(), true);
  await page.getByRole('button', { name: 'Togli la cartella /d/1', exact: true }).click();
  await page.waitForFunction(() => window.__saves.length === 3 && !document.querySelector('#search-root').disabled);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'search-root');
  assert.equal(await page.textContent('#panel-search .result'), 'Cartella tolta.');
});

test('a refused extra folder: the list goes back and the reason is in the status line', async (t) => {
  const page = await openSettings(t, {
    lang: 'en',
    script: `window.__standIn.save_settings = () => { throw 'Search this computer: I can\\'t find the folder /nope.'; };`,
  });
  await openTab(page, 'search');
  await page.fill('#search-root', '/nope');
  await page.press('#search-root', 'Enter');
  await page.waitForFunction(() => document.querySelector('#panel-search .result').textContent !== '');
  assert.equal(await page.textContent('#panel-search .result'), 'Folder not added: the reason is shown at the bottom.');
  assert.equal(await page.textContent('.status'), "Not saved: Search this computer: I can't find the folder /nope.");
  assert.equal(await page.textContent('#panel-search .roots'), 'No extra folders.');
  assert.equal(await page.inputValue('#search-root'), '/nope');
});

// ---- Pet, focus, break and chat ----

test('the volume: dragging shows the percentage without saving, releasing saves once; the test at 0 plays nothing', async (t) => {
  const page = await openSettings(t, {
    script: `window.__played = []; window.__audio = 0; const A = window.AudioContext;
      window.AudioContext = class extends A { constructor(...a) { super(...a); window.__audio += 1; } };`,
  });
  await openTab(page, 'wisp');
  await page.$eval('#sound-volume', (s) => s.scrollIntoView({ block: 'center' }));
  const box = await page.$eval('#sound-volume', (s) => { const r = s.getBoundingClientRect(); return { x: r.x, y: r.y + r.height / 2, w: r.width }; });
  await page.mouse.move(box.x + box.w / 2, box.y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.w * 0.8, box.y, { steps: 4 });
  assert.equal(await page.evaluate(() => window.__saves.length), 0);
  const shown = await page.$eval('#sound-volume', (s) => [s.value, s.getAttribute('aria-valuetext'), s.parentElement.querySelector('output').textContent]);
  assert.equal(shown[1], `${shown[0]}%`);
  assert.equal(shown[2], `${shown[0]}%`);
  await page.mouse.up();
  await page.waitForFunction(() => window.__saves.length === 1);
  assert.equal(await page.evaluate(() => window.__saves[0].values.sound.volume), Number(shown[0]) / 100);
  await page.$eval('#sound-volume', (s) => { s.value = '0'; s.dispatchEvent(new Event('input')); });
  await page.getByRole('button', { name: 'Prova', exact: true }).click();
  assert.equal(await page.evaluate(() => window.__audio), 0);
  assert.equal(await page.evaluate(() => window.__saves.length), 1);
});

test('the shortcut: the logo key reads Super with its hint, turning it off disables the capture and the reset', async (t) => {
  const page = await openSettings(t, { lang: 'en' });
  await openTab(page, 'pause');
  await page.click('#shortcut-keys');
  await page.keyboard.press('Meta+K');
  await page.waitForFunction(() => window.__saves.length === 1);
  assert.equal(await page.evaluate(() => window.__saves[0].values.shortcut.keys), 'Super+K');
  assert.equal(await page.inputValue('#shortcut-keys'), 'Super+K');
  assert.match(await page.locator('#panel-pause').innerText(), /Ctrl, Alt or Super and a letter/);
  await page.getByRole('switch', { name: 'Chat shortcut' }).click();
  await page.waitForFunction(() => window.__saves.length === 2);
  await page.waitForFunction(() => document.querySelector('#shortcut-keys').disabled);
  assert.equal(await page.getByRole('button', { name: 'Reset', exact: true }).isDisabled(), true);
});

// The Linux web view reports the Windows key itself, and no Super modifier on
// the keys pressed while it is held.
test('the shortcut: the Windows key held while a letter is pressed counts even without a Super modifier', async (t) => {
  const page = await openSettings(t);
  await openTab(page, 'pause');
  await page.click('#shortcut-keys');
  const press = (init) => page.$eval('#shortcut-keys', (f, i) => f.dispatchEvent(new KeyboardEvent(i.type ?? 'keydown', { bubbles: true, cancelable: true, ...i })), init);
  await press({ key: 'Super', code: 'OSLeft' });
  await press({ key: 'k', code: 'KeyK' });
  await page.waitForFunction(() => window.__saves.length === 1);
  assert.equal(await page.evaluate(() => window.__saves[0].values.shortcut.keys), 'Super+K');
  assert.equal(await page.inputValue('#shortcut-keys'), 'Super+K');
  // Released, the key no longer counts.
  await page.click('#shortcut-keys');
  await press({ type: 'keyup', key: 'Super', code: 'OSLeft' });
  await press({ key: 'j', code: 'KeyJ' });
  await press({ key: 'Escape', code: 'Escape' });
  assert.equal(await page.evaluate(() => window.__saves.length), 1);
  assert.equal(await page.inputValue('#shortcut-keys'), 'Super+K');
});

test('a shortcut saved but not registered shows the native explanation as text', async (t) => {
  const page = await openSettings(t, {
    script: `const v0 = window.__view; window.__view = (values) => ({ ...v0(values),
      shortcut_error: values.shortcut.keys === 'Ctrl+Alt+F' ? null : '<b>Ctrl+Alt+K</b> è già usata da un altro programma.' });`,
  });
  await openTab(page, 'pause');
  assert.equal(await page.textContent('.shortcut-error'), '');
  await page.click('#shortcut-keys');
  await page.keyboard.press('Control+Alt+K');
  await page.waitForFunction(() => document.querySelector('.shortcut-error').textContent !== '');
  assert.equal(await page.textContent('.shortcut-error'), '<b>Ctrl+Alt+K</b> è già usata da un altro programma.');
  await page.getByRole('button', { name: 'Ripristina', exact: true }).click();
  await page.waitForFunction(() => window.__saves.length === 2 && document.querySelector('.shortcut-error').textContent === '');
  assert.equal(await page.inputValue('#shortcut-keys'), 'Ctrl+Alt+F');
});

test('the personality counts characters, not code units: an emoji is one, and 4000 of them fit', async (t) => {
  const page = await openSettings(t);
  await openTab(page, 'chat');
  assert.equal(await page.inputValue('#personality'), 'Sei Norvik.');
  await page.fill('#personality', '🦊'.repeat(3000));
  assert.equal(await page.$eval('#personality', (a) => Array.from(a.value).length), 3000);
  assert.equal(await page.textContent('#panel-chat .counter'), '3000 / 4000 caratteri');
  await page.fill('#personality', `${'🦊'.repeat(3999)}ab`);
  assert.equal(await page.$eval('#personality', (a) => Array.from(a.value).length), 4000);
  assert.equal(await page.textContent('#panel-chat .counter'), '4000 / 4000 caratteri');
  // Full: a key typed at the start is dropped and the text stays as it was.
  await page.$eval('#personality', (a) => a.setSelectionRange(0, 0));
  await page.keyboard.type('x');
  assert.deepEqual(await page.$eval('#personality', (a) => [Array.from(a.value).length, a.value.slice(0, 2), a.selectionStart]), [4000, '🦊', 0]);
  // Leaving the field saves the full text. Typing saves on its own 900 ms
  // after the last change too: on a busy machine the 3000 may be saved first.
  await page.press('#personality', 'Tab');
  await page.waitForFunction(() => Array.from(window.__saves.at(-1)?.values.personality ?? '').length === 4000);
  const saves = await page.evaluate(() => window.__saves.length);
  // Reset asks first, then puts back the built-in text.
  await page.getByRole('button', { name: 'Ripristina', exact: true }).click();
  await page.locator('dialog.confirm').getByRole('button', { name: 'Ripristina', exact: true }).click();
  await page.waitForFunction((n) => window.__saves.length > n, saves);
  assert.equal(await page.inputValue('#personality'), 'Sei Norvik.');
  assert.equal(await page.textContent('#panel-chat .counter'), '11 / 4000 caratteri');
});

test('times: an empty one blocks saving with its label, equal start and end are saved', async (t) => {
  const page = await openSettings(t);
  await openTab(page, 'wisp');
  await page.$eval('#night-end', (f) => { f.value = ''; f.dispatchEvent(new Event('change')); });
  await page.waitForFunction(() => document.querySelector('.status').textContent.startsWith('Non salvato'));
  assert.equal(await page.textContent('.status'), 'Non salvato: Fine della notte: scrivi un orario.');
  assert.equal(await page.getAttribute('#night-end', 'aria-invalid'), 'true');
  // A typed time is committed once, as leaving the field does: one change,
  // one save. (A second change made a second save, and the wait for exactly
  // one could miss it on a busy machine.)
  await page.fill('#night-end', '23:00');
  await page.dispatchEvent('#night-end', 'change');
  await page.waitForFunction(() => window.__saves.length === 1);
  assert.deepEqual(await page.evaluate(() => [window.__saves[0].values.pet.night_start, window.__saves[0].values.pet.night_end]), ['23:00', '23:00']);
  assert.equal(await page.getAttribute('#night-end', 'aria-invalid'), null);
});

// The engine's own time field follows the process locale (C on many Linux
// machines: "11:00 PM" on an Italian page); these fields are plain hh:mm.
test('times read 24-hour in both languages; typed ones are tidied to hh:mm and a wrong one is refused', async (t) => {
  for (const lang of ['it', 'en']) {
    const page = await openSettings(t, { lang });
    await openTab(page, 'wisp');
    assert.deepEqual(await page.$$eval('#night-start, #night-end', (fields) => fields.map((f) => [f.type, f.value])),
      [['text', '23:00'], ['text', '07:00']]);
    await page.fill('#night-end', '6.5');
    await page.dispatchEvent('#night-end', 'change');
    assert.equal(await page.getAttribute('#night-end', 'aria-invalid'), 'true');
    await page.fill('#night-end', '630');
    await page.dispatchEvent('#night-end', 'change');
    await page.waitForFunction(() => window.__saves.length === 1);
    assert.equal(await page.evaluate(() => window.__saves[0].values.pet.night_end), '06:30');
    assert.equal(await page.inputValue('#night-end'), '06:30');
  }
});

test('the time of day as the pages read it', async (t) => {
  const page = await openSettings(t);
  const got = await page.evaluate(async () => {
    const { normalizeTime } = await import('/common/time-field.js');
    return ['7', '7:30', '07:30', '7.30', '730', '0730', ' 23:59 ', '', '24:00', '7:60', '7:5', '12345', 'ore 7', '-1']
      .map(normalizeTime);
  });
  assert.deepEqual(got, ['07:00', '07:30', '07:30', '07:30', '07:30', '07:30', '23:59', '', null, null, null, null,
    null, null]);
});

test('a failing folder picker shows its fallback in the status line and hands the focus to the field', async (t) => {
  const page = await openSettings(t, { lang: 'en', script: `window.__standIn.pick_folder = () => { throw ''; };` });
  await openTab(page, 'watch');
  await page.getByRole('button', { name: 'Browse: choose the folder to watch' }).click();
  await page.waitForFunction(() => document.querySelector('.status').textContent !== 'Changes are saved automatically.');
  assert.equal(await page.textContent('.status'), "Can't open the folder picker.");
  assert.equal(await page.evaluate(() => document.activeElement.id), 'watch-folder');
  assert.equal(await page.evaluate(() => window.__saves.length), 0);
});

test('watching turned off from a question shows when the window gets the focus again', async (t) => {
  const page = await openSettings(t, {
    script: `window.__values.watch.enabled = true; window.__standIn.get_settings = () => window.__view(window.__values);`,
  });
  await openTab(page, 'watch');
  const watch = page.getByRole('switch', { name: 'Guarda una cartella' });
  assert.equal(await watch.isChecked(), true);
  await page.evaluate(() => { window.__values.watch.enabled = false; window.dispatchEvent(new Event('focus')); });
  await page.waitForFunction(() => !document.querySelector('#panel-watch .switch').checked);
  assert.equal(await page.evaluate(() => window.__saves.length), 0);
});

// ---- Model tab ----

const hardware = `({ small = {}, large = {}, ...over } = {}) => ({
  mem: { total_ram: 16 * 1024 ** 3, available_ram: 9 * 1024 ** 3, gpu: null }, gpu_off: false, portable: false, file_system: 'ext4',
  free_space: 120 * 1024 ** 3, recommended: 'ministral-3b', reason: null, low_ram: false, allow_low_ram: false, custom_model: false, download: null,
  ...over,
  models: [
    { id: 'ministral-3b', label: 'Piccolo', size: 2147023008, license: 'Apache-2.0', present: true, active: true, recommended: true,
      blocked: null, partial: 0, needed_space: 0, last_error: null, ...small },
    { id: 'ministral-8b', label: 'Grande', size: 5198911904, license: 'Apache-2.0', present: false, active: false, recommended: false,
      blocked: null, partial: 0, needed_space: 5408627104, last_error: null, ...large },
  ],
})`;

test('the model tab: progress updates in place, the end is announced once, the polling stops', async (t) => {
  const page = await openSettings(t, {
    clock: true,
    script: `window.__hw = ${hardware}; window.__hwCalls = 0; window.__done = 0;
      window.__standIn.get_hardware = () => { window.__hwCalls += 1;
        if (window.__done >= 5368709120) return window.__hw({ large: { present: true } });
        return window.__hw({ large: { partial: window.__done }, download: { id: 'ministral-8b', done: window.__done, total: 5368709120,
          eta_secs: 4200, speed_bps: 12500000, retrying: false } }); };`,
  });
  const pageNow = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(pageNow + 60_000);
  await openTab(page, 'model');
  await page.clock.runFor(50);
  await page.waitForSelector('#panel-model progress');
  await page.focus('[data-action="ministral-8b:cancel"]');
  const line = () => page.$eval('#panel-model progress', (p) => p.previousElementSibling.textContent);
  assert.equal(await line(), '0%: 0 GB di 5 GB. Velocità: 12,5 MB/s. Tempo rimasto: circa un\'ora e 10 minuti. Intanto puoi usare Norvik come sempre.');
  await page.evaluate(() => { window.__done = 2684354560; document.querySelector('#panel-model progress').dataset.mark = 'same'; });
  await page.clock.runFor(1000);
  await page.waitForFunction(() => document.querySelector('#panel-model progress').value === 2684354560);
  assert.equal(await page.$eval('#panel-model progress', (p) => p.dataset.mark), 'same', 'the row is not rebuilt');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.action), 'ministral-8b:cancel');
  assert.equal(await page.textContent('#panel-model [role=status].sr-only'), 'Download: 50%');
  await page.evaluate(() => { window.__done = 5368709120; });
  await page.clock.runFor(1000);
  await page.waitForFunction(() => !document.querySelector('#panel-model progress'));
  assert.equal(await page.textContent('#panel-model [role=status].sr-only'), 'Download di Grande finito.');
  const calls = await page.evaluate(() => window.__hwCalls);
  await page.clock.runFor(5000);
  assert.equal(await page.evaluate(() => window.__hwCalls), calls, 'no polling after the end');
});

test('the model tab: no report is asked for once another tab is selected', async (t) => {
  const page = await openSettings(t, {
    clock: true,
    script: `window.__hw = ${hardware}; window.__hwCalls = 0;
      window.__standIn.get_hardware = () => { window.__hwCalls += 1;
        return window.__hw({ download: { id: 'ministral-8b', done: 1, total: 5368709120, eta_secs: null, speed_bps: null, retrying: false } }); };`,
  });
  const pageNow = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(pageNow + 60_000);
  await openTab(page, 'model');
  await page.clock.runFor(50);
  await page.waitForSelector('#panel-model progress');
  await page.clock.runFor(1000);
  await page.waitForFunction(() => window.__hwCalls === 2);
  await openTab(page, 'system');
  await page.clock.runFor(5000);
  assert.equal(await page.evaluate(() => window.__hwCalls), 2);
  // Selected again, it follows the download again.
  await openTab(page, 'model');
  await page.clock.runFor(1050);
  await page.waitForFunction(() => window.__hwCalls === 4);
});

test('the model tab: short of space, the low-memory lock, and the FAT32 warning of an unknown stick', async (t) => {
  const page = await openSettings(t, {
    lang: 'en',
    script: `window.__hw = ${hardware}; window.__report = window.__hw({ free_space: 1024 ** 3 });
      window.__standIn.get_hardware = () => window.__report;`,
  });
  await openTab(page, 'model');
  await page.waitForSelector('#panel-model .models');
  assert.match(await page.textContent('#panel-model .models'), /You need 5 GB free on the disk; only 1 GB is available\. Free up some space to download it\./);
  assert.equal(await page.$('[data-action="ministral-8b:use"]'), null);
  await page.evaluate(() => { window.__report = window.__hw({ low_ram: true, reason: 'poca memoria.' }); });
  await openTab(page, 'system');
  await openTab(page, 'model');
  await page.waitForFunction(() => document.querySelector('#panel-model').textContent.includes('Use the model anyway'));
  assert.match(await page.textContent('#panel-model .models'), /To choose it, first turn on “Use the model anyway” above\./);
  assert.equal(await page.$('[data-action="ministral-8b:use"]'), null);
  await page.evaluate(() => { window.__report = window.__hw({ portable: true, file_system: null }); });
  await openTab(page, 'system');
  await openTab(page, 'model');
  await page.waitForSelector('[data-action="ministral-8b:use"]');
  await page.click('[data-action="ministral-8b:use"]');
  await page.waitForSelector('dialog.confirm[open]');
  const paragraphs = await page.$$eval('dialog.confirm p', (ps) => ps.map((p) => p.textContent));
  assert.deepEqual(paragraphs, [
    "It's 4.8 GB from Hugging Face. You need 5 GB free on the USB drive; 120 GB is available.",
    "With a normal connection it takes from a few minutes to an hour. Until it's ready and verified the current one stays in use: you can keep using Norvik.",
    "Can't detect the type of USB drive: if it's FAT32 such a large file won't fit and the download will stop at 4 GB.",
    'Then you can delete the old one to free up space.',
  ]);
  await page.keyboard.press('Escape');
});

test('the model tab: after "Use this one" the focus goes to the same model, else to the Models heading', async (t) => {
  const page = await openSettings(t, {
    script: `window.__hw = ${hardware}; window.__report = window.__hw({ large: { present: true, needed_space: 0 } });
      window.__standIn.get_hardware = () => window.__report;
      window.__standIn.set_model = () => (window.__report = window.__hw({ small: { active: false }, large: { present: true, active: true, needed_space: 0 } }));`,
  });
  await openTab(page, 'model');
  await page.waitForSelector('[data-action="ministral-8b:use"]');
  await page.click('[data-action="ministral-8b:use"]');
  await page.waitForFunction(() => !document.querySelector('[data-action="ministral-8b:use"]'));
  // The large model is now active: nothing of its own is left to press; the small one can be used or deleted.
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Modelli');
  assert.deepEqual(await page.$$eval('[data-action]', (bs) => bs.map((b) => b.dataset.action)), ['ministral-3b:use', 'ministral-3b:delete']);
  await page.click('[data-action="ministral-3b:delete"]');
  await page.waitForSelector('dialog.confirm[open]');
  assert.equal(await page.textContent('dialog.confirm h2'), 'Eliminare Piccolo?');
  assert.equal(await page.textContent('dialog.confirm p'), 'Libera 2 GB. Se servirà di nuovo, andrà riscaricato.');
  await page.keyboard.press('Escape');
});

test('the model tab: the file of the model in use put in place shows as "Già scaricato" once the window is back', async (t) => {
  const offline = "Non c'è connessione a internet: non posso scaricare il mio cervello. Riprovo quando mi dai dei file.";
  const page = await openSettings(t, {
    script: `window.__hw = ${hardware};
      window.__report = window.__hw({ small: { present: false, needed_space: 2147023008, last_error: ${JSON.stringify(offline)} } });
      window.__standIn.get_hardware = () => window.__report;`,
  });
  await openTab(page, 'model');
  const row = '#panel-model .models li:first-child';
  await page.waitForSelector(`${row} .note-warn`);
  // The file came from elsewhere (or the model answered a chat): the window gets the focus back.
  await page.evaluate(() => { window.__report = window.__hw(); window.dispatchEvent(new Event('focus')); });
  await page.waitForFunction((r) => !document.querySelector(`${r} .note-warn`), row);
  assert.deepEqual(await page.$$eval(`${row} .tag`, (tags) => tags.map((tag) => tag.textContent)),
    [', In uso', ', Consigliato', ', Già scaricato']);
  assert.equal(await page.$(`${row} [data-action]`), null, 'nothing left to download');
  // The other model keeps its own word once its file is there.
  await page.evaluate(() => { window.__report = window.__hw({ large: { present: true, needed_space: 0 } }); window.dispatchEvent(new Event('focus')); });
  await page.waitForSelector('[data-action="ministral-8b:delete"]');
  assert.deepEqual(await page.$$eval('#panel-model .models li:last-child .tag', (tags) => tags.map((tag) => tag.textContent)), [', Scaricato']);
});

test('the model tab: the model in use without its file says so, downloads it with its progress, and shows a failure once', async (t) => {
  const offline = "Non c'è connessione a internet: non posso scaricare il mio cervello. Riprovo quando mi dai dei file.";
  const page = await openSettings(t, {
    script: `window.__hw = ${hardware}; window.__missing = { small: { present: false, needed_space: 2147023008 } };
      window.__report = window.__hw(window.__missing); window.__sets = [];
      window.__standIn.get_hardware = () => window.__report;
      window.__standIn.set_model = (a) => { window.__sets.push(a);
        return (window.__report = window.__hw({ ...window.__missing,
          download: { id: 'ministral-3b', done: 0, total: 2147023008, eta_secs: null, speed_bps: null, retrying: false } })); };`,
  });
  await openTab(page, 'model');
  const row = '#panel-model .models li:first-child';
  await page.waitForSelector(`${row} [data-action="ministral-3b:download"]`);
  assert.match(await page.textContent(row), /Il file di questo modello non è ancora sul disco: finché manca, la zirla non riordina\./);
  assert.equal(await page.textContent('[data-action="ministral-3b:download"]'), 'Scarica');
  assert.equal(await page.getAttribute('[data-action="ministral-3b:download"]', 'aria-label'), 'Scarica Piccolo');
  await page.click('[data-action="ministral-3b:download"]');
  await page.waitForSelector(`${row} progress`);
  assert.deepEqual(await page.evaluate(() => window.__sets), [{ id: 'ministral-3b' }]);
  assert.doesNotMatch(await page.textContent(row), /non è ancora sul disco/, 'the download is under way');

  // The download failed: the native sentence alone, and a retry.
  await page.evaluate((text) => {
    window.__report = window.__hw({ small: { ...window.__missing.small, last_error: text } });
  }, offline);
  await openTab(page, 'system');
  await openTab(page, 'model');
  await page.waitForSelector(`${row} .note-warn + .note-warn`);
  assert.deepEqual(await page.$$eval(`${row} .note-warn`, (ns) => ns.map((n) => n.textContent)), [
    'Il file di questo modello non è ancora sul disco: finché manca, la zirla non riordina.', offline]);
  assert.equal(await page.textContent('[data-action="ministral-3b:download"]'), 'Riprova');

  // Short of space, the row says so instead of offering a download.
  const en = await openSettings(t, {
    lang: 'en',
    script: `window.__hw = ${hardware};
      window.__standIn.get_hardware = () => window.__hw({ portable: true, free_space: 1024 ** 3, small: { present: false, needed_space: 2147023008 } });`,
  });
  await openTab(en, 'model');
  await en.waitForSelector(`${row} .note-warn`);
  assert.equal(await en.textContent(`${row} .note-warn`), "This model's file isn't on the USB drive yet: until it is, the wisp doesn't tidy up.");
  assert.match(await en.textContent(row), /You need 2 GB free on the USB drive; only 1 GB is available\./);
  assert.equal(await en.$('[data-action="ministral-3b:download"]'), null);
});

// "Riprova" starts the download, which fails at once offline: drawn first
// with the shorter progress row, the tab pulled the page up, and drawn again
// with the failure it stayed there; with the row's top above the window's
// edge, the page was pushed to show it. The place the user had comes back.
test('the model tab: a retry that fails at once leaves the page where the user had it', async (t) => {
  const offline = "Non c'è connessione a internet: non posso scaricare il mio cervello. Riprovo quando mi dai dei file.";
  const retry = '[data-action="ministral-3b:download"]';
  const cases = [
    // Scrolled to the end, with the whole row in sight: the shorter tab pulls the page up.
    { what: 'at the end', size: SETTINGS_WINDOW, scroll: (c) => { c.scrollTop = c.scrollHeight; }, pulled: true },
    // In a window made small, the row's top 40 px above the edge, its button in sight.
    { what: 'the row cut at the top', size: { width: 720, height: 380 },
      scroll: (c, row) => { c.scrollTop += row.top - c.getBoundingClientRect().top + 40; }, pulled: false },
  ];
  for (const c of cases) {
    const page = await openSettings(t, {
      clock: true,
      script: `window.__hw = ${hardware};
        window.__failed = window.__hw({ small: { present: false, needed_space: 2147023008, last_error: ${JSON.stringify(offline)} } });
        window.__report = window.__failed;
        window.__standIn.get_hardware = () => window.__report;
        window.__standIn.set_model = () => {
          const started = window.__hw({ small: { present: false, needed_space: 2147023008 },
            download: { id: 'ministral-3b', done: 0, total: 2147023008, eta_secs: null, speed_bps: null, retrying: false } });
          window.__report = window.__failed;  // the next report tells the failure
          return started;
        };`,
    });
    const pageNow = await page.evaluate(() => Date.now());
    await page.clock.pauseAt(pageNow + 60_000);
    await page.setViewportSize(c.size);
    await openTab(page, 'model');
    await page.clock.runFor(50);
    await page.waitForSelector(retry);
    const before = await page.$eval('.content', (content, [r, scroll]) => {
      const row = () => document.querySelector(r).closest('li').getBoundingClientRect();
      // eslint-disable-next-line no-new-func
      new Function('c', 'row', `(${scroll})(c, row)`)(content, row());
      const view = content.getBoundingClientRect();
      const button = document.querySelector(r).getBoundingClientRect();
      return { top: content.scrollTop, room: content.scrollHeight - content.clientHeight, rowTop: row().top - view.top,
        rowBottom: view.bottom - row().bottom, button: button.top >= view.top && button.bottom <= view.bottom };
    }, [retry, c.scroll.toString()]);
    const where = `${c.what}: ${JSON.stringify(before)}`;
    assert.ok(before.top > 0 && before.button, where);
    if (c.pulled) assert.ok(before.top === before.room && before.rowTop >= 0 && before.rowBottom >= 0, where);
    else assert.ok(before.rowTop < 0, where);
    await page.$eval(retry, (b) => b.click());
    await page.clock.runFor(50);
    await page.waitForSelector('#panel-model progress');
    const meanwhile = await page.$eval('.content', (content) => content.scrollTop);
    if (c.pulled) assert.ok(meanwhile < before.top, `${c.what}: the progress row is shorter: ${meanwhile} against ${before.top}`);
    await page.clock.runFor(1000);
    await page.waitForFunction((r) => !document.querySelector('#panel-model progress') && !!document.querySelector(r), retry);
    assert.equal(await page.$eval('.content', (content) => content.scrollTop), before.top, c.what);
    await page.clock.resume();  // the clock is the browser's: the next case's page needs it running
  }
});

test('facts lists keep their labels in a 140-pixel column', async (t) => {
  const page = await openSettings(t, { script: `window.__standIn.get_hardware = ${hardware};` });
  await openTab(page, 'model');
  await page.waitForSelector('#panel-model .facts');
  const widths = await page.$$eval('#panel-model .facts dt', (dts) => dts.map((d) => Math.round(d.getBoundingClientRect().width)));
  assert.ok(widths.length >= 3);
  for (const w of widths) assert.equal(w, 140);
});

// ---- System and About ----

test('system: the automatic language names the system one, start blocked, no text recognition', async (t) => {
  for (const lang of ['it', 'en']) {
    const page = await openSettings(t, {
      lang,
      script: `const v0 = window.__view; window.__view = (values) => ({ ...v0(values),
        autostart: { available: true, enabled: false, blocked: '<i>cartella temporanea</i>' }, ocr: { available: false, languages: [], missing: [] } });`,
    });
    await openTab(page, 'system');
    const first = await page.$eval('#panel-system select option', (o) => o.textContent);
    assert.equal(first, lang === 'it' ? 'Automatica (italiano)' : 'Automatic (italiano)');
    const start = page.getByRole('switch', { name: lang === 'it' ? 'Avvia Norvik con il computer' : 'Start Norvik with the computer' });
    assert.equal(await start.isDisabled(), true);
    assert.match(await page.textContent('#panel-system'), /<i>cartella temporanea<\/i>/);
    const ocr = page.getByRole('switch', { name: lang === 'it' ? 'Leggi i PDF scansionati' : 'Read scanned PDFs' });
    assert.deepEqual([await ocr.isChecked(), await ocr.isDisabled()], [false, true]);
  }
});

test('About: a failing link without a text shows the fallback, a success empties the line', async (t) => {
  const page = await openSettings(t, {
    lang: 'en',
    script: `window.__standIn.open_project_page = ({ page }) => { if (page === 'site') throw ''; return null; };
      window.__standIn.open_licenses = () => { throw 'Licenses folder not found.'; };`,
  });
  await openTab(page, 'info');
  await page.getByRole('button', { name: 'Norvik website', exact: true }).click();
  await page.waitForFunction(() => [...document.querySelectorAll('#panel-info .result')].some((r) => r.textContent));
  const lines = () => page.$$eval('#panel-info .result', (rs) => rs.map((r) => r.textContent));
  assert.deepEqual(await lines(), ['', '', "Can't open the browser.", '']);
  await page.getByRole('button', { name: 'New versions', exact: true }).click();
  await page.waitForFunction(() => document.querySelectorAll('#panel-info .result')[2].textContent === '');
  await page.getByRole('button', { name: 'Licenses', exact: true }).click();
  await page.waitForFunction(() => document.querySelectorAll('#panel-info .result')[3].textContent !== '');
  assert.deepEqual(await lines(), ['', '', '', 'Licenses folder not found.']);
});

// The licences folder a failure names (its whole path, the user's only way
// to it) wraps after its separators, never at a hyphen inside a name.
test('About: a licences folder that cannot be opened is shown whole, wrapped after its separators', async (t) => {
  const folder = '/home/utente-con-un-nome-lungo/Applicazioni/Norvik-0.1.0-versione-di-prova/share/norvik/licenses';
  const cases = [
    { lang: 'it', text: `Non riesco ad aprire la cartella delle licenze: è in ${folder}.`, button: 'Licenze' },
    { lang: 'en', text: `I can't open the licenses folder: it's in ${folder}.`, button: 'Licenses' },
  ];
  for (const c of cases) {
    const page = await openSettings(t, {
      lang: c.lang,
      script: `window.__standIn.open_licenses = () => { throw ${JSON.stringify(c.text)}; };`,
    });
    await page.setViewportSize({ width: 720, height: 560 });  // the settings window's size
    await openTab(page, 'info');
    await page.getByRole('button', { name: c.button, exact: true }).click();
    const line = page.locator('#panel-info .result').nth(3);
    await page.waitForFunction(() => document.querySelectorAll('#panel-info .result')[3].textContent !== '');
    assert.equal(await line.textContent(), c.text);
    const lines = await shownLines(line);
    assert.ok(lines.length > 1, lines.join('|'));
    for (const shown of lines.slice(0, -1)) {
      assert.ok(/[/ ]$/.test(shown) && !/ \/$/.test(shown), `${c.lang}: a line ends inside a name: ${lines.join('|')}`);
    }
    await page.close();
  }
});

test('About: the data folder wraps only after its separators and its button opens it', async (t) => {
  const folder = '/home/someone-with-a-long-name/.local/share/com.quarnet.norvik/portable-data/of-this-run';
  const page = await openSettings(t, {
    script: `window.__opened = 0; window.__standIn.open_data_folder = (args) => {
      window.__opened += 1; window.__args = args; if (window.__opened === 2) throw 'Non riesco ad aprire la cartella dei dati.'; return null; };
      const view = window.__view; window.__view = (v) => ({ ...view(v), data_dir: ${JSON.stringify(folder)} });`,
  });
  await page.setViewportSize({ width: 620, height: 800 });
  await openTab(page, 'info');
  const dd = page.locator('#panel-info dd.mono');
  assert.equal(await dd.textContent(), folder);
  // Every line of the shown path ends at a separator (or is the path's end).
  const lines = await shownLines(dd);
  assert.ok(lines.length > 1, lines.join('|'));
  assert.equal(lines.join(''), folder);
  for (const line of lines.slice(0, -1)) assert.ok(line.endsWith('/'), lines.join('|'));
  await page.getByRole('button', { name: 'Apri la cartella dei dati', exact: true }).click();
  await page.waitForFunction(() => window.__opened === 1);
  assert.deepEqual(await page.evaluate(() => window.__args), {});
  await page.getByRole('button', { name: 'Apri la cartella dei dati', exact: true }).click();
  await page.waitForFunction(() => [...document.querySelectorAll('#panel-info .result')].some((r) => r.textContent));
  assert.equal(await page.locator('#panel-info .result').nth(1).textContent(), 'Non riesco ad aprire la cartella dei dati.');
});
