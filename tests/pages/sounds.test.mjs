// The reaction sounds on a recording stand-in for Web Audio: levels, timing,
// the dropped late start, the release of the device and silent cases.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';

const browser = await launchBrowser();

// Installs a fake AudioContext that records every envelope peak and end.
async function soundsPage(t, { resumeDelayMs = 0 } = {}) {
  const page = await openPage(browser, t, '/blank.html');
  await page.clock.install({ time: 0 });
  // Time moves only when the test moves it; the pause lies far enough ahead
  // that a stalled machine cannot have passed it already.
  await page.clock.pauseAt(60_000);
  // The clock belongs to the shared browser context: let it flow again for later pages.
  const clock = page.context().clock;
  t.after(() => clock.resume());
  await page.evaluate((resumeDelayMs) => {
    const rec = { contexts: 0, peaks: [], ends: [], suspends: 0, resumes: 0 };
    window.rec = rec;
    const param = (onSet) => ({ value: 0, setValueAtTime() {}, linearRampToValueAtTime: onSet ?? (() => {}),
      exponentialRampToValueAtTime() {} });
    const node = (extra = {}) => ({ connect: (n) => n, ...extra });
    window.AudioContext = class {
      constructor() { rec.contexts += 1; this.currentTime = 10; this.state = 'suspended'; this.sampleRate = 48000;
        this.destination = node(); }
      resume() { rec.resumes += 1; return new Promise((r) => setTimeout(() => { this.state = 'running'; r(); },
        resumeDelayMs)); }
      suspend() { rec.suspends += 1; this.state = 'suspended'; return Promise.resolve(); }
      createGain() { return node({ gain: param((v) => rec.peaks.push(Math.round(v * 1000) / 1000)) }); }
      createOscillator() { return node({ frequency: param(), start() {}, stop: (at) => rec.ends.push(at) }); }
      createBiquadFilter() { return node({ frequency: param(), Q: param() }); }
      createBuffer(channels, length) { const data = new Float32Array(length); return { getChannelData: () => data }; }
      createBufferSource() { return node({ start() {}, stop: (at) => rec.ends.push(at) }); }
    };
  }, resumeDelayMs);
  return page;
}

test('done at half volume peaks at 0.12 and 0.15, ends 0.31 s on, and the device is released 2 s later',
  async (t) => {
    const page = await soundsPage(t);
    await page.evaluate(async () => (await import('/sounds.js')).playSound('done', 0.5));
    await page.clock.runFor(1);
    let rec = await page.evaluate(() => window.rec);
    assert.deepEqual(rec.peaks, [0.12, 0.15]);
    assert.ok(Math.abs(Math.max(...rec.ends) - 0.01 - 10.31) < 1e-9);
    await page.clock.runFor(2300);
    assert.equal((await page.evaluate(() => window.rec)).suspends, 0);
    await page.clock.runFor(20);
    rec = await page.evaluate(() => window.rec);
    assert.equal(rec.suspends, 1);
  });

test('volume above 1 plays at full volume; none, 0, negative and unknown names play nothing', async (t) => {
  const page = await soundsPage(t);
  await page.evaluate(async () => {
    const { playSound } = await import('/sounds.js');
    playSound('done', 0);
    playSound('done', -1);
    playSound('done');
  });
  assert.equal((await page.evaluate(() => window.rec)).contexts, 0);
  await page.evaluate(async () => {
    const { playSound } = await import('/sounds.js');
    playSound('miao', 1);
    playSound('done', 1.7);
  });
  await page.clock.runFor(1);
  const rec = await page.evaluate(() => window.rec);
  assert.deepEqual(rec.peaks, [0.24, 0.3]);
});

test('a sound whose device took over a second to start is dropped; a gesture lets a waiting one go', async (t) => {
  const page = await soundsPage(t, { resumeDelayMs: 1200 });
  await page.evaluate(async () => (await import('/sounds.js')).playSound('error', 1));
  await page.clock.runFor(1300);
  assert.deepEqual((await page.evaluate(() => window.rec)).peaks, []);
  await page.evaluate(async () => {
    const { playSound, unlockAudio } = await import('/sounds.js');
    playSound('ask', 1);
    unlockAudio();
  });
  assert.equal((await page.evaluate(() => window.rec)).resumes, 3);
});
