// The chat bar page against a scripted shell: the turn filter, cards with
// hostile strings, undo, the ready text, the height it asks for, sending and
// recall, drops, Escape and the close timer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, newTestPage, openPage } from './harness.mjs';

const browser = await launchBrowser();

// A shell that records every command, answers from `window.__replies` and
// lets the test emit events.
function fakeShell() {
  const listeners = new Map();
  window.__calls = [];
  window.__replies = {};
  window.__emit = (name, payload) => (listeners.get(name) ?? []).forEach((fn) => fn(payload));
  window.__NORVIK_SHELL__ = {
    invoke: async (name, args) => {
      window.__calls.push([name, args]);
      if (name === 'get_ui_language') return 'it';
      const reply = window.__replies[name];
      if (typeof reply === 'function') return reply(args);
      if (reply instanceof Error) throw reply.message;
      return reply ?? null;
    },
    listen: async (name, fn) => {
      if (!listeners.has(name)) listeners.set(name, []);
      listeners.get(name).push(fn);
      return () => {};
    },
  };
}

// A page loaded in a window not shown (and so without the focus) until
// `window.__shown` is set.
function loadedHidden() {
  Object.defineProperty(document, 'visibilityState', {
    configurable: true,
    get: () => (window.__shown ? 'visible' : 'hidden'),
  });
  document.hasFocus = () => Boolean(window.__shown);
}

async function chatPage(t, { hidden = false } = {}) {
  const page = await newTestPage(browser, t);
  await page.clock.install();
  await page.addInitScript(fakeShell);
  if (hidden) await page.addInitScript(loadedHidden);
  await page.goto('http://norvik.test/chat.html');
  await page.waitForSelector('.bar input');
  return page;
}

// Stops the page's clock where it stands, a second ahead. pauseAt only goes
// forward, and while the call travels a busy machine's real time can carry the
// running clock past the moment aimed at: then aim again from the page's time.
// No close timer runs before the blur, so the extra time changes nothing.
async function pauseClock(page) {
  for (;;) {
    const aim = await page.evaluate(() => Date.now() + 1000);
    try {
      await page.clock.pauseAt(aim);
      return;
    } catch (e) {
      if (!/fast-forward to the past/.test(e.message)) throw e;
    }
  }
}

const calls = (page, name) => page.evaluate((n) => window.__calls.filter(([c]) => c === n).map(([, a]) => a), name);

async function sendText(page, text, turn) {
  await page.evaluate((id) => { window.__replies.chat_send = () => id; }, turn);
  await page.fill('.bar input', text);
  await page.press('.bar input', 'Enter');
  await page.waitForFunction((id) => window.__calls.some(([c]) => c === 'chat_send') && id > 0, turn);
}

test('cards of older turns are ignored; hostile strings stay text', async (t) => {
  const page = await chatPage(t);
  await sendText(page, 'cerca la fattura', 5);
  await page.waitForFunction(() => document.querySelector('.bar').classList.contains('writing'));
  const evil = '<img src=x onerror="window.__owned=1">';
  await page.evaluate((title) => {
    window.__emit('wisp://chat-results', { id: 4, hits: [{ kind: 'file', id: 1, title: 'vecchio', detail: '', date: null }], searching: false, note: null });
    window.__emit('wisp://chat-results', {
      id: 5, hits: [{ kind: 'document', id: 9, title, detail: '<b>Fatture</b>', date: '2026-03-01' }],
      searching: true, note: '<i>nota</i>',
    });
  }, evil);
  const shown = await page.evaluate(() => ({
    titles: [...document.querySelectorAll('.card-title')].map((e) => e.textContent),
    images: document.querySelectorAll('img, b, i').length,
    searching: !document.querySelector('.searching').hidden,
    note: document.querySelector('.note-line').textContent,
    owned: window.__owned ?? 0,
  }));
  assert.deepEqual(shown, { titles: [evil], images: 0, searching: true, note: '<i>nota</i>', owned: 0 });

  await page.evaluate(() => window.__emit('wisp://chat-done', { id: 5, text: 'Fatto', error: null, copy: 'Gentile <Ferlini>' }));
  const after = await page.evaluate(() => ({
    writing: document.querySelector('.bar').classList.contains('writing'),
    searching: !document.querySelector('.searching').hidden,
    ready: document.querySelectorAll('.copy-box')[1].hidden ? null : document.querySelectorAll('.copy-text')[1].textContent,
    status: document.querySelector('[role=status]').textContent,
  }));
  assert.deepEqual(after, { writing: false, searching: false, ready: 'Gentile <Ferlini>', status: 'Fatto' });
  const heights = await calls(page, 'chat_resize');
  assert.ok(heights.length >= 1 && heights.at(-1).height > 56, JSON.stringify(heights));
});

// The page lives in a window as tall as the bar alone until it asks for
// more: what it asks for must hold the whole panel, not the strip the

// An address, a path or an IBAN has no place to break: both text boxes wrap
// it inside the panel instead of cutting it at the edge and scrolling sideways.
test('a long word in the ready text and in a picture\'s text wraps inside its box', async (t) => {
  const page = await chatPage(t);
  await page.setViewportSize({ width: 360, height: 376 });
  const long = 'IT60X0542811101000000123456/home/mario/Documenti/Fatture/2026/fornitore-energia-elettrica-marzo.pdf';
  const fills = [
    ['ready text', async () => {
      await sendText(page, 'scrivi il mio iban', 3);
      await page.evaluate((copy) => window.__emit('wisp://chat-done', { id: 3, text: 'Ecco', error: null, copy }), long);
    }],
    ["picture's text", async () => {
      await page.evaluate((text) => {
        window.__replies.chat_attach = () => ({ name: 'foto.png', pages: 1, chars: text.length, truncated: false, image_text: text });
        window.__emit('shell://drag-drop', { paths: ['/home/u/foto.png'] });
      }, long);
    }],
  ];
  for (const [name, fill] of fills) {
    await fill();
    const box = await page.waitForFunction((text) => [...document.querySelectorAll('.copy-text')]
      .find((b) => b.textContent === text && !b.closest('.copy-box').hidden), long);
    const fit = await box.evaluate((b) => ({ scroll: b.scrollWidth, client: b.clientWidth, tall: b.clientHeight > 40 }));
    assert.ok(fit.scroll <= fit.client, `${name}: ${fit.scroll} px of text in a box ${fit.client} px wide`);
    assert.ok(fit.tall, `${name}: the word runs on over more lines`);
  }
});
// small window left it.
test('in a window as small as the bar, a card asks for the height that shows it whole', async (t) => {
  const page = await chatPage(t);
  await page.setViewportSize({ width: 360, height: 56 });
  await sendText(page, 'nota: codice del cancello 7093', 2);
  await page.evaluate(() => window.__emit('wisp://chat-results', {
    id: 2, hits: [{ kind: 'note', id: 7, title: 'codice del cancello 7093', detail: 'Nota', date: '2026-03-01' }],
    searching: false, note: null,
  }));
  await page.waitForFunction(() => window.__calls.some(([c, a]) => c === 'chat_resize' && a.height > 56));
  const height = (await calls(page, 'chat_resize')).at(-1).height;
  await page.setViewportSize({ width: 360, height });
  const fit = await page.evaluate(() => {
    const panel = document.querySelector('.panel').getBoundingClientRect();
    const card = document.querySelector('.card').getBoundingClientRect();
    const cards = document.querySelector('.cards');
    return { top: panel.top, cardInside: card.top >= panel.top && card.bottom <= panel.bottom,
      clipped: cards.scrollHeight - cards.clientHeight };
  });
  assert.ok(fit.top >= 0, `the panel starts ${-fit.top} px above the window of ${height} px`);
  assert.ok(fit.cardInside, JSON.stringify(fit));
  assert.ok(fit.clipped <= 1, JSON.stringify(fit));
});

test('undo marks the card and keeps the mark through a later update', async (t) => {
  const page = await chatPage(t);
  await sendText(page, 'nota: pane', 2);
  const payload = { id: 2, hits: [{ kind: 'note', id: 7, title: 'pane', detail: 'Nota', date: '2026-03-01' }], searching: false, note: null };
  await page.evaluate((p) => window.__emit('wisp://chat-results', p), payload);
  await page.click('.card .card-actions button');
  await page.waitForSelector('.card.undone');
  await page.evaluate((p) => window.__emit('wisp://chat-results', p), payload);
  const card = await page.evaluate(() => ({
    undone: document.querySelector('.card').classList.contains('undone'),
    meta: document.querySelector('.card-meta').textContent,
    buttons: document.querySelectorAll('.card button').length,
  }));
  assert.deepEqual(card, { undone: true, meta: 'Nota eliminata.', buttons: 0 });
  assert.deepEqual(await calls(page, 'chat_undo_hit'), [{ kind: 'note', id: 7 }]);
});

test('a failed undo shows the alert for six seconds and keeps the button', async (t) => {
  const page = await chatPage(t);
  await sendText(page, 'nota: pane', 1);
  await page.evaluate(() => {
    window.__replies.chat_undo_hit = new Error('Questa scheda non si può più annullare.');
    window.__emit('wisp://chat-results', { id: 1, hits: [{ kind: 'reminder', id: 3, title: 't', detail: 'd', date: null }], searching: false, note: null });
  });
  await page.click('.card .card-actions button');
  await page.waitForFunction(() => !document.querySelector('[role=alert]').hidden);
  assert.equal(await page.textContent('[role=alert]'), 'Questa scheda non si può più annullare.');
  assert.equal(await page.locator('.card button').count(), 1);
  await page.clock.runFor(6100);
  assert.equal(await page.evaluate(() => document.querySelector('[role=alert]').hidden), true);
});

test('Enter on spaces sends nothing; the up arrow brings the last message back once', async (t) => {
  const page = await chatPage(t);
  await page.fill('.bar input', '    ');
  await page.press('.bar input', 'Enter');
  assert.equal((await calls(page, 'chat_send')).length, 0);
  assert.equal(await page.inputValue('.bar input'), '');
  await sendText(page, 'ciao', 1);
  await page.press('.bar input', 'ArrowUp');
  assert.equal(await page.inputValue('.bar input'), 'ciao');
  assert.equal((await calls(page, 'chat_send'))[0].text, 'ciao');
});

test('a drop reads the first file only, and a second drop waits for the first', async (t) => {
  const page = await chatPage(t);
  await page.evaluate(() => {
    window.__replies.chat_attach = () => new Promise((resolve) => {
      window.__finishRead = () => resolve({ name: 'foto.png', pages: 1, chars: 5, truncated: true, image_text: 'Testo <letto>' });
    });
    window.__emit('shell://drag-drop', { paths: ['/home/u/foto.png', '/home/u/b.pdf', '/home/u/c.pdf'] });
  });
  await page.waitForFunction(() => window.__finishRead);
  assert.equal(await page.getAttribute('.bar input', 'placeholder'), "Leggo il testo dell'immagine…");
  await page.evaluate(() => window.__emit('shell://drag-drop', { paths: ['/home/u/d.pdf'] }));
  assert.equal(await page.textContent('[role=alert]'), 'Sto ancora leggendo il documento di prima.');
  await page.evaluate(() => window.__finishRead());
  await page.waitForFunction(() => !document.querySelector('.attach').hidden);
  const shown = await page.evaluate(() => ({
    meta: document.querySelector('.attach-meta').textContent,
    image: document.querySelectorAll('.copy-text')[0].textContent,
    alert: document.querySelector('[role=alert]').textContent,
    placeholder: document.querySelector('.bar input').placeholder,
  }));
  assert.deepEqual(shown, {
    meta: "testo dall'immagine · lungo, leggo l'inizio",
    image: 'Testo <letto>',
    alert: 'Ne leggo uno alla volta: ho preso il primo.',
    placeholder: 'Fai una domanda sul documento…',
  });
  assert.deepEqual(await calls(page, 'chat_attach'), [{ path: '/home/u/foto.png' }]);
});

test('Escape closes; leaving the window closes after 60 s before anything was sent', async (t) => {
  const page = await chatPage(t);
  // Only the test moves the clock from here: a busy machine's real second
  // between the blur and the first look would otherwise pass the 60 s.
  await pauseClock(page);
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  await page.clock.runFor(59000);
  assert.equal((await calls(page, 'chat_close')).length, 0);
  await page.clock.runFor(2000);
  assert.equal((await calls(page, 'chat_close')).length, 1);
  await page.press('.bar input', 'Escape');
  assert.equal((await calls(page, 'chat_close')).length, 2);
});

test('a page loaded hidden, kept for the bar\'s first opening, waits for it; left once shown, it closes', async (t) => {
  const page = await chatPage(t, { hidden: true });
  await pauseClock(page);
  await page.clock.runFor(5 * 61000);
  assert.equal((await calls(page, 'chat_close')).length, 0);
  await page.evaluate(() => {
    window.__shown = true;
    window.dispatchEvent(new Event('focus'));
    window.dispatchEvent(new Event('blur'));
  });
  await page.clock.runFor(59000);
  assert.equal((await calls(page, 'chat_close')).length, 0);
  await page.clock.runFor(2000);
  assert.equal((await calls(page, 'chat_close')).length, 1);
});

test('leaving the window while an answer is awaited keeps the bar until the answer came', async (t) => {
  const page = await chatPage(t);
  await sendText(page, 'ciao', 3);
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  await page.clock.runFor(41000);
  assert.equal((await calls(page, 'chat_close')).length, 0);
  await page.evaluate(() => window.__emit('wisp://chat-done', { id: 3, text: 'ciao!', error: null, copy: null }));
  await page.clock.runFor(21000);
  assert.equal((await calls(page, 'chat_close')).length, 1);
});

test('many cards grow the window to 376 and no further; a new message clears the turn', async (t) => {
  const page = await chatPage(t);
  await sendText(page, 'trova fattura', 1);
  await page.evaluate(() => {
    const hits = Array.from({ length: 30 }, (_, i) => ({ kind: 'file', id: i + 1, title: `f${i}.pdf`, detail: 'Documenti', date: '2026-01-02' }));
    window.__emit('wisp://chat-results', { id: 1, hits, searching: false, note: null });
  });
  await page.waitForFunction(() => window.__calls.filter(([c]) => c === 'chat_resize').at(-1)?.[1].height === 376);
  assert.equal(await page.locator('.card').count(), 30);
  await sendText(page, 'ciao', 2);
  await page.waitForFunction(() => window.__calls.filter(([c]) => c === 'chat_resize').at(-1)?.[1].height === 56);
  assert.equal(await page.locator('.card').count(), 0);
});
