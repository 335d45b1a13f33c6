// The speech bubble page on a controlled clock: typing, moods, progress,
// repeats, the fade and a message that interrupts it, streamed answers, the
// hold on hover, and file names that break well without becoming markup.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';

const browser = await launchBrowser();

// A page with the bubble built on a clock the test moves; `window.b` is the
// view, `window.calls` what it asked of the native side.
async function bubblePage(t) {
  const page = await openPage(browser, t, '/blank.html');
  await page.clock.install({ time: 0 });
  // Time moves only when the test moves it; the pause lies far enough ahead
  // that a stalled machine cannot have passed it already.
  await page.clock.pauseAt(60_000);
  // The clock belongs to the shared browser context: let it flow again for later pages.
  const clock = page.context().clock;
  t.after(() => clock.resume());
  await page.addStyleTag({ url: '/common/theme.css' });
  await page.addStyleTag({ url: '/bubble/bubble.css' });
  await page.evaluate(async () => {
    const { startBubble } = await import('/bubble-view.js');
    document.getElementById('app').style.cssText = 'width:300px;height:150px';
    window.calls = [];
    window.b = startBubble(document.getElementById('app'), {
      hold: (h) => window.calls.push(['hold', h]),
      clickThrough: (ignore) => window.calls.push(['through', ignore]),
    });
  });
  return page;
}

const look = (page) => page.evaluate(() => ({
  visible: window.b.state.visible,
  shown: document.querySelector('.shown').textContent,
  rest: document.querySelector('.rest').textContent,
  spoken: document.querySelector('.sr-only').textContent,
  mood: window.b.box.dataset.mood,
  classes: [...window.b.box.classList].filter((c) => c !== 'bubble').sort().join(' '),
  percent: document.querySelector('.percent').textContent,
  indeterminate: document.querySelector('.progress').classList.contains('indeterminate'),
  calls: window.calls,
}));

test('a message is typed at its pace, then hides at its time to live and clears after the fade', async (t) => {
  const page = await bubblePage(t);
  await page.evaluate(() => window.b.say({ text: 'Ciao, sono la zirla!', mood: 'info', ttl_ms: 3000, progress: null }));
  await page.clock.runFor(50);
  let got = await look(page);
  assert.ok(got.shown.length > 0 && got.shown.length < 20, got.shown);
  assert.equal(got.shown + got.rest, 'Ciao, sono la zirla!');
  assert.equal(got.spoken, 'Ciao, sono la zirla!');
  await page.clock.runFor(1000);
  got = await look(page);
  assert.equal(got.shown, 'Ciao, sono la zirla!');
  assert.equal(got.classes, 'show');
  await page.clock.runFor(2000);
  got = await look(page);
  assert.equal(got.visible, false);
  assert.equal(got.classes, 'leaving');
  await page.clock.runFor(250);
  got = await look(page);
  assert.deepEqual([got.shown, got.spoken, got.classes], ['', '', '']);
});

test('a message that comes during the fade shows and stays', async (t) => {
  const page = await bubblePage(t);
  await page.evaluate(() => window.b.say({ text: 'uno', mood: 'info', ttl_ms: 100, progress: null }));
  await page.clock.runFor(200);
  await page.evaluate(() => window.b.say({ text: 'due', mood: 'success', ttl_ms: null, progress: null }));
  await page.clock.runFor(2000);
  const got = await look(page);
  assert.deepEqual([got.visible, got.shown, got.mood, got.classes], [true, 'due', 'success', 'show']);
});

test('repeats are not retyped; progress updates replace the text at once; the bar reads the fraction', async (t) => {
  const page = await bubblePage(t);
  await page.evaluate(() => window.b.say({ text: 'Leggo 1 di 3', mood: 'progress', ttl_ms: null, progress: 0.42 }));
  await page.clock.runFor(1500);
  let got = await look(page);
  assert.deepEqual([got.percent, got.indeterminate], ['42%', false]);
  await page.evaluate(() => window.b.say({ text: 'Leggo 2 di 3', mood: 'progress', ttl_ms: null, progress: 1.5 }));
  got = await look(page);
  assert.deepEqual([got.shown, got.rest, got.percent], ['Leggo 2 di 3', '', '100%']);
  await page.evaluate(() => window.b.say({ text: 'Leggo 2 di 3', mood: 'progress', ttl_ms: null, progress: null }));
  got = await look(page);
  assert.deepEqual([got.shown, got.percent, got.indeterminate], ['Leggo 2 di 3', '', true]);
  await page.evaluate(() => window.b.say({ text: 'Fatto', mood: 'error', ttl_ms: null, progress: 0.5 }));
  got = await look(page);
  assert.equal(got.indeterminate, false);
});

// The demo's greeting names the folder of its sample documents: it must be
// read whole, in both languages, inside the bubble's 300 × 150 window; so
// must four lines above a progress bar.
test('long messages are shown whole inside the window, with or without a progress bar', async (t) => {
  const cases = [
    { text: 'Modalità demo: qui è tutto finto, nessun tuo documento. Trascinami quelli nella cartella «Da riordinare».',
      mood: 'info' },
    { text: 'Demo mode: everything here is made up, none of your documents. Drag me the ones in the "To tidy up" folder.',
      mood: 'info' },
    { text: 'Il mio config.json è rovinato: uso le impostazioni di base. L\'originale lo tengo da parte in config.json.bak.',
      mood: 'error' },
    { text: 'Leggo fattura_acme_2026-01-15_seconda_copia.pdf (1/3)… e poi gli altri due documenti', mood: 'progress',
      progress: 0.4 },
  ];
  for (const c of cases) {
    const page = await bubblePage(t);
    await page.evaluate((m) => window.b.say({ ttl_ms: null, progress: null, ...m }), c);
    await page.clock.runFor(10_000);
    const got = await page.evaluate(() => {
      const text = document.querySelector('.text');
      const box = window.b.box.getBoundingClientRect();
      const app = document.getElementById('app').getBoundingClientRect();
      return { cut: text.scrollHeight - text.clientHeight, top: box.top - app.top, shown: document.querySelector('.shown').textContent };
    });
    assert.ok(got.cut <= 1, `${c.text}: ${got.cut} px cut`);
    assert.ok(got.top >= 0, `${c.text}: the box starts ${-got.top} px above the window`);
    assert.ok(got.shown.endsWith(c.text.slice(-12).replace(/_/g, '_\u200b').slice(-8)), got.shown);
  }
});

test('a message longer than the bubble\'s lines is paged to its end, not cut after the fifth line', async (t) => {
  // The chat's help and other fixed answers come whole in one message, not streamed.
  const cases = [
    { text: 'Qualche esempio di cosa puoi chiedermi qui. Ritrovare documenti e file: «dove ho messo la fattura di '
      + 'gennaio?», «trova il contratto nel computer». Promemoria e note: «ricordami domani alle 9 di chiamare Brenzi», '
      + '«nota: codice cancello 7093». Spese: «quanto ho speso di luce nel 2026?». Concentrazione: «concentrazione 25 '
      + 'minuti».', mood: 'info', ttl_ms: 20000 },
    { text: Array.from({ length: 12 }, (_, i) => `Non riesco a leggere il file numero ${i}.`).join(' '), mood: 'error',
      ttl_ms: 6000 },
  ];
  for (const c of cases) {
    const page = await bubblePage(t);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.evaluate((m) => window.b.say({ progress: null, ...m }), c);
    await page.clock.runFor(100);
    let got = await look(page);
    assert.ok(got.classes.includes('scrollable'), `${c.mood}: ${got.classes}`);
    assert.equal(got.spoken, c.text);
    assert.equal(got.mood, c.mood);
    await page.clock.runFor(c.ttl_ms - 200);
    const end = await page.evaluate(() => {
      const text = document.querySelector('.text');
      return { left: text.scrollHeight - text.clientHeight - text.scrollTop, cut: getComputedStyle(text).webkitLineClamp };
    });
    assert.ok(end.left <= 1, `${c.mood}: ${end.left} px never shown`);
    assert.equal(end.cut, 'none');
    await page.clock.runFor(1000);
    got = await look(page);
    assert.equal(got.visible, false);
  }
  // A short message after a long one is a plain bubble again.
  const page = await bubblePage(t);
  await page.evaluate((m) => window.b.say({ progress: null, ...m }), cases[0]);
  await page.clock.runFor(100);
  await page.evaluate(() => window.b.say({ text: 'Fatto!', mood: 'success', ttl_ms: 4000 }));
  await page.clock.runFor(100);
  const got = await look(page);
  assert.ok(!got.classes.includes('chat') && !got.classes.includes('scrollable'), got.classes);
  assert.deepEqual(got.calls, [['through', false], ['through', true]]);
});

test('markup in a message shows literally and file names break after underscores, never inside dates', async (t) => {
  const page = await bubblePage(t);
  await page.evaluate(() => window.b.say({
    text: '<b>ok</b> in C:/Docs/2026-01-15_fattura_luce.pdf del 2026-01-15', mood: 'info', ttl_ms: null,
  }));
  await page.clock.runFor(2000);
  const got = await page.evaluate(() => ({ html: document.querySelector('.shown').innerHTML,
    bold: document.querySelectorAll('.text b').length }));
  assert.equal(got.bold, 0);
  assert.ok(got.html.includes('&lt;b&gt;ok&lt;/b&gt;'));
  assert.ok(got.html.includes('2026\u201101\u201115_\u200bfattura_\u200bluce.pdf'), got.html);
  assert.ok(got.html.endsWith('del 2026-01-15'));
});

// A folder named by its whole path ("…/Desktop/Do" then "cumenti" on the
// next line sent the eye looking for two folders) breaks after a slash.
test('a path breaks after its slashes, never inside a folder\'s name', async (t) => {
  const texts = [
    'Non riesco a mostrarlo nella cartella: è in /home/utente-di-prova/Desktop/Documenti/Riordinati/Bollette.',
    "I can't show it in its folder: it's in /run/user/1000/norvik-1000/Norvik-demo/data/Documents/Tidied up.",
    'Ho trovato «bolletta.pdf», nella cartella «/home/utente/Scrivania/Documenti/Riordinati/Fatture/2026».',
  ];
  for (const text of texts) {
    const page = await bubblePage(t);
    await page.evaluate((m) => window.b.say({ text: m, mood: 'error', ttl_ms: null, progress: null }), text);
    await page.clock.runFor(2000);
    // The character before each line's start, and how many lines there are.
    const got = await page.evaluate(() => {
      const node = document.querySelector('.shown').firstChild;
      const chars = Array.from(node.data);
      const range = document.createRange();
      const ends = [];
      let offset = 0;
      let top = null;
      for (let i = 0; i < chars.length; i += 1) {
        range.setStart(node, offset);
        range.setEnd(node, offset + chars[i].length);
        const rect = [...range.getClientRects()].find((r) => r.width > 0);
        if (rect) {
          if (top !== null && Math.abs(rect.top - top) > 2) ends.push(chars.slice(0, i).join('').replace(/[\u200b\u2060]$/, '').slice(-1));
          top = rect.top;
        }
        offset += chars[i].length;
      }
      return { ends, shown: node.data.replace(/[\u200b\u2060]/g, '') };
    });
    assert.equal(got.shown, text);
    assert.ok(got.ends.length >= 2, `${text}: ${got.ends.length + 1} lines`);
    for (const end of got.ends) assert.ok(end === '/' || end === ' ', `${text}: a line ends with "${end}"`);
  }
});

test('a streamed answer: deltas in the chat look, settled by its final message, paged when long, held on hover',
  async (t) => {
    const page = await bubblePage(t);
    // Scrolls jump instead of gliding, so the controlled clock alone moves them.
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.evaluate(() => window.b.say({ text: '…', mood: 'info', ttl_ms: null }));
    const long = Array.from({ length: 30 }, (_, i) => `riga ${i} della risposta`).join(' ');
    await page.evaluate((text) => {
      window.b.delta({ id: 7, delta: text.slice(0, 40) });
      window.b.delta({ id: 7, delta: text.slice(40) });
    }, long);
    await page.clock.runFor(100);
    let got = await look(page);
    assert.ok(got.classes.includes('chat'));
    assert.equal(got.shown, long);
    await page.evaluate((text) => window.b.done({ id: 7, text, error: null }), long);
    await page.evaluate((text) => window.b.say({ text: ` ${text} `, mood: 'info', ttl_ms: 12000 }), long);
    await page.clock.runFor(100);
    got = await look(page);
    assert.ok(got.classes.includes('chat') && got.classes.includes('scrollable'), got.classes);
    assert.deepEqual(got.calls, [['through', false]]);
    const top0 = await page.evaluate(() => document.querySelector('.text').scrollTop);
    assert.equal(top0, 0);
    await page.clock.runFor(6000);
    const top1 = await page.evaluate(() => document.querySelector('.text').scrollTop);
    assert.ok(top1 > 0, 'the reading scroll pages down');
    // Hovering holds the bubble past its time to live; leaving hides it 2.5 s later.
    await page.evaluate(() => window.b.box.dispatchEvent(new PointerEvent('pointerenter')));
    await page.clock.runFor(20000);
    got = await look(page);
    assert.equal(got.visible, true);
    await page.evaluate(() => window.b.box.dispatchEvent(new PointerEvent('pointerleave')));
    await page.clock.runFor(2400);
    assert.equal((await look(page)).visible, true);
    await page.clock.runFor(200);
    got = await look(page);
    assert.equal(got.visible, false);
    assert.deepEqual(got.calls.filter((c) => c[0] === 'hold'), [['hold', true], ['hold', false]]);
    await page.clock.runFor(300);
    assert.deepEqual((await look(page)).calls.at(-1), ['through', true]);
  });

test('a short streamed answer never takes the pointer; an error ends chat mode', async (t) => {
  const page = await bubblePage(t);
  await page.evaluate(() => {
    window.b.delta({ id: 1, delta: 'Breve.' });
  });
  await page.clock.runFor(50);
  await page.evaluate(() => window.b.done({ id: 1, text: 'Breve.', error: 'rotto' }));
  await page.evaluate(() => window.b.say({ text: 'Breve.', mood: 'info', ttl_ms: 4000 }));
  await page.clock.runFor(50);
  let got = await look(page);
  assert.ok(!got.classes.includes('scrollable'));
  assert.deepEqual(got.calls, []);
  await page.evaluate(() => window.b.delta({ id: 2, delta: 'Altro' }));
  await page.evaluate(() => window.b.say({ text: 'Non riesco.', mood: 'error', ttl_ms: 6000 }));
  got = await look(page);
  assert.ok(!got.classes.includes('chat'));
  assert.equal(got.mood, 'error');
  // A hide while nothing is shown does nothing.
  await page.clock.runFor(7000);
  await page.evaluate(() => window.b.hide());
  assert.equal((await look(page)).visible, false);
});

test('the bubble page follows its events through the bridge', async (t) => {
  const page = await openPage(browser, t, '/bubble.html?lang=en');
  await page.waitForFunction(() => document.querySelector('.bubble'));
  assert.equal(await page.title(), 'Norvik – bubble');
  await page.evaluate(() => window.norvikDebug.emit('wisp://say', { text: 'Hello', mood: 'success', ttl_ms: null }));
  await page.waitForFunction(() => document.querySelector('.shown').textContent === 'Hello');
  await page.evaluate(() => window.norvikDebug.emit('wisp://bubble-hide', {}));
  await page.waitForFunction(() => document.querySelector('.shown').textContent === '');
});

// The engine kept what every animation it started and every style value it
// was given had taken: the bar's steps go through two animations made once,
// set no style of their own, and nothing slides once the bar is gone.
test('a day of progress steps moves the bar with the same two animations, to the step it reads', async (t) => {
  const page = await bubblePage(t);
  const got = await page.evaluate(() => {
    const fill = document.querySelector('.fill');
    const seen = new Set();
    for (let i = 1; i <= 40; i++) {
      const progress = i % 5 === 0 ? null : (i % 10) / 10;
      window.b.say({ text: `Leggo ${i} di 40`, mood: 'progress', ttl_ms: null, progress });
      fill.getAnimations().forEach((a) => seen.add(a));
    }
    window.b.say({ text: 'Leggo 40 di 40', mood: 'progress', ttl_ms: null, progress: 0.7 });
    fill.getAnimations().forEach((a) => a.finish());
    const at = getComputedStyle(fill).transform;
    window.b.say({ text: 'Fatto', mood: 'success', ttl_ms: null, progress: null });
    const running = fill.getAnimations().filter((a) => a.playState === 'running').length;
    return { distinct: seen.size, at, running, inline: window.b.box.style.cssText };
  });
  assert.ok(got.distinct <= 2, `${got.distinct} animations`);
  assert.equal(got.at, 'matrix(0.7, 0, 0, 1, 0, 0)');
  assert.equal(got.running, 0);
  // Nor is a value kept per step in the page's own style.
  assert.equal(got.inline, '');
});
