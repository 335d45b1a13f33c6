// The PDF tools page in headless Chromium. Commands are answered by the
// stand-in bridge (frontend/dev/dev-bridge.js) unless a test scripts one;
// a stand-in shell object lets the page follow drops as it does in the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';

const browser = await launchBrowser();

// Runs before every page script: the shell's interface, with commands
// passed to the stand-in bridge and events raised by the test.
await browser.addInitScript(() => {
  const listeners = {};
  const pageTest = { handlers: {}, calls: [] };
  pageTest.emit = (event, payload) => (listeners[event] ?? []).forEach((h) => h(payload));
  pageTest.drop = (paths) => pageTest.emit('shell://drag-drop', { paths, position: { x: 10, y: 10 } });
  window.__pageTest = pageTest;
  window.__NORVIK_SHELL__ = {
    async invoke(cmd, args) {
      pageTest.calls.push({ cmd, args });
      const scripted = pageTest.handlers[cmd];
      if (scripted) return scripted(args);
      const bridge = await import('/common/dev-bridge.js');
      return bridge.callCommand(cmd, args);
    },
    async listen(event, handler) {
      (listeners[event] ??= []).push(handler);
      return () => { listeners[event] = listeners[event].filter((h) => h !== handler); };
    },
  };
});

async function pdfPage(t, query = 'lang=it') {
  const page = await openPage(browser, t, `/pdftools.html?${query}`);
  await page.waitForSelector('#tab-merge');
  return page;
}

const callsOf = (page, cmd) => page.evaluate((c) => window.__pageTest.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
const rows = (page) => page.$$eval('.file-list li', (lis) => lis.map((li) => ({
  name: li.querySelector('.entry-name').textContent,
  status: li.querySelector('.entry-status').textContent,
  unusable: li.classList.contains('unusable'),
  error: li.querySelector('.entry-status').classList.contains('error'),
})));
async function dropAndWait(page, paths, count) {
  await page.evaluate((p) => window.__pageTest.drop(p), paths);
  await page.waitForFunction((n) => document.querySelectorAll('.file-list li').length === n, count);
}
const actionDisabled = (page) => page.$eval('.actions .btn.primary', (b) => b.disabled);

test('the page starts in Italian on the merge tool with the picker offered', async (t) => {
  const page = await pdfPage(t);
  assert.equal(await page.title(), 'Strumenti PDF – Norvik');
  assert.equal(await page.textContent('h1'), 'Strumenti PDF');
  const tabs = await page.$$eval('[role=tab]', (ts) => ts.map((b) => [b.id, b.textContent, b.getAttribute('aria-selected'),
    b.tabIndex, b.getAttribute('aria-controls')]));
  assert.deepEqual(tabs, [['tab-merge', 'Unisci', 'true', 0, 'work'], ['tab-images', 'Da immagini', 'false', -1, 'work'],
    ['tab-extract', 'Estrai pagine', 'false', -1, 'work']]);
  assert.equal(await page.getAttribute('[role=tablist]', 'aria-label'), 'Cosa fare');
  assert.equal(await page.textContent('.drop-text'), 'Trascina qui i file, oppure');
  assert.equal(await page.textContent('.dropzone .btn'), 'Scegli file…');
  assert.equal(await page.isHidden('.file-list'), true);
  assert.equal(await page.isHidden('.messages'), true);
  assert.equal(await actionDisabled(page), true);
  assert.deepEqual(page.problems, []);
});

test('in English, and without the picker in a portable run', async (t) => {
  const page = await pdfPage(t, 'lang=en&scenario=portable');
  assert.equal(await page.title(), 'PDF tools – Norvik');
  await page.waitForFunction(() => document.querySelector('.drop-text').textContent === 'Drag the files here');
  assert.equal(await page.isHidden('.dropzone .btn'), true);
  assert.equal(await page.textContent('.foot'), 'The new PDF is created next to the first file, with a new name: '
    + 'the originals stay as they are. Password-protected PDFs are skipped.');
});

test('picked and dropped files are inspected in natural order and listed once', async (t) => {
  const page = await pdfPage(t);
  await page.click('.dropzone .btn');
  await page.waitForFunction(() => document.querySelectorAll('.file-list li').length === 3);
  assert.deepEqual(await callsOf(page, 'pdf_pick'), [{ what: 'merge' }]);
  assert.deepEqual((await rows(page)).map((r) => [r.name, r.status, r.unusable, r.error]), [
    ['Estratto conto protetto.pdf', 'È protetto da password.', true, true],
    ['Fattura luglio.pdf', '1 pagina', false, false],
    ['Ricevuta.png', 'Immagine', false, false],
  ]);
  await page.evaluate(() => window.__pageTest.emit('shell://drag-enter', { position: { x: 1, y: 1 } }));
  assert.equal(await page.$eval('.dropzone', (d) => d.classList.contains('dragging')), true);
  await dropAndWait(page, ['/d/b10.pdf', '/d/Ricevuta.png', '/d/b2.pdf', '/home/anna/Documenti/Ricevuta.png'], 6);
  assert.equal(await page.$eval('.dropzone', (d) => d.classList.contains('dragging')), false);
  assert.deepEqual((await callsOf(page, 'pdf_inspect')).at(-1).paths,
    ['/d/b2.pdf', '/d/b10.pdf', '/d/Ricevuta.png', '/home/anna/Documenti/Ricevuta.png']);
  assert.deepEqual((await rows(page)).slice(3).map((r) => r.name), ['b2.pdf', 'b10.pdf', 'Ricevuta.png']);
});

test('each tool enables its action by its own rule', async (t) => {
  const page = await pdfPage(t);
  await dropAndWait(page, ['/d/uno.pdf'], 1);
  assert.equal(await actionDisabled(page), true, 'one PDF cannot be merged');
  await page.click('.file-list [data-role=remove]');
  await dropAndWait(page, ['/d/foto.jpg'], 1);
  assert.equal(await actionDisabled(page), false, 'one picture can');
  await page.click('#tab-images');
  await dropAndWait(page, ['/d/uno.pdf', '/d/foto.jpg'], 2);
  assert.deepEqual((await rows(page)).map((r) => [r.status, r.unusable]),
    [['Immagine', false], ['Qui servono immagini.', true]]);
  await page.click('#tab-extract');
  await dropAndWait(page, ['/d/foto.jpg'], 1);
  assert.deepEqual((await rows(page)).map((r) => r.status), ['Qui serve un PDF.']);
  assert.equal(await page.isHidden('.actions .btn:not(.btn.primary)'), true, 'no Clear for extract');
});

test('extract keeps the last PDF, reads the pages as typed and answers Enter', async (t) => {
  const page = await pdfPage(t);
  await page.click('#tab-extract');
  await page.fill('#pt-pages', '3');
  await dropAndWait(page, ['/d/Zeta10.pdf', '/d/Zeta9.pdf', '/d/Zeta1.pdf'], 1);
  assert.equal((await rows(page))[0].name, 'Zeta10.pdf');
  assert.equal(await page.inputValue('#pt-pages'), '', 'a new PDF clears the list');
  assert.equal(await page.textContent('#pt-pages-d'), 'Il PDF ha 2 pagine. Scrivi per esempio 2-5 oppure 1,3,6.');
  assert.equal(await page.getAttribute('#pt-pages', 'aria-describedby'), 'pt-pages-d');
  assert.equal(await actionDisabled(page), true);
  await page.fill('#pt-pages', '   ');
  assert.equal(await actionDisabled(page), true, 'blanks are no list');
  await page.fill('#pt-pages', ' 1-2 ');
  assert.equal(await actionDisabled(page), false);
  await page.press('#pt-pages', 'Enter');
  await page.waitForSelector('.result');
  assert.deepEqual(await callsOf(page, 'pdf_extract'), [{ path: '/d/Zeta10.pdf', pages: ' 1-2 ' }]);
  assert.equal(await page.textContent('.result-name'), 'Zeta10 - pagine 1-2.pdf');
});

test('moving and removing entries keeps the focus where the hand is', async (t) => {
  const page = await pdfPage(t);
  await dropAndWait(page, ['/d/a1.pdf', '/d/a2.pdf', '/d/a3.pdf'], 3);
  const disabled = await page.$$eval('.file-list li', (lis) => lis.map((li) =>
    [...li.querySelectorAll('[data-role=up],[data-role=down]')].map((b) => b.disabled)));
  assert.deepEqual(disabled, [[true, false], [false, false], [false, true]]);
  assert.equal(await page.getAttribute('.file-list li [data-role=up] >> nth=1', 'aria-label'), 'Sposta su: a2.pdf');
  await page.click('.file-list li:nth-child(2) [data-role=down]');
  assert.deepEqual((await rows(page)).map((r) => r.name), ['a1.pdf', 'a3.pdf', 'a2.pdf']);
  // The moved entry is now last: its move-down is disabled, so its move-up takes the focus.
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Sposta su: a2.pdf');
  await page.click('.file-list li:nth-child(1) [data-role=remove]');
  assert.deepEqual((await rows(page)).map((r) => r.name), ['a3.pdf', 'a2.pdf']);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Unisci in un PDF');
  await page.click('.actions .btn:not(.btn.primary)');
  assert.equal(await page.isHidden('.file-list'), true);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Scegli file…');
});

test('a made PDF shows its card; open, show and undo act on it', async (t) => {
  const page = await pdfPage(t);
  await page.evaluate(() => {
    // The answer waits for the test, so the working state can be seen on any machine.
    const held = new Promise((r) => { window.__releaseCombine = r; });
    window.__pageTest.handlers.pdf_combine = async (args) => {
      await held;
      return { path: '/d/Uno e un altro.pdf', name: 'Uno e un altro.pdf', folder: 'd', pages: 1,
        skipped: [{ name: '<b>rotto</b>.png', reason: 'non è un PNG leggibile (x)' }], args };
    };
  });
  await dropAndWait(page, ['/d/Uno.pdf', '/d/Due.pdf', '/d/protetto.pdf'], 3);
  await page.click('.actions .btn.primary');
  assert.equal(await page.textContent('.actions .btn.primary'), 'Un attimo…');
  assert.equal(await page.textContent('.messages'), 'Creazione del PDF…');
  await page.evaluate(() => window.__releaseCombine());
  await page.waitForSelector('.result');
  assert.deepEqual(await callsOf(page, 'pdf_combine'), [{ paths: ['/d/Due.pdf', '/d/Uno.pdf'] }]);
  assert.equal(await page.textContent('.result .muted'), '1 pagina, nella cartella d.');
  assert.equal(await page.textContent('.left-out li'), '<b>rotto</b>.png: non è un PNG leggibile (x)', 'names stay text');
  assert.equal(await page.getAttribute('.left-out', 'aria-label'), 'Lasciati fuori');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Apri');
  await page.click('text=Apri');
  await page.waitForFunction(() => !document.querySelector('.messages .btn.primary').disabled);
  assert.equal(await page.textContent('.card-status'), '');
  await page.click('text=Mostra nella cartella');
  assert.deepEqual(await callsOf(page, 'pdf_show'), [{ path: '/d/Uno e un altro.pdf', reveal: false },
    { path: '/d/Uno e un altro.pdf', reveal: true }]);
  await page.click('.messages >> text=Annulla');
  await page.waitForFunction(() => document.querySelector('.card-status').textContent === 'PDF spostato nel Cestino.');
  assert.deepEqual(await page.$$eval('.messages .actions button', (bs) => bs.map((b) => b.disabled)), [true, true, true]);
  // The lists stay for another run; a new tool takes the card away.
  assert.equal((await rows(page)).length, 3);
  await page.focus('#tab-merge');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-extract');
  assert.equal(await page.isHidden('.messages'), true);
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-merge');
  assert.equal(await page.isHidden('.messages'), true, 'the card does not come back');
});

test('failures show the native text, or the page\'s own when there is none', async (t) => {
  const page = await pdfPage(t);
  await page.evaluate(() => {
    const h = window.__pageTest.handlers;
    h.pdf_pick = () => Promise.reject({ code: 1 });
    h.pdf_inspect = () => Promise.reject('Si usano solo i file trascinati in questa finestra o scelti da qui.');
  });
  await page.click('.dropzone .btn');
  await page.waitForSelector('.messages [role=alert]');
  assert.equal(await page.textContent('.messages [role=alert]'), 'Impossibile aprire la scelta dei file.');
  await page.evaluate(() => window.__pageTest.drop(['/x/a.pdf']));
  await page.waitForFunction(() => document.querySelector('.messages').textContent.startsWith('Si usano'));
  assert.equal(await page.isHidden('.file-list'), true, 'the lists stay as they were');
  await page.evaluate(() => {
    const h = window.__pageTest.handlers;
    delete h.pdf_inspect;
    h.pdf_combine = () => Promise.reject('Per unire servono almeno due PDF leggibili.');
    h.pdf_show = () => Promise.reject('Questo PDF non è stato creato in questa sessione.');
  });
  await dropAndWait(page, ['/d/foto.jpg'], 1);
  await page.click('.actions .btn.primary');
  await page.waitForFunction(() => document.querySelector('.messages').textContent.startsWith('Per unire'));
  assert.equal(await actionDisabled(page), false, 'the same action can run again');
  await page.evaluate(() => {
    window.__pageTest.handlers.pdf_combine = () => ({ path: '/d/f.pdf', name: 'f.pdf', folder: 'd', pages: 3, skipped: [] });
  });
  await page.click('.actions .btn.primary');
  await page.waitForSelector('.result');
  assert.equal(await page.isHidden('.left-out'), true);
  await page.click('text=Apri');
  await page.waitForFunction(() => document.querySelector('.card-status').textContent !== '');
  assert.equal(await page.textContent('.card-status'), 'Questo PDF non è stato creato in questa sessione.');
  assert.equal(await page.$eval('.messages .btn.primary', (b) => b.disabled), false);
});
