// The welcome page with the stand-in bridge: the three steps and their keys,
// the model choice that saves and keeps the page open, the download's
// progress, the low-memory note, a failed finish shown as text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, origin } from './harness.mjs';

const browser = await launchBrowser();

// `script` runs before the page's own scripts; every call is recorded in
// window.__calls as [name, args].
async function openWelcome(t, { lang = 'it', script = '' } = {}) {
  const page = await browser.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(e.message));
  t.after(() => page.close());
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
