// The pet page: gesture detectors, the controller with a stand-in bridge and
// rig on a controlled clock, the rig's timing and looks on the real skin.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';
import { shippedSkin, tinySkin } from './skin-fixture.mjs';

const browser = await launchBrowser();

test('petting needs three wide reversals within 1.5 s; clicks make a double or a tease', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const got = await page.evaluate(async () => {
    const { PettingDetector, ClickCounter } = await import('/wisp-gestures.js');
    const stroke = (xs, step = 100) => {
      const d = new PettingDetector();
      return xs.map((x, i) => d.feed(x, i * step));
    };
    const clicks = (times) => {
      const c = new ClickCounter();
      return times.map((t) => c.click(t));
    };
    return {
      wide: stroke([100, 110, 100, 110, 100]),
      narrow: stroke([100, 106, 100, 106, 100, 106, 100, 106]),
      slow: stroke([100, 110, 100, 110, 100], 800),
      doubles: clicks([0, 300]),
      late: clicks([0, 401]),
      tease: clicks([0, 300, 600, 900]),
    };
  });
  assert.deepEqual(got.wide, [false, false, false, false, true]);
  assert.ok(got.narrow.every((x) => !x));
  assert.ok(got.slow.every((x) => !x));
  assert.deepEqual(got.doubles, [null, 'double']);
  assert.deepEqual(got.late, [null, null]);
  assert.deepEqual(got.tease, [null, 'double', null, 'tease']);
});

test('size factor, gaze angle and the season day', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const got = await page.evaluate(async () => {
    const { sizeFactor, lookAngle, monthDayOf } = await import('/wisp-controller.js');
    const { inSeason } = await import('/wisp-skin.js');
    const xmas = { from: '12-20', to: '01-06' };
    return {
      sizes: [150, 40, 400, 0, NaN].map(sizeFactor),
      looks: [lookAngle(null, 'right'), lookAngle([133, 300], 'right'), lookAngle([1000, 110], 'right'),
        lookAngle([1000, -5000], 'right'), lookAngle([1000, 5000], 'right'), lookAngle([10, 110], 'left')],
      days: [monthDayOf('2026-12-31'), monthDayOf('2026-02-31'), monthDayOf('2026-13-01', new Date(2026, 6, 4))],
      xmas: ['12-31', '01-03', '01-07'].map((d) => inSeason(xmas, d)),
    };
  });
  assert.deepEqual(got.sizes, [0.75, 0.3, 1.5, 1, 1]);
  assert.deepEqual(got.looks.slice(0, 3), [0, 0, 0]);
  assert.deepEqual(got.looks.slice(3, 5), [-12, 10]);
  assert.equal(got.looks[5], 0);
  assert.deepEqual(got.days, ['12-31', '02-31', '07-04']);
  assert.deepEqual(got.xmas, [true, true, false]);
});

// The controller over a stand-in bridge and rig; `window.w` records what it
// sent and what the rig was told, `window.emit` sends native events.
async function controllerPage(t, { state = {}, skinFails = false, rigLacks = [], draws = [], viewport = null } = {}) {
  const page = await openPage(browser, t, '/blank.html');
  if (viewport) await page.setViewportSize(viewport);
  await page.clock.install({ time: 0 });
  // Time moves only when the test moves it. The installed clock runs until
  // the pause: a pause a minute ahead, not one second, is still ahead on a
  // busy machine.
  await page.clock.pauseAt(60_000);
  // The clock belongs to the shared browser context: let it flow again for later pages.
  const clock = page.context().clock;
  t.after(() => clock.resume());
  // `draws`: how each rig's first drawing goes in turn ('now' when not given,
  // 'never' or 'broken').
  await page.evaluate(async ({ state, skinFails, rigLacks, draws }) => {
    const { startWisp } = await import('/wisp-controller.js');
    document.getElementById('app').innerHTML = '';
    const app = document.getElementById('app');
    app.style.cssText = 'position:relative;width:160px;height:200px';
    const stage = document.createElement('div');
    app.append(stage);
    const listeners = {};
    const w = { sent: [], rig: [], logs: [], drops: [], skins: [], drawn: [] };
    window.w = w;
    window.emit = (name, payload) => listeners[name]?.(payload);
    const loops = new Set(['idle', 'walk', 'sit', 'read']);
    w.started = startWisp({
      app, stage, win: window,
      bridge: {
        loadSkin: async (options) => {
          w.skins.push(options ?? null);
          return skinFails ? Promise.reject('Non trovo il mio costume: reinstalla Norvik.') : {};
        },
        skinDrawn: async () => { w.drawn.push(w.skins.at(-1)); return null; },
        getWispState: async () => ({ anim: 'idle', facing: 'right', outfit: null, seasonal: true,
          clip: { left: 0, right: 0 }, today_override: null, ...state }),
        wispInput: async (kind, data) => { w.sent.push(data === null ? kind : `${kind}:${data}`); return null; },
        dropFiles: async (paths) => { w.drops.push(paths); if (paths[0] === 'no') throw 'rifiutato'; },
        log: (line) => w.logs.push(line),
        listen: async (name, handler) => { listeners[name] = handler; return () => {}; },
        startDragging: async () => w.rig.push('drag'),
      },
      buildSkin: (s) => s,
      makeRig: (where, skin, onDone) => {
        w.onDone = onDone;
        const draw = draws[w.skins.length - 1] ?? 'now';
        return {
          firstDraw: () => (w.scaleAtFirstDraw = where.style.zoom, draw === 'never' ? new Promise(() => {})
            : draw === 'broken' ? Promise.reject(new Error('EncodingError')) : Promise.resolve()),
          seasons: {},
          has: (n) => !rigLacks.includes(n),
          isLoop: (n) => loops.has(n),
          speedOf: (n) => (n === 'walk' ? 70 : null),
          play: (n, rate) => w.rig.push(`play ${n} ${rate}`),
          setLook: () => {}, setFacing: (f) => w.rig.push(`face ${f}`), setClip: () => {},
          setOutfit: (o, a) => w.rig.push(`outfit ${o} ${a}`), setSeason: () => {},
          setPaused: (p) => w.rig.push(`paused ${p}`), isPaused: () => false,
        };
      },
      playSound: (name, volume) => w.rig.push(`sound ${name} ${volume}`),
      unlockAudio: () => {},
      unavailableText: 'Zirla non disponibile',
      inShell: true,
      onDragDrop: async (handler) => { window.drag = handler; },
    });
    if (!draws.includes('never')) w.controller = await w.started;
  }, { state, skinFails, rigLacks, draws });
  return page;
}

const w = (page) => page.evaluate(() => ({ sent: window.w.sent, rig: window.w.rig, logs: window.w.logs }));

test('ordered animations: speed as a rate, one-shots reported once and the base loop back 1.5 s later',
  async (t) => {
    const page = await controllerPage(t);
    await page.evaluate(() => window.emit('wisp://anim', { anim: 'walk', facing: 'left', speed_px_s: 140 }));
    await page.evaluate(() => window.emit('wisp://anim', { anim: 'jump', facing: 'left', speed_px_s: null }));
    await page.evaluate(() => { window.w.onDone('jump'); window.w.onDone('jump'); });
    await page.clock.runFor(1499);
    let got = await w(page);
    assert.deepEqual(got.sent, ['anim_done:jump']);
    assert.ok(got.rig.includes('play walk 2'), got.rig.join('|'));
    assert.ok(got.rig.includes('face left'));
    assert.equal(got.rig.at(-1), 'play jump 1');
    await page.clock.runFor(1);
    got = await w(page);
    // The base loop again, at the speed of the last order (none: rate 1).
    assert.equal(got.rig.at(-1), 'play walk 1');
  });

test('a one-shot the skin lacks, or ordered while hidden, is reported at once', async (t) => {
  const page = await controllerPage(t, { rigLacks: ['dig'] });
  await page.evaluate(() => window.emit('wisp://anim', { anim: 'dig', facing: 'right' }));
  await page.evaluate(() => window.emit('wisp://visible', { visible: false }));
  await page.evaluate(() => window.emit('wisp://anim', { anim: 'spin', facing: 'right' }));
  const got = await w(page);
  assert.deepEqual(got.sent, ['anim_done:dig', 'anim_done:spin']);
  assert.ok(got.rig.includes('paused true'));
});

test('events that come before the state reply win over it', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const got = await page.evaluate(async () => {
    const { startWisp } = await import('/wisp-controller.js');
    const played = [];
    const listeners = {};
    let answer;
    const app = document.getElementById('app');
    const started = startWisp({
      app, stage: document.createElement('div'), win: window,
      bridge: {
        loadSkin: async () => ({}), skinDrawn: async () => null, wispInput: async () => null,
        dropFiles: async () => null, log: () => {},
        getWispState: () => new Promise((r) => { answer = r; }),
        listen: async (name, h) => { listeners[name] = h; }, startDragging: async () => {},
      },
      buildSkin: (s) => s,
      makeRig: () => ({ firstDraw: async () => {}, seasons: {}, has: () => true, isLoop: () => true, speedOf: () => null,
        play: (n) => played.push(n), setLook() {}, setFacing() {}, setClip() {}, setOutfit: (o) => played.push(`outfit ${o}`),
        setSeason() {}, setPaused() {}, isPaused: () => false }),
      playSound() {}, unlockAudio() {}, unavailableText: '', inShell: false,
    });
    while (!answer) await new Promise((r) => setTimeout(r, 5));
    listeners['wisp://anim']({ anim: 'read', facing: 'right' });
    listeners['wisp://outfit']({ outfit: 'lavoro' });
    answer({ anim: 'sleep', facing: 'left', outfit: 'scuola', seasonal: true, clip: { left: 0, right: 0 } });
    await started;
    return played;
  });
  assert.deepEqual(got, ['read', 'outfit lavoro']);
});

test('gestures: press and release is a click, a move past 4 px is a drag, the right button a menu', async (t) => {
  const page = await controllerPage(t);
  const pointer = (type, x, y, extra = {}) => page.evaluate(({ type, x, y, extra }) => {
    const target = type === 'contextmenu' || type === 'pointerdown' ? document.getElementById('app') : window;
    const Ctor = type === 'contextmenu' ? MouseEvent : PointerEvent;
    target.dispatchEvent(new Ctor(type, { bubbles: true, cancelable: true, screenX: x, screenY: y, clientX: x,
      clientY: y, button: 0, buttons: type === 'pointerup' ? 0 : 1, ...extra }));
  }, { type, x, y, extra });
  await pointer('pointerdown', 50, 150);
  await pointer('pointermove', 54, 150);
  await pointer('pointerup', 54, 150);
  await page.clock.runFor(300);
  await pointer('pointerdown', 54, 150);
  await pointer('pointerup', 54, 150);
  await page.clock.runFor(399);
  let got = await w(page);
  assert.deepEqual(got.sent, ['pointer_down', 'click', 'pointer_down', 'click']);
  await page.clock.runFor(1);
  assert.equal((await w(page)).sent.at(-1), 'double_click');

  await page.evaluate(() => { window.w.sent = []; });
  await page.clock.runFor(2000);
  await pointer('pointerdown', 50, 150);
  await pointer('pointermove', 55, 150);
  await pointer('pointerup', 55, 150);
  await pointer('pointerdown', 50, 150, { button: 2, buttons: 2 });
  await pointer('contextmenu', 50, 150, { button: 2 });
  await pointer('pointerdown', 50, 150);
  await page.evaluate(() => window.dispatchEvent(new PointerEvent('pointercancel')));
  got = await w(page);
  assert.deepEqual(got.sent, ['pointer_down', 'drag_start', 'drag_end', 'context_menu', 'pointer_down', 'drag_end']);
  assert.ok(got.rig.includes('drag'));
});

test('a drag whose release never came ends at the first move without a button; the next press is a click', async (t) => {
  const page = await controllerPage(t);
  const pointer = (type, x, buttons) => page.evaluate(({ type, x, buttons }) => {
    const target = type === 'pointerdown' ? document.getElementById('app') : window;
    target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, screenX: x, screenY: 150,
      clientX: x, clientY: 150, button: 0, buttons }));
  }, { type, x, buttons });
  await pointer('pointerdown', 50, 1);
  await pointer('pointermove', 60, 1);
  await pointer('pointermove', 40, 0);
  const pressed = () => page.evaluate(() => document.getElementById('app').classList.contains('pressed'));
  assert.deepEqual((await w(page)).sent, ['pointer_down', 'drag_start', 'drag_end']);
  assert.equal(await pressed(), false);
  await pointer('pointerdown', 40, 1);
  await pointer('pointerup', 40, 0);
  assert.deepEqual((await w(page)).sent.slice(3), ['pointer_down', 'click']);
  assert.equal(await pressed(), false);
});

test('petting by stroking below the air band starts and ends', async (t) => {
  const page = await controllerPage(t);
  for (const x of [100, 110, 100, 110, 100]) {
    await page.evaluate((x) => document.getElementById('app').dispatchEvent(
      new PointerEvent('pointermove', { bubbles: true, clientX: x, clientY: 150, buttons: 0 })), x);
    await page.clock.runFor(100);
  }
  assert.deepEqual((await w(page)).sent, ['petting_start']);
  await page.clock.runFor(600);
  assert.deepEqual((await w(page)).sent, ['petting_start', 'petting_end']);
});

test('file drags: curious while over, a refused drop shows confused for 2.5 s, no paths calls nothing', async (t) => {
  const page = await controllerPage(t);
  await page.evaluate(() => window.drag({ type: 'enter', paths: [] }));
  assert.equal((await w(page)).rig.at(-1), 'play curious 1');
  await page.evaluate(() => window.drag({ type: 'drop', paths: [] }));
  assert.equal((await w(page)).rig.at(-1), 'play idle 1');
  await page.evaluate(() => window.drag({ type: 'drop', paths: ['no'] }));
  await page.clock.runFor(10);
  assert.equal((await w(page)).rig.at(-1), 'play confused 1');
  await page.clock.runFor(2500);
  assert.equal((await w(page)).rig.at(-1), 'play idle 1');
  assert.deepEqual(await page.evaluate(() => window.w.drops), [['no']]);
});

test('sounds are played as the native side asks; a missing skin shows its text and the page goes on',
  async (t) => {
    const page = await controllerPage(t, { skinFails: true });
    const got = await page.evaluate(() => {
      window.emit('wisp://anim', { anim: 'jump', facing: 'right' });
      return { text: document.querySelector('.wisp-error')?.textContent, sent: window.w.sent };
    });
    assert.equal(got.text, 'Non trovo il mio costume: reinstalla Norvik.');
    assert.deepEqual(got.sent, ['anim_done:jump']);
    await page.clock.runFor(1100);
    const logs = (await w(page)).logs;
    assert.ok(logs.some((l) => l.startsWith('zirla (avvio): skin assente (Non trovo il mio costume')), logs.join('|'));
  });

test('a skin the engine cannot decode gives way to the shipped one; the drawn skin is reported to the program',
  async (t) => {
    for (const [draws, logged, drawn] of [
      [[], null, [null]],
      [['broken'],
        'zirla: la skin non si è disegnata (disegno non decodificabile (EncodingError)): uso quella di serie',
        [{ shipped: true }]],
      [['broken', 'broken'],
        'zirla: la skin di serie non si è disegnata (disegno non decodificabile (EncodingError))', []],
    ]) {
      const page = await controllerPage(t, { draws });
      await page.evaluate(() => window.w.started);
      // The report waits for a frame with the skin on screen.
      await page.clock.runFor(100);
      const got = await page.evaluate(() => ({ skins: window.w.skins, logs: window.w.logs, rig: window.w.rig,
        drawn: window.w.drawn }));
      assert.deepEqual(got.skins, draws.length ? [null, { shipped: true }] : [null], draws.join());
      if (logged) assert.ok(got.logs.includes(logged), got.logs.join('|'));
      assert.deepEqual(got.drawn, drawn, draws.join());
      // The rig plays the state at load.
      assert.ok(got.rig.includes('play idle 1'), got.rig.join('|'));
    }
  });

// The program shows the pet's window at the size the settings ask before
// the page has drawn: the first frame of the pet must fit it already.
test('the size factor is applied before the rig draws its first frame', async (t) => {
  const page = await controllerPage(t, { viewport: { width: 120, height: 150 } });
  const got = await page.evaluate(() => ({ first: window.w.scaleAtFirstDraw,
    s: document.documentElement.style.getPropertyValue('--s') }));
  assert.deepEqual(got, { first: '0.75', s: '0.75' });
});

// The page cannot hold a deadline for the drawing: a drawing costly enough
// keeps its timers from running. It waits, and reports nothing; the program
// gives up on the skin.
test('a first drawing that never comes is waited for without a timer of the page', async (t) => {
  const page = await controllerPage(t, { draws: ['never'] });
  await page.clock.runFor(10 * 60_000);
  const got = await page.evaluate(() => ({ skins: window.w.skins, logs: window.w.logs, drawn: window.w.drawn }));
  assert.deepEqual(got.skins, [null]);
  assert.deepEqual(got.drawn, []);
  assert.deepEqual(got.logs.filter((l) => l.includes('skin')), []);
});

test('the rig: one-shot end after blend + iterations × longest track, a superseded one never ends', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const loaded = tinySkin({
    animations: {
      idle: { bones: { head: [{ transform: 'rotate(2deg)' }, { transform: 'none' }] } },
      trick: { duration: 800, iterations: 2, blend_ms: 220,
        bones: { head: { frames: [{ transform: 'rotate(4deg)' }, { transform: 'none' }], duration: 1000 } } },
    },
  });
  const got = await page.evaluate(async (skin) => {
    const { buildSkin } = await import('/wisp-skin.js');
    const { PetRig } = await import('/wisp-rig.js');
    const ended = [];
    const rig = new PetRig(document.getElementById('app'), buildSkin(skin), (n) => ended.push([n, performance.now()]));
    rig.play('ghost');
    const start = performance.now();
    rig.play('trick');
    rig.play('idle');
    rig.play('trick');
    const second = performance.now();
    const until = (fn, ms) => new Promise((resolve) => {
      const t0 = performance.now();
      const look = () => (fn() || performance.now() - t0 > ms ? resolve() : setTimeout(look, 20));
      look();
    });
    await until(() => ended.length > 0, 30000);
    rig.setLook(20);
    const look1 = document.querySelector('[data-bone="head"]').style.rotate;
    rig.setLook(-3.14159);
    const look2 = document.querySelector('[data-bone="head"]').style.rotate;
    rig.setClip({ left: 200, right: 0 });
    const clip1 = rig.root.style.clipPath;
    rig.setClip({ left: 0, right: 0 });
    return { current: rig.current, ended: ended.map(([n, at]) => [n, at - second]), start, look1, look2, clip1,
      clip2: rig.root.style.clipPath };
  }, loaded);
  assert.equal(got.ended.length, 1);
  assert.equal(got.ended[0][0], 'trick');
  assert.ok(got.ended[0][1] >= 2200, `ended after ${got.ended[0][1]} ms`);
  assert.equal(got.look1, '15deg');
  assert.equal(got.look2, '-3.1deg');
  assert.equal(got.clip1, 'inset(-160px 0px -160px 160px)');
  assert.equal(got.clip2, '');
});

test('the rig\'s first drawing: the shipped skin draws, a drawing the engine cannot decode is a fault', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const broken = tinySkin();
  broken.files['b.svg'] = '<svg xmlns="http://www.w3.org/2000/svg"><circle r="1"></svg>';
  const got = await page.evaluate(async ([good, bad]) => {
    const { buildSkin } = await import('/wisp-skin.js');
    const { PetRig } = await import('/wisp-rig.js');
    const drawn = (skin) => new PetRig(document.getElementById('app'), buildSkin(skin), () => {}).firstDraw()
      .then(() => 'drawn', (e) => `fault ${e?.name}`);
    return [await drawn(good), await drawn(bad)];
  }, [shippedSkin(), broken]);
  assert.deepEqual(got, ['drawn', 'fault EncodingError']);
});

// Each picture stands in a frame of its own, a layer the engine composites
// every frame the pet moves: as small as its ink, never cutting any of it,
// even at the largest size where a skin pixel is widest.
test('each picture of the rig stands in a frame that holds all its ink and little more', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const got = await page.evaluate(async (skin) => {
    const { buildSkin } = await import('/wisp-skin.js');
    const { PetRig } = await import('/wisp-rig.js');
    const rig = new PetRig(document.getElementById('app'), buildSkin(skin), () => {});
    await rig.firstDraw();
    rig.setOutfit('viaggio', false);
    await Promise.all(rig.accessories.map((img) => img.decode()));
    const fitted = (img) => img.parentElement.offsetWidth < rig.size;
    for (let i = 0; i < 100 && !rig.accessories.every(fitted); i += 1) {
      await new Promise((done) => requestAnimationFrame(done));
    }
    const scale = 1.5;
    const side = rig.size * scale;
    const canvas = document.createElement('canvas');
    canvas.width = side;
    canvas.height = side;
    const g = canvas.getContext('2d', { willReadFrequently: true });
    return [...rig.root.querySelectorAll('img')].map((img) => {
      const f = img.parentElement;
      // The frame in the picture's own pixels.
      const [left, top] = [-img.offsetLeft, -img.offsetTop];
      const [right, bottom] = [left + f.offsetWidth, top + f.offsetHeight];
      g.clearRect(0, 0, side, side);
      g.drawImage(img, 0, 0, side, side);
      const alpha = g.getImageData(0, 0, side, side).data;
      let cut = 0;
      for (let y = 0; y < side; y += 1) {
        for (let x = 0; x < side; x += 1) {
          const inside = x >= left * scale && x + 1 <= right * scale && y >= top * scale && y + 1 <= bottom * scale;
          if (!inside && alpha[(y * side + x) * 4 + 3] > 0) cut += 1;
        }
      }
      return { file: img.dataset.part ?? img.dataset.accessory, cut, share: ((right - left) * (bottom - top)) / rig.size ** 2 };
    });
  }, shippedSkin());
  assert.ok(got.length > 20);
  for (const { file, cut } of got) assert.equal(cut, 0, `${file}: ${cut} pixels of ink outside its frame`);
  const share = got.reduce((sum, p) => sum + p.share, 0) / got.length;
  assert.ok(share < 0.5, `the frames cover ${share.toFixed(2)} of the square on average`);
});

// The engine keeps what an animation made with animate() holds until its
// collector runs, which a page as quiet as the pet's seldom makes it do: a
// day of moves must not make a new animation for every move.
test('a day of moves, outfits and idle moves plays through the same few animations', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const got = await page.evaluate(async (skin) => {
    const { buildSkin } = await import('/wisp-skin.js');
    const { PetRig } = await import('/wisp-rig.js');
    const rig = new PetRig(document.getElementById('app'), buildSkin(skin), () => {},
      { gapMinMs: 0, gapMaxMs: 0, stepMs: 10 });
    const seen = new Set();
    // The page's own: the engine's transitions of a style come and go with it.
    const look = () => rig.root.getAnimations({ subtree: true })
      .filter((a) => !(a instanceof CSSTransition)).forEach((a) => seen.add(a));
    const names = ['read', 'happy', 'curious', 'idle', 'talk', 'confused', 'walk', 'sit', 'jump'];
    const outfits = ['lavoro', 'viaggio', null];
    const counts = [];
    for (let round = 0; round < 4; round += 1) {
      for (const [i, name] of names.entries()) {
        rig.play(name);
        look();
        if (i % 3 === 0) rig.setOutfit(outfits[(round + i) % outfits.length], true);
        // Past the blend: the loops and the idle moves start.
        await new Promise((done) => setTimeout(done, 260));
        look();
      }
      counts.push(seen.size);
    }
    const kinds = 3 * rig.animated.size + 1 + (skin.manifest.poof?.bones.length ?? 0);
    return { counts, kinds };
  }, shippedSkin());
  // However the moves fall in time: never more than one of each kind.
  assert.ok(got.counts[0] > 0);
  assert.ok(got.counts[3] <= got.kinds, `${got.counts.join(' → ')} animations, at most ${got.kinds} kinds`);
});

test('the rig wears outfits over seasons and shows the shipped skin in every pose', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const got = await page.evaluate(async (skin) => {
    const { buildSkin } = await import('/wisp-skin.js');
    const { PetRig } = await import('/wisp-rig.js');
    const rig = new PetRig(document.getElementById('app'), buildSkin(skin), () => {});
    const worn = () => [...document.querySelectorAll('[data-accessory]')].map((i) => i.dataset.accessory).sort();
    rig.play('idle');
    rig.setSeason('natale', false);
    const season = worn();
    rig.setOutfit('viaggio', false);
    const outfit = worn();
    rig.setSeason(null, false);
    const stillOutfit = worn();
    rig.setSeason('estate', false);
    rig.setOutfit(null, false);
    const summer = worn();
    const visible = [];
    for (const name of Object.keys(skin.manifest.animations)) {
      rig.play(name);
      visible.push([name, [...rig.shown].filter((id) => id.startsWith('eyes')).length]);
    }
    return { season, outfit, stillOutfit, summer, visible };
  }, shippedSkin());
  assert.deepEqual(got.season, ['christmas_hat.svg']);
  assert.deepEqual(got.outfit, ['explorer_hat.svg', 'scarf.svg']);
  assert.deepEqual(got.stillOutfit, ['explorer_hat.svg', 'scarf.svg']);
  assert.deepEqual(got.summer, ['straw_hat.svg']);
  // Exactly one pair of eyes in every animation.
  for (const [name, eyes] of got.visible) assert.equal(eyes, 1, name);
});

// A clear picture still has its layer composited on every frame: each one
// the pet does not show is hidden once its fade ends, each one it shows is
// visible, in every pose and with an outfit hidden by a pose.
test('the pictures a pose does not show are hidden, those it shows visible', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const got = await page.evaluate(async (skin) => {
    const { buildSkin } = await import('/wisp-skin.js');
    const { PetRig } = await import('/wisp-rig.js');
    const rig = new PetRig(document.getElementById('app'), buildSkin(skin), () => {});
    rig.setOutfit('viaggio', false);
    const wrong = [];
    let hiddenSeen = 0;
    for (const name of Object.keys(skin.manifest.animations)) {
      rig.play(name);
      const fades = document.getAnimations().filter((a) => a.transitionProperty !== undefined);
      await Promise.all(fades.map((a) => a.finished.catch(() => {})));
      for (const img of document.querySelectorAll('img')) {
        const style = getComputedStyle(img);
        const hidden = style.visibility === 'hidden';
        if (hidden) hiddenSeen += 1;
        if (hidden !== (Number(style.opacity) === 0)) {
          wrong.push(`${name}: ${img.dataset.part ?? img.dataset.accessory} opacity ${style.opacity} ${style.visibility}`);
        }
      }
    }
    return { wrong, hiddenSeen };
  }, shippedSkin());
  assert.deepEqual(got.wrong, []);
  assert.ok(got.hiddenSeen > 0);
});

// A pet waiting at rest or peeking in from an edge draws nothing between
// its idle moves; on the move, or busy with the user, its loop runs.
test('the loops a waiting pet holds still and those that run', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const got = await page.evaluate(async (skin) => {
    const { buildSkin } = await import('/wisp-skin.js');
    const { PetRig } = await import('/wisp-rig.js');
    const rig = new PetRig(document.getElementById('app'), buildSkin(skin), () => {});
    const out = {};
    for (const name of ['idle', 'sit', 'lie', 'sleep', 'peek', 'walk', 'trot', 'listen', 'read', 'talk']) {
      rig.play(name);
      while (rig.loops.length === 0) await new Promise((done) => setTimeout(done, 5));
      out[name] = rig.loops.some((a) => a.playState === 'running') ? 'runs' : 'held';
    }
    return out;
  }, shippedSkin());
  assert.deepEqual(got, { idle: 'held', sit: 'held', lie: 'held', sleep: 'held', peek: 'held',
    walk: 'runs', trot: 'runs', listen: 'runs', read: 'runs', talk: 'runs' });
});

test('a resting loop holds its pose and plays one cycle as an idle move after a gap; nothing runs while hidden; '
  + 'a walk runs on every frame', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const loaded = tinySkin({
    animations: {
      idle: { duration: 400, blend_ms: 0, bones: { head: [{ transform: 'rotate(2deg)' }, { transform: 'none' }] } },
      walk: { duration: 600, bones: { head: [{ transform: 'rotate(6deg)' }, { transform: 'none' }] } },
    },
  });
  const got = await page.evaluate(async (skin) => {
    const { buildSkin } = await import('/wisp-skin.js');
    const { PetRig } = await import('/wisp-rig.js');
    const rig = new PetRig(document.getElementById('app'), buildSkin(skin), () => {},
      { stepMs: 20, gapMinMs: 150, gapMaxMs: 150 });
    const until = (fn, ms = 20000) => new Promise((resolve) => {
      const t0 = performance.now();
      const look = () => (fn() || performance.now() - t0 > ms ? resolve(fn()) : setTimeout(look, 5));
      look();
    });
    const states = () => rig.root.getAnimations({ subtree: true }).map((a) => a.playState);
    rig.play('idle');
    await until(() => rig.loops.length > 0);
    const loop = rig.loops[0];
    const held = { due: rig.hasMoveDue(), moving: rig.isMoving(), at: loop.currentTime, states: states() };
    // The first move is due after 150 ms; every later gap is an hour, so the
    // pose after that one move stays put however late this page looks at it.
    rig.timing = { ...rig.timing, gapMinMs: 3600000, gapMaxMs: 3600000 };
    const over = await until(() => !rig.isMoving() && loop.currentTime > 0);
    const after = { due: rig.hasMoveDue(), at: loop.currentTime, states: states() };
    rig.setPaused(true);
    const hidden = { due: rig.hasMoveDue(), moving: rig.isMoving(), states: states() };
    rig.setPaused(false);
    const shownAgain = { due: rig.hasMoveDue(), states: states() };
    rig.play('walk');
    const walking = await until(() => rig.loops.length > 0 && rig.loops[0].playState === 'running');
    return { held, over, after, hidden, shownAgain, walking, walkDue: rig.hasMoveDue() || rig.isMoving() };
  }, loaded);
  assert.deepEqual([got.held.due, got.held.moving, got.held.at], [true, false, 0]);
  assert.ok(!got.held.states.includes('running'), got.held.states.join());
  assert.ok(got.over, 'an idle move comes after the gap and ends');
  // One whole cycle, and the pose holds where it ended.
  assert.ok(Math.abs(got.after.at - 400) < 1, `held at ${got.after.at}`);
  assert.equal(got.after.due, true);
  assert.ok(!got.after.states.includes('running'), got.after.states.join());
  assert.deepEqual([got.hidden.due, got.hidden.moving], [false, false]);
  assert.ok(!got.hidden.states.includes('running'), got.hidden.states.join());
  assert.equal(got.shownAgain.due, true);
  assert.ok(!got.shownAgain.states.includes('running'), got.shownAgain.states.join());
  assert.ok(got.walking, 'the walk loop runs');
  assert.equal(got.walkDue, false);
});

test('at rest the next blink comes on two steps of an idle move, frames drawn anyway; asleep nothing blinks; '
  + 'a pose without the open eyes keeps its blinks due',
  async (t) => {
    const page = await openPage(browser, t, '/blank.html');
    const parts = [
      { id: 'body', file: 'a.svg', bone: 'body' },
      { id: 'eyes_open', file: 'b.svg', bone: 'head', group: 'eyes', default: true },
      { id: 'eyes_closed', file: 'b.svg', bone: 'head', group: 'eyes' },
      { id: 'eyes_happy', file: 'b.svg', bone: 'head', group: 'eyes' },
    ];
    const head = { head: [{ transform: 'rotate(2deg)' }, { transform: 'none' }] };
    const loaded = tinySkin({
      parts,
      blink: { from: 'eyes_open', to: 'eyes_closed' },
      animations: {
        idle: { duration: 1200, blend_ms: 0, blink: true, bones: head },
        sleep: { duration: 1200, blend_ms: 0, bones: head },
        sit: { duration: 1200, blend_ms: 0, blink: true, show: ['eyes_happy'], bones: head },
      },
    });
    const got = await page.evaluate(async (skin) => {
      const { buildSkin } = await import('/wisp-skin.js');
      const { PetRig } = await import('/wisp-rig.js');
      // A move long enough to hold a blink: six steps 150 ms apart.
      const rig = new PetRig(document.getElementById('app'), buildSkin(skin), () => {},
        { stepMs: 150, steps: 6, gapMinMs: 50, gapMaxMs: 50 });
      const closed = document.querySelector('[data-part="eyes_closed"]');
      const seen = [];
      // Each change of the eyes, with the number of the move's step that made
      // it (null when a timer of its own did).
      const note = (step) => seen.push({ shut: closed.style.opacity === '1', moving: rig.isMoving(), step });
      const watch = new MutationObserver(() => note(null));
      watch.observe(closed, { attributes: true, attributeFilter: ['style'] });
      let steps = 0;
      const setEvery = window.setInterval;
      window.setInterval = (fn, ms, ...rest) => setEvery(() => {
        fn();
        steps += 1;
        if (watch.takeRecords().length > 0) note(steps);
      }, ms, ...rest);
      const until = (fn, ms = 20000) => new Promise((resolve) => {
        const t0 = performance.now();
        const look = () => (fn() || performance.now() - t0 > ms ? resolve(fn()) : setTimeout(look, 5));
        look();
      });
      rig.play('idle');
      // One move only: the blinks of a resting pet are seconds apart, and
      // the first one comes with the move.
      await until(() => rig.isMoving());
      rig.timing = { ...rig.timing, gapMinMs: 3600000, gapMaxMs: 3600000 };
      await until(() => seen.some((m) => m.shut) && seen.at(-1).shut === false);
      const resting = seen.filter((m, i) => i === 0 || m.shut !== seen[i - 1].shut);
      rig.timing = { ...rig.timing, gapMinMs: 50, gapMaxMs: 50 };
      rig.play('sleep');
      await until(() => rig.loops.length > 0);
      const asleep = seen.length;
      await until(() => rig.isMoving());
      await until(() => !rig.isMoving());
      const sleepingBlinks = seen.slice(asleep).filter((m) => m.shut).length;
      rig.play('sit');
      await until(() => rig.loops.length > 0);
      await until(() => rig.isMoving());
      await until(() => !rig.isMoving());
      return { resting, sleepingBlinks, happyBlinkDue: rig.blinkTimer !== null };
    }, loaded);
    const shut = got.resting.findIndex((m) => m.shut);
    assert.ok(shut >= 0, JSON.stringify(got.resting));
    const [closing, opening] = got.resting.slice(shut, shut + 2);
    assert.deepEqual([closing, opening].map((m) => [m.shut, m.moving]), [[true, true], [false, true]]);
    assert.ok(closing.step > 0, JSON.stringify(got.resting));
    assert.equal(opening.step, closing.step + 1);
    assert.equal(got.sleepingBlinks, 0);
    assert.equal(got.happyBlinkDue, true);
  });

test('an idle move goes through the cycle in equal steps: close together awake, at the loop\'s own pace asleep',
  async (t) => {
    const page = await openPage(browser, t, '/blank.html');
    const head = { head: [{ transform: 'rotate(2deg)' }, { transform: 'none' }] };
    const loaded = tinySkin({
      animations: {
        idle: { duration: 400, blend_ms: 0, bones: head },
        sleep: { duration: 1200, blend_ms: 0, bones: head },
      },
    });
    const got = await page.evaluate(async (skin) => {
      const { buildSkin } = await import('/wisp-skin.js');
      const { PetRig } = await import('/wisp-rig.js');
      const rig = new PetRig(document.getElementById('app'), buildSkin(skin), () => {},
        { stepMs: 30, steps: 4, asleepSteps: 3, gapMinMs: 50, gapMaxMs: 50 });
      const until = (fn, ms = 20000) => new Promise((resolve) => {
        const t0 = performance.now();
        const look = () => (fn() || performance.now() - t0 > ms ? resolve(fn()) : setTimeout(look, 5));
        look();
      });
      // Each step as the rig's timer makes it: the time between steps it
      // asks for and where the held loop stands after the step.
      let steps = [];
      const setEvery = window.setInterval;
      window.setInterval = (fn, ms, ...rest) => setEvery(() => {
        fn();
        steps.push([ms, Math.round(rig.loops[0].currentTime)]);
      }, ms, ...rest);
      const moveOf = async (name) => {
        rig.play(name);
        await until(() => rig.loops.length > 0);
        steps = [];
        await until(() => rig.isMoving());
        rig.timing = { ...rig.timing, gapMinMs: 3600000, gapMaxMs: 3600000 };
        await until(() => !rig.isMoving());
        rig.timing = { ...rig.timing, gapMinMs: 50, gapMaxMs: 50 };
        return steps;
      };
      return { awake: await moveOf('idle'), asleep: await moveOf('sleep') };
    }, loaded);
    assert.deepEqual(got, {
      awake: [[30, 100], [30, 200], [30, 300], [30, 400]],
      asleep: [[400, 400], [400, 800], [400, 1200]],
    });
  });

test('a sleeping pet waits longer between its idle moves than an awake one', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const head = { head: [{ transform: 'rotate(2deg)' }, { transform: 'none' }] };
  const loaded = tinySkin({
    animations: {
      idle: { duration: 400, blend_ms: 0, bones: head },
      sleep: { duration: 400, blend_ms: 0, bones: head },
    },
  });
  const got = await page.evaluate(async (skin) => {
    const { buildSkin } = await import('/wisp-skin.js');
    const { PetRig } = await import('/wisp-rig.js');
    const rig = new PetRig(document.getElementById('app'), buildSkin(skin), () => {},
      { stepMs: 20, gapMinMs: 7000, gapMaxMs: 7000, asleepFactor: 3 });
    const until = (fn, ms = 20000) => new Promise((resolve) => {
      const t0 = performance.now();
      const look = () => (fn() || performance.now() - t0 > ms ? resolve(fn()) : setTimeout(look, 5));
      look();
    });
    // The gaps as the rig asks the page's timers for them.
    const gaps = [];
    const setTimer = window.setTimeout;
    window.setTimeout = (fn, ms, ...rest) => {
      if (ms >= 7000) gaps.push(ms);
      return setTimer(fn, ms, ...rest);
    };
    const gapOf = async (name) => {
      gaps.length = 0;
      rig.play(name);
      await until(() => rig.hasMoveDue());
      return gaps.slice();
    };
    return { awake: await gapOf('idle'), asleep: await gapOf('sleep') };
  }, loaded);
  assert.deepEqual(got, { awake: [7000], asleep: [21000] });
});

// A loop at a speed runs at a playback rate of 1 with its duration shortened
// (the engine runs an animation at another rate on the page's own thread at
// every frame); a change of speed keeps the loop's place in its cycle.
test('a loop at a speed has a shorter duration, not another rate, and keeps its place when the speed changes',
  async (t) => {
    const page = await openPage(browser, t, '/blank.html');
    const loaded = tinySkin({
      parts: [{ id: 'body', file: 'a.svg', bone: 'body' }],
      animations: {
        idle: { duration: 400, bones: { head: [{ transform: 'rotate(2deg)' }, { transform: 'none' }] } },
        walk: { duration: 600, blend_ms: 0, bones: { head: [{ transform: 'rotate(6deg)' }, { transform: 'none' }] } },
      },
    });
    const got = await page.evaluate(async (skin) => {
      const { buildSkin } = await import('/wisp-skin.js');
      const { PetRig } = await import('/wisp-rig.js');
      const rig = new PetRig(document.getElementById('app'), buildSkin(skin), () => {});
      const until = (fn, ms = 20000) => new Promise((resolve) => {
        const t0 = performance.now();
        const look = () => (fn() || performance.now() - t0 > ms ? resolve(fn()) : setTimeout(look, 5));
        look();
      });
      rig.play('walk', 1.5);
      await until(() => rig.loops.length > 0);
      const loop = rig.loops[0];
      const look = () => ({ rate: loop.playbackRate, duration: Math.round(loop.effect.getTiming().duration),
        place: loop.effect.getComputedTiming().progress + loop.effect.getComputedTiming().currentIteration });
      loop.pause();
      loop.currentTime = 500;
      const fast = look();
      rig.setRate(0.75);
      const slow = look();
      return { fast, slow };
    }, loaded);
    assert.deepEqual({ ...got.fast, place: undefined }, { rate: 1, duration: 400, place: undefined });
    assert.deepEqual({ ...got.slow, place: undefined }, { rate: 1, duration: 800, place: undefined });
    assert.ok(Math.abs(got.fast.place - 1.25) < 1e-6, String(got.fast.place));
    assert.ok(Math.abs(got.slow.place - got.fast.place) < 1e-6, `${got.fast.place} ${got.slow.place}`);
  });

test('a blink at rest shuts and opens the eyes at once; on the move they fade as every part does', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const loaded = tinySkin({
    parts: [
      { id: 'body', file: 'a.svg', bone: 'body' },
      { id: 'eyes_open', file: 'b.svg', bone: 'head', group: 'eyes', default: true },
      { id: 'eyes_closed', file: 'b.svg', bone: 'head', group: 'eyes' },
    ],
    blink: { from: 'eyes_open', to: 'eyes_closed' },
    animations: {
      idle: { duration: 400, blink: true, bones: { head: [{ transform: 'rotate(2deg)' }, { transform: 'none' }] } },
      walk: { duration: 600, blink: true, bones: { head: [{ transform: 'rotate(6deg)' }, { transform: 'none' }] } },
    },
  });
  const got = await page.evaluate(async (skin) => {
    const { buildSkin } = await import('/wisp-skin.js');
    const { PetRig } = await import('/wisp-rig.js');
    const rig = new PetRig(document.getElementById('app'), buildSkin(skin), () => {});
    const eyes = (id) => document.querySelector(`[data-part="${id}"]`);
    const look = () => ({ open: Number(getComputedStyle(eyes('eyes_open')).opacity),
      closed: Number(getComputedStyle(eyes('eyes_closed')).opacity), fade: eyes('eyes_open').style.transition,
      fading: eyes('eyes_open').getAnimations().some((a) => a.transitionProperty === 'opacity') });
    rig.play('walk');
    look();
    rig.blink(false);
    const walking = look();
    rig.play('idle');
    rig.blink(false);
    const resting = look();
    return { resting, walking };
  }, loaded);
  assert.deepEqual(got.resting, { open: 0, closed: 1, fade: 'opacity 90ms linear, visibility 90ms linear',
    fading: false });
  assert.equal(got.walking.fading, true);
});
