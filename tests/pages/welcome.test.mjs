// The welcome page with the stand-in bridge: the three steps and their keys,
// the pet's picture, the model choice that saves and keeps the page open, the
// download's progress and times in words, the requirements, blocked models,
// finished and failed downloads, the low-memory note, failures shown as text,
// and a language change.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, newTestPage, origin } from './harness.mjs';

const browser = await launchBrowser();

// `script` runs before the page's own scripts; every call is recorded in
// window.__calls as [name, args]. With `shell` the page runs as in the
// program's window: its language comes from get_ui_language (sessionStorage
// `lang`, else Italian) and window.__emit sends native events.
async function openWelcome(t, { lang = 'it', script = '', shell = false } = {}) {
  const page = await newTestPage(browser, t);
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(e.message));
  await page.addInitScript(`
    window.__calls = [];
    const model = (over) => Object.assign({ id: 'ministral-3b', label: 'Ministral 3 3B', size: 2147023008, license: 'Apache-2.0',
      present: false, active: true, recommended: true, blocked: null, partial: 0, needed_space: 2147023008, last_error: null }, over);
    window.__report = {
      mem: { total_ram: 16 * 1024 ** 3, available_ram: 8 * 1024 ** 3, gpu: null }, gpu_off: false, portable: false,
      file_system: 'ext4', free_space: 100 * 1024 ** 3,
      models: [model({}), model({ id: 'ministral-8b', label: 'Ministral 3 8B', size: 5198911904, needed_space: 5198911904,
        active: false, recommended: false })],
      recommended: 'ministral-3b', reason: null, low_ram: false, allow_low_ram: false, custom_model: false, download: null,
    };
    const record = (name, fn) => (args) => { window.__calls.push([name, args]); return fn(args); };
    window.__standIn = {
      get_hardware: record('get_hardware', () => JSON.parse(JSON.stringify(window.__report))),
      set_model: record('set_model', ({ id }) => {
        window.__report.download = { id, done: 0, total: 2147023008, speed_bps: null, eta_secs: null, retrying: false };
        return JSON.parse(JSON.stringify(window.__report));
      }),
      finish_welcome: record('finish_welcome', () => null),
    };
    if (${shell}) {
      const listeners = new Map();
      window.__emit = (name, payload) => (listeners.get(name) ?? []).forEach((fn) => fn(payload));
      window.__NORVIK_SHELL__ = {
        invoke: async (name, args) => {
          if (name === 'get_ui_language') return sessionStorage.getItem('lang') ?? 'it';
          if (!window.__standIn[name]) throw 'comando sconosciuto: ' + name;
          return window.__standIn[name](args);
        },
        listen: async (name, fn) => {
          if (!listeners.has(name)) listeners.set(name, []);
          listeners.get(name).push(fn);
          return () => {};
        },
      };
    }
    ${script}
  `);
  await page.goto(`${origin}/welcome.html?lang=${lang}`);
  await page.waitForSelector('#step-title');
  return page;
}

const calls = (page, name) => page.evaluate((n) => window.__calls.filter((c) => c[0] === n).map((c) => c[1]), name);

test('three steps forward and back, the title focused at each', async (t) => {
  const page = await openWelcome(t);
  assert.equal(await page.textContent('#step-title'), 'Benvenuto in Norvik');
  assert.equal(await page.textContent('.step'), 'Passo 1 di 3');
  await page.click('#b-next');
  assert.equal(await page.textContent('#step-title'), 'Privacy e intelligenza artificiale');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'step-title');
  await page.click('#b-back');
  assert.equal(await page.textContent('.step'), 'Passo 1 di 3');
  await page.click('#b-next');
  await page.click('#b-next');
  assert.equal(await page.textContent('#step-title'), 'Il modello linguistico');
  await page.waitForSelector('input[name=model]');
  assert.equal(await page.isChecked('#m-ministral-3b'), true, 'the recommended model comes chosen');
  assert.match(await page.textContent('.facts'), /Linux con X11/);
  assert.deepEqual(page.problems, []);
});

test('choosing a model saves it, keeps the page open and follows the download', async (t) => {
  const page = await openWelcome(t);
  await page.click('#b-next');
  await page.click('#b-next');
  await page.waitForSelector('#m-ministral-8b');
  await page.click('label[for=m-ministral-8b]');
  assert.equal(await page.textContent('#b-go'), 'Scarica Ministral 3 8B e inizia');
  await page.click('#b-go');
  await page.waitForSelector('progress');
  assert.deepEqual(await calls(page, 'set_model'), [{ id: 'ministral-8b' }]);
  await page.waitForFunction(() => window.__calls.some((c) => c[0] === 'finish_welcome'));
  assert.deepEqual(await calls(page, 'finish_welcome'), [{ close: false }]);
  // The download moves on: the bar follows without rebuilding the page.
  await page.evaluate(() => { window.__report.download.done = 1073741824; });
  await page.waitForFunction(() => document.querySelector('progress').value >= 1073741824, null, { timeout: 10000 });
  assert.match(await page.textContent('.card p.muted'), /^50%/);
  await page.click('#b-close');
  await page.waitForFunction(() => window.__calls.filter((c) => c[0] === 'finish_welcome').length === 2);
  assert.deepEqual((await calls(page, 'finish_welcome'))[1], { close: true });
});

test('low memory: no choice, the reason as text, start finishes', async (t) => {
  const page = await openWelcome(t, {
    lang: 'en',
    script: `Object.assign(window.__report, { low_ram: true, reason: '<b>4 GB</b> is too little.',
      mem: { total_ram: 4 * 1024 ** 3, available_ram: 1024 ** 3, gpu: null } });`,
  });
  await page.click('#b-next');
  await page.click('#b-next');
  await page.waitForSelector('.note-warn');
  assert.equal(await page.$('input[name=model]'), null);
  assert.equal(await page.textContent('.note-warn'), '<b>4 GB</b> is too little. You can try it anyway from Settings, Model.');
  assert.equal(await page.$('.note-warn b'), null);
  await page.click('#b-start');
  await page.waitForFunction(() => window.__calls.some((c) => c[0] === 'finish_welcome'));
  assert.deepEqual(await calls(page, 'finish_welcome'), [{ close: true }]);
});

test('a finish that cannot be saved shows the native message and lets the user try again', async (t) => {
  const page = await openWelcome(t, {
    script: `window.__standIn.finish_welcome = () => { throw 'Impossibile salvare la fine del benvenuto sul disco.'; };`,
  });
  await page.click('#b-next');
  await page.click('#b-next');
  await page.waitForSelector('#b-later');
  await page.click('#b-later');
  await page.waitForSelector('[role=alert]');
  assert.equal(await page.textContent('[role=alert]'), 'Impossibile salvare la fine del benvenuto sul disco.');
  assert.equal(await page.isEnabled('#b-later'), true);
});

// Steps 1 and 2 to the model step, once the report is there.
async function toModelStep(page) {
  await page.click('#b-next');
  await page.click('#b-next');
  await page.waitForSelector('.facts');
}

const factsText = (page) => page.evaluate(() => [...document.querySelectorAll('.facts dd')].map((d) => d.textContent));

test('the picture is the pet as a 128 × 128 PNG with alpha, drawn at 44 × 44 with no alternative text', async (t) => {
  const page = await openWelcome(t);
  const got = await page.evaluate(async () => {
    const img = document.querySelector('.head img');
    const probe = new Image();
    probe.src = img.src;
    await probe.decode();
    const c = new OffscreenCanvas(probe.naturalWidth, probe.naturalHeight);
    const g = c.getContext('2d');
    g.drawImage(probe, 0, 0);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    let opaque = 0;
    let clear = 0;
    for (let i = 3; i < px.length; i += 4) {
      if (px[i] === 255) opaque++;
      else if (px[i] === 0) clear++;
    }
    return {
      type: img.src.slice(0, img.src.indexOf(';')), width: probe.naturalWidth, height: probe.naturalHeight,
      shown: [img.width, img.height], alt: img.getAttribute('alt'), opaque, clear, corner: px[3],
    };
  });
  assert.equal(got.type, 'data:image/png');
  assert.deepEqual([got.width, got.height, ...got.shown], [128, 128, 44, 44]);
  assert.equal(got.alt, '');
  assert.equal(got.corner, 0, 'the corners are see-through');
  assert.ok(got.opaque > 128 * 128 * 0.25 && got.clear > 128 * 128 * 0.25, JSON.stringify(got));
});

test('the document itself stays transparent; the page draws its own ground', async (t) => {
  const page = await openWelcome(t);
  const got = await page.evaluate(() => [document.documentElement, document.body, document.querySelector('main')]
    .map((e) => getComputedStyle(e).backgroundColor));
  assert.deepEqual(got.slice(0, 2), ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
  assert.notEqual(got[2], 'rgba(0, 0, 0, 0)');
});

test('download times and the progress line in words, both languages', async (t) => {
  const cases = [
    [89, 'meno di due minuti', 'less than two minutes'],
    [90, 'circa 2 minuti', 'about 2 minutes'],
    [3570, 'circa un’ora', 'about an hour'],
    [3870, 'circa un’ora e 5 minuti', 'about an hour and 5 minutes'],
    [7440, 'circa 2 ore', 'about 2 hours'],
  ];
  for (const lang of ['it', 'en']) {
    const page = await openWelcome(t, {
      lang,
      script: `window.__report.download = { id: 'ministral-3b', done: 0, total: 0, speed_bps: 0, eta_secs: 0, retrying: false };`,
    });
    await toModelStep(page);
    await page.waitForSelector('progress');
    const line = () => page.textContent('.card p.muted');
    // total 0 reads 0 %, a speed of 0 is left out, an eta of 0 still says so.
    assert.equal(await line(), lang === 'it' ? '0%: 0 GB di 0 GB · ancora meno di due minuti'
      : '0%: 0 GB of 0 GB · less than two minutes left');
    for (const [secs, it, en] of cases) {
      await page.evaluate((s) => Object.assign(window.__report.download,
        { done: 1073741824, total: 2147483648, speed_bps: 2500000, eta_secs: s }), secs);
      const want = lang === 'it' ? `50%: 1 GB di 2 GB · 2,5 MB/s · ancora ${it}` : `50%: 1 GB of 2 GB · 2.5 MB/s · ${en} left`;
      await page.waitForFunction((w) => document.querySelector('.card p.muted')?.textContent === w, want, { timeout: 10000 })
        .catch(async () => assert.equal(await line(), want));
    }
    await page.evaluate(() => Object.assign(window.__report.download, { speed_bps: null, eta_secs: null }));
    await page.waitForFunction(() => document.querySelector('.card p.muted')?.textContent
      .match(/^50%: 1 GB (di|of) 2 GB$/), null, { timeout: 10000 });
  }
});

test('model rows: download times from the space still needed, or from the size when none is known', async (t) => {
  const page = await openWelcome(t, {
    script: `Object.assign(window.__report.models[0], { needed_space: 0, size: 1125000000 });
      Object.assign(window.__report.models[1], { needed_space: 2250000000 });`,
  });
  await toModelStep(page);
  const rows = await page.evaluate(() => [...document.querySelectorAll('.model .muted')].map((e) => e.textContent));
  // 1.125 GB × 8 / 50 Mbit/s = 180 s; / 10 Mbit/s = 900 s. 2.25 GB: 360 s and 1800 s.
  assert.equal(rows[1], '1 GB da scaricare: circa 3 minuti con una connessione da 50 Mbit/s, circa 15 minuti a 10 Mbit/s.');
  assert.equal(rows[3], '4,8 GB da scaricare: circa 6 minuti con una connessione da 50 Mbit/s, circa 30 minuti a 10 Mbit/s.');
  // needed_space 0: no free-space fact.
  assert.deepEqual(await factsText(page), ['serve almeno 6 GB, qui 16 GB · va bene', 'Linux con X11']);
});

test('requirements: unknown memory and unknown free space carry no verdict; a present model needs no space', async (t) => {
  const page = await openWelcome(t, {
    lang: 'en',
    script: `Object.assign(window.__report, { free_space: null, mem: { total_ram: 0, available_ram: 0, gpu: null } });
      Object.assign(window.__report.models[1], { present: true, needed_space: 0 });`,
  });
  await toModelStep(page);
  assert.deepEqual(await factsText(page), ['not available', '2 GB needed', 'Linux with X11']);
  await page.click('label[for=m-ministral-8b]');
  assert.deepEqual(await factsText(page), ['not available', 'Linux with X11']);
  assert.equal(await page.textContent('label[for=m-ministral-8b] .muted:last-of-type'), '4.8 GB, already on this computer.');
  assert.equal(await page.textContent('#b-go'), 'Start');
  assert.match(await page.textContent('label[for=m-ministral-8b] .model-title'), /Already downloaded/);
});

test('every model blocked with enough memory: nothing chosen, every radio off, back and start', async (t) => {
  const page = await openWelcome(t, {
    script: `for (const m of window.__report.models) m.blocked = 'Servono almeno 16 GB di memoria (qui 8 GB).';`,
  });
  await toModelStep(page);
  const got = await page.evaluate(() => ({
    checked: [...document.querySelectorAll('input[name=model]')].map((r) => r.checked),
    disabled: [...document.querySelectorAll('input[name=model]')].map((r) => r.disabled),
    buttons: [...document.querySelectorAll('.bar button')].map((b) => b.id),
    warnings: [...document.querySelectorAll('.model .warn-text')].map((w) => w.textContent),
    memory: document.querySelector('.facts dd').textContent,
  }));
  assert.deepEqual(got, {
    checked: [false, false], disabled: [true, true], buttons: ['b-back', 'b-start'],
    warnings: ['Servono almeno 16 GB di memoria (qui 8 GB).', 'Servono almeno 16 GB di memoria (qui 8 GB).'],
    // No model can be chosen: the memory is not enough for any.
    memory: 'serve almeno 6 GB, qui 16 GB · non basta',
  });
});

test('the retry note follows the flag in place; a finished download becomes the verified choice', async (t) => {
  const page = await openWelcome(t, {
    script: `window.__report.download = { id: 'ministral-8b', done: 5, total: 100, speed_bps: null, eta_secs: null, retrying: false };`,
  });
  await toModelStep(page);
  await page.waitForSelector('progress');
  await page.evaluate(() => { window.__bar = document.querySelector('progress'); });
  assert.equal(await page.isHidden('.card .note-warn'), true);
  await page.evaluate(() => { window.__report.download.retrying = true; });
  await page.waitForSelector('.card .note-warn', { state: 'visible', timeout: 10000 });
  await page.evaluate(() => { window.__report.download.retrying = false; window.__report.download.done = 55; });
  await page.waitForSelector('.card .note-warn', { state: 'hidden', timeout: 10000 });
  assert.equal(await page.evaluate(() => window.__bar === document.querySelector('progress')), true, 'not rebuilt');
  assert.equal(await page.textContent('[role=status]'), '50%');
  // Done and verified: chosen, announced and noted as verified.
  await page.evaluate(() => {
    const r = window.__report;
    r.download = null;
    r.models[0].active = false;
    Object.assign(r.models[1], { present: true, active: true, needed_space: 0 });
  });
  await page.waitForSelector('.note-ok', { timeout: 10000 });
  assert.equal(await page.textContent('.note-ok'), 'Ministral 3 8B è scaricato, verificato e pronto.');
  assert.equal(await page.textContent('[role=status]'), 'Ministral 3 8B è scaricato, verificato e pronto.');
  assert.equal(await page.isChecked('#m-ministral-8b'), true);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.bar button')].map((b) => b.id)), ['b-back', 'b-start']);
});

test('a failed download brings the list back with its error and a retry', async (t) => {
  const page = await openWelcome(t, {
    script: `window.__report.download = { id: 'ministral-3b', done: 5, total: 100, speed_bps: null, eta_secs: null, retrying: true };`,
  });
  await toModelStep(page);
  await page.waitForSelector('progress');
  await page.waitForSelector('.card .note-warn', { state: 'visible' });
  // The last attempt failed while the page showed the pause before it.
  await page.evaluate(() => {
    window.__report.download = null;
    window.__report.models[0].last_error = 'Non riesco a scaricare il mio cervello: controlla la connessione. Riprovo quando mi dai dei file.';
  });
  await page.waitForSelector('#b-go', { timeout: 10000 });
  assert.equal(await page.textContent('[role=alert]'),
    'Non riesco a scaricare il mio cervello: controlla la connessione. Riprovo quando mi dai dei file.', 'one lead-in');
  assert.equal(await page.textContent('#b-go'), 'Riprova');
  assert.equal(await page.locator('text=riprende a breve').count(), 0, 'no pause is promised any more');
  assert.equal(await page.locator('progress').count(), 0);
});

// Whether the element is inside the window and on top at its corners and
// centre: neither scrolled away in the body nor covered.
const inSight = (page, selector) => page.$eval(selector, (e) => {
  const r = e.getBoundingClientRect();
  if (r.width === 0 || r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth) return false;
  return [[r.left + 2, r.top + 2], [r.right - 2, r.bottom - 2], [(r.left + r.right) / 2, (r.top + r.bottom) / 2]]
    .every(([x, y]) => e.contains(document.elementFromPoint(x, y)));
});

test('offline, the failure and its two buttons are in sight at once: the window\'s size, and at 144 dpi', async (t) => {
  const text = {
    it: "Non c'è connessione a internet: non posso scaricare il mio cervello. Riprovo quando mi dai dei file.",
    en: "There's no internet connection: I can't download my brain. I'll try again when you give me some files.",
  };
  // The welcome window is 560 × 680; text 1.5 times larger lays out as a
  // window two thirds that size.
  for (const [width, height] of [[560, 680], [373, 453]]) {
    for (const lang of ['it', 'en']) {
      const page = await openWelcome(t, {
        lang,
        script: `window.__standIn.set_model = ({ id }) => {
          window.__calls.push(['set_model', { id }]);
          window.__report.models.find((m) => m.id === id).last_error = ${JSON.stringify(text[lang])};
          return JSON.parse(JSON.stringify(window.__report));
        };`,
      });
      await page.setViewportSize({ width, height });
      await toModelStep(page);
      await page.click('#b-go');
      await page.waitForSelector('[role=alert]');
      const where = `${lang} ${width}×${height}`;
      assert.equal(await page.textContent('[role=alert]'), text[lang], where);
      for (const selector of ['[role=alert]', '#b-later', '#b-go']) {
        assert.equal(await inSight(page, selector), true, `${selector} ${where}`);
      }
      assert.equal(await page.textContent('#b-go'), lang === 'it' ? 'Riprova' : 'Try again');
      assert.equal(await page.textContent('#b-later'), lang === 'it' ? 'Più tardi' : 'Later');
    }
  }
});

test('a failed read shows its text in place of the wait; a failed choice falls back to the page’s own', async (t) => {
  const page = await openWelcome(t, {
    script: `window.__standIn.get_hardware = () => new Promise((resolve, reject) => { window.__answer = { resolve, reject }; });`,
  });
  await page.click('#b-next');
  await page.click('#b-next');
  assert.equal(await page.textContent('.body p[aria-busy=true]'), 'Verifica dei requisiti…');
  await page.evaluate(() => window.__answer.reject('Errore interno: riprova tra un attimo.'));
  await page.waitForFunction(() => document.querySelector('.body p[aria-busy=true]')?.textContent
    === 'Errore interno: riprova tra un attimo.');

  const other = await openWelcome(t, { script: `window.__standIn.set_model = () => { throw { code: 1 }; };` });
  await toModelStep(other);
  await other.click('#b-go');
  await other.waitForSelector('[role=alert]');
  assert.equal(await other.textContent('[role=alert]'), 'Impossibile salvare la scelta: riprova.');
  assert.equal(await other.textContent('#b-go'), 'Scarica Ministral 3 3B e inizia');
  assert.equal(await other.isEnabled('#b-go'), true);
  assert.deepEqual(await calls(other, 'finish_welcome'), [], 'no finish after a refused choice');
});

test('a language change reloads the page at its first step in the new language', async (t) => {
  const page = await openWelcome(t, { shell: true });
  await page.click('#b-next');
  assert.equal(await page.textContent('#step-title'), 'Privacy e intelligenza artificiale');
  await page.evaluate(() => window.__emit('wisp://language', 'it'));
  assert.equal(await page.textContent('#step-title'), 'Privacy e intelligenza artificiale', 'the same language stays');
  await page.evaluate(() => { sessionStorage.setItem('lang', 'en'); window.__emit('wisp://language', 'en'); });
  await page.waitForFunction(() => document.getElementById('step-title')?.textContent === 'Welcome to Norvik');
  assert.equal(await page.textContent('.step'), 'Step 1 of 3');
  assert.equal(await page.evaluate(() => document.title), 'Welcome – Norvik');
});
