// The settings page with the stand-in bridge: tabs and keys, the save queue
// with its debounce and flush, refusals and failures that put controls back,
// the merge of values changed outside the page, native text shown as text,
// the shortcut capture and the model tab's durations.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, origin } from './harness.mjs';

const browser = await launchBrowser();

// Scripted commands: `script` is a function body run before the page's own
// scripts; it may set window.__standIn entries. Every save is recorded in
// window.__saves.
async function openSettings(t, { lang = 'it', script = '', clock = false } = {}) {
  const page = await browser.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(`error: ${e.message}`));
  t.after(() => page.close());
  // The clock belongs to the browser context: the pages of later tests get
  // it too, so it runs freely again once this test ends.
  if (clock) {
    await page.clock.install();
    t.after(() => page.clock.resume());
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
  await page.waitForSelector('#tab-organize[aria-selected="true"]');
  return page;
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

test('the frame: a 196 px side bar, content that scrolls on its own back to the top on a switch, a dialog within 420 px', async (t) => {
  const page = await openSettings(t);
  await page.setViewportSize({ width: 720, height: 400 });
  assert.equal(await page.$eval('.side', (s) => Math.round(s.getBoundingClientRect().width)), 196);
  const scroller = await page.$eval('.content', (c) => {
    c.scrollTop = 300;
    return { top: c.scrollTop, bottom: c.getBoundingClientRect().bottom, statusbar: document.querySelector('.statusbar').getBoundingClientRect().bottom };
  });
  assert.ok(scroller.top > 0, 'the tidying tab scrolls inside the content area');
  assert.ok(scroller.statusbar <= 400, 'the status bar stays in the window');
  await page.click('#tab-wisp');
  assert.equal(await page.$eval('.content', (c) => c.scrollTop), 0);
  await page.click('#tab-organize');
  await page.getByRole('switch', { name: 'Sposta invece di copiare' }).click();
  await page.waitForSelector('dialog.confirm[open]');
  const width = await page.$eval('dialog.confirm', (d) => d.getBoundingClientRect().width);
  assert.ok(width > 0 && width <= 420, `dialog width ${width}`);
  await page.keyboard.press('Escape');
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
  await page.click('#tab-focus');
  await page.fill('#focus-min', '500');
  await page.dispatchEvent('#focus-min', 'change');
  await page.waitForFunction(() => document.querySelector('.status').textContent.startsWith('Non salvato'));
  assert.equal(await page.textContent('.status'), 'Non salvato: i minuti di lavoro vanno da 1 a 180.');
  await page.click('#tab-wisp');
  const tricks = page.getByRole('switch', { name: 'Salti e capriole' });
  assert.equal(await tricks.isChecked(), true);
  await tricks.click();
  await page.waitForFunction(() => !document.querySelector('.switch:disabled'));
  assert.equal(await tricks.isChecked(), true);
  assert.equal(await page.evaluate(() => window.__saves.length), 0);
  // Corrected, the next change saves; a native refusal puts the switch back.
  await page.click('#tab-focus');
  await page.fill('#focus-min', '40');
  await page.dispatchEvent('#focus-min', 'change');
  await page.waitForFunction(() => window.__saves.length === 1);
  await page.evaluate(() => { window.__standIn.save_settings = () => { throw '<b>Sonno</b>: no'; }; });
  await page.click('#tab-wisp');
  await tricks.click();
  await page.waitForFunction(() => document.querySelector('.status').textContent.includes('Sonno'));
  assert.equal(await page.textContent('.status'), 'Non salvato: <b>Sonno</b>: no');
  assert.equal(await page.$('.status b'), null);
  assert.equal(await tricks.isChecked(), true);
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
  await page.click('#tab-wisp');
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
  const page = await browser.newPage();
  t.after(() => page.close());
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
  await page.click('#tab-focus');
  assert.match(await page.textContent('#panel-focus'), /This part of the settings isn't available\./);
  await page.click('#tab-system');
  assert.match(await page.textContent('#panel-system'), /In the portable version Norvik doesn't start on its own/);
  assert.equal(await page.getByRole('switch', { name: 'Read scanned PDFs' }).isDisabled(), true);
});

test('the shortcut capture: Shift alone does nothing, Ctrl+Shift+A is saved, Escape keeps the keys', async (t) => {
  const page = await openSettings(t);
  await page.click('#tab-pause');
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
  await page.click('#tab-system');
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
