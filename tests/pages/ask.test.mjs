// The question page with the stand-in bridge: the card, the default focus,
// Escape, answering once, replacement by a newer question and the close.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';

const browser = await launchBrowser();

async function askPage(t, { answer = 'ok', pending = null } = {}) {
  const page = await openPage(browser, t, '/ask.html?lang=en', { before: { fn: ({ answer, pending }) => {
    window.__devBridgeOverrides = {
      get_pending_ask: () => pending,
      answer_ask: answer === 'ok' ? () => null : () => { throw 'Questa domanda non è più aperta.'; },
    };
  }, arg: { answer, pending } } });
  await page.waitForFunction(() => window.norvikDebug !== undefined);
  await page.evaluate(async () => { window.bridge = await import('/common/dev-bridge.js'); });
  return page;
}

const ask = (page, q) => page.evaluate((q) => window.norvikDebug.emit('wisp://ask', q), q);
const answers = (page) => page.evaluate(() => window.bridge.calls.filter(([n]) => n === 'answer_ask').map(([, a]) => a));
const buttons = (page) => page.$$eval('#app .card button', (bs) => bs.map((b) => ({
  label: b.textContent, primary: b.classList.contains('primary'), disabled: b.disabled,
  focused: document.activeElement === b })));

test('the focus and Escape go to the way of saying no', async (t) => {
  const cases = [
    { actions: ['yes', 'no', 'never'], focus: 'no', escape: 'no' },
    { actions: ['again', 'resume', 'stop'], focus: 'stop', escape: 'stop' },
    { actions: ['stop', 'later', 'no'], focus: 'no', escape: 'no' },
    { actions: ['yes', 'later'], focus: 'later', escape: null },
  ];
  for (const [i, c] of cases.entries()) {
    const page = await askPage(t);
    await page.bringToFront();
    await ask(page, { id: i + 1, text: 'Riordino?', actions: c.actions.map((id) => ({ id, label: id.toUpperCase() })) });
    await page.waitForSelector('#app .card');
    const shown = await buttons(page);
    assert.deepEqual(shown.map((b) => b.label), c.actions.map((a) => a.toUpperCase()), c.actions.join());
    assert.deepEqual(shown.map((b) => b.primary), c.actions.map((_, k) => k === 0));
    assert.equal(shown.find((b) => b.focused)?.label, c.focus.toUpperCase(), `focus ${c.actions}`);
    await page.keyboard.press('Escape');
    if (c.escape) {
      await page.waitForFunction(() => window.bridge.calls.some(([n]) => n === 'answer_ask'));
      assert.deepEqual(await answers(page), [{ id: i + 1, action: c.escape }]);
    } else {
      await page.keyboard.press('Tab');
      assert.deepEqual(await answers(page), []);
    }
  }
});

test('one answer at a time; a refused one enables the buttons again', async (t) => {
  const page = await askPage(t, { answer: 'refused' });
  await ask(page, { id: 4, text: 'Apro?', actions: [{ id: 'open', label: 'Apri' }, { id: 'no', label: 'Ok' }] });
  await page.waitForSelector('#app .card');
  const disabledWhileRunning = await page.evaluate(() => {
    const b = document.querySelector('#app .card button');
    b.click();
    b.click();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    return [...document.querySelectorAll('#app button')].every((x) => x.disabled);
  });
  assert.ok(disabledWhileRunning);
  assert.deepEqual(await answers(page), [{ id: 4, action: 'open' }]);
  await page.waitForFunction(() => [...document.querySelectorAll('#app button')].every((b) => !b.disabled));
});

test('the same question twice shows one card; a newer one replaces it; close empties the page', async (t) => {
  const q = { id: 7, text: 'Una riga\ne un\'altra <b>non markup</b>', actions: [{ id: 'yes', label: 'Sì' }] };
  const page = await askPage(t, { pending: q });
  await page.waitForSelector('#app .card');
  const timer = await page.$('#app .timer');
  await ask(page, q);
  assert.equal(await page.$$eval('#app .card', (c) => c.length), 1);
  assert.ok(await timer.evaluate((n) => n.isConnected), 'the bar is not restarted');
  const text = await page.$eval('#ask-text', (p) => ({ text: p.textContent, bold: p.querySelector('b') !== null,
    lines: p.getClientRects().length, role: p.closest('.card').getAttribute('role') }));
  assert.equal(text.text, q.text);
  assert.equal(text.bold, false);
  assert.equal(text.role, 'alertdialog');

  await ask(page, { id: 8, text: 'Nuova', actions: [{ id: 'no', label: 'No' }] });
  await page.waitForFunction(() => document.getElementById('ask-text')?.textContent === 'Nuova');
  await page.evaluate(() => window.norvikDebug.emit('wisp://ask-close', { id: 7 }));
  assert.equal(await page.$eval('#ask-text', (p) => p.textContent), 'Nuova');
  await page.evaluate(() => window.norvikDebug.emit('wisp://ask-close', { id: 8 }));
  await page.waitForFunction(() => document.getElementById('app').childElementCount === 0);
});

test('the title follows the language and reduced motion hides the bar', async (t) => {
  const page = await askPage(t);
  assert.equal(await page.title(), 'Norvik – question');
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await ask(page, { id: 1, text: 'x', actions: [{ id: 'no', label: 'No' }] });
  await page.waitForSelector('#app .card');
  const got = await page.$eval('#app .card', (c) => ({
    animation: getComputedStyle(c).animationName,
    timer: getComputedStyle(c.querySelector('.timer')).display,
  }));
  assert.deepEqual(got, { animation: 'none', timer: 'none' });
});
