// The pet page's skin reader: the shipped skin passes, and each rule of the
// format rejects what it should with its own text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';
import { shippedSkin, sortKeys, tinySkin } from './skin-fixture.mjs';

const browser = await launchBrowser();

// Builds every skin of the list in one page; each gives {ok} or {error}.
async function buildAll(t, list) {
  const page = await openPage(browser, t, '/blank.html');
  return page.evaluate(async (skins) => {
    const { buildSkin } = await import('/wisp-skin.js');
    return skins.map((skin) => {
      try {
        const s = buildSkin(skin);
        const anims = Object.fromEntries(Object.entries(s.animations).map(([k, a]) =>
          [k, { ...a, iterations: a.iterations === Infinity ? 'inf' : a.iterations }]));
        return { ok: { ...s, animations: anims } };
      } catch (e) {
        return { error: e.message };
      }
    });
  }, list);
}

const build = async (t, loaded) => (await buildAll(t, [loaded]))[0];

function withManifest(change) {
  const loaded = tinySkin();
  const m = JSON.parse(JSON.stringify(loaded.manifest));
  change(m);
  return { manifest: sortKeys(m), files: loaded.files };
}

test('the shipped skin is valid and defines every animation the pet is ordered to play', async (t) => {
  const got = await build(t, shippedSkin());
  assert.ok(got.ok, got.error);
  const names = ['idle', 'walk', 'read', 'happy', 'confused', 'curious', 'sit', 'lie', 'sleep', 'stretch', 'yawn',
    'scratch', 'sniff', 'look', 'jump', 'flip', 'petted', 'sulk', 'dangle', 'fall', 'land', 'talk', 'listen', 'climb',
    'peek', 'peek_out', 'trot', 'pounce', 'play_bow', 'spin', 'shake', 'groom', 'dig'];
  assert.deepEqual(Object.keys(got.ok.animations).sort(), [...names].sort());
  const tricks = ['stretch', 'yawn', 'scratch', 'sniff', 'look', 'jump', 'flip', 'land', 'climb', 'peek_out', 'pounce',
    'play_bow', 'spin', 'shake', 'groom', 'dig'];
  for (const name of names) {
    assert.equal(got.ok.animations[name].loop, !tricks.includes(name), name);
  }
  assert.equal(got.ok.animations.walk.speed, 70);
  assert.ok(got.ok.animations.trot.speed > got.ok.animations.walk.speed);
  assert.deepEqual(Object.keys(got.ok.outfits).sort(),
    ['altro', 'fatture', 'lavoro', 'personale', 'scuola', 'viaggio']);
  assert.ok(got.ok.bones.some((b) => b.id === 'head'));
  assert.deepEqual(got.ok.blink, { from: 'eyes_open', to: 'eyes_closed' });
  assert.ok(got.ok.poof.bones.length > 0);
  assert.deepEqual(got.ok.seasonal.natale, { from: '12-08', to: '01-06', items: got.ok.seasonal.natale.items });
  for (const url of Object.values(got.ok.urls)) assert.match(url, /^data:image\/svg\+xml;charset=utf-8,%3Csvg/);
});

test('a drawing named in upper case passes, by the rule the native side lists it with', async (t) => {
  const loaded = withManifest((m) => { m.parts[0].file = 'Body.SVG'; m.files = ['Body.SVG', 'b.svg']; });
  loaded.files = { 'Body.SVG': loaded.files['a.svg'], 'b.svg': loaded.files['b.svg'] };
  const got = await build(t, loaded);
  assert.ok(got.ok, got.error);
  assert.deepEqual(Object.keys(got.ok.urls).sort(), ['Body.SVG', 'b.svg']);
});

test('faults reject the skin with their detail', async (t) => {
  const cases = [
    [(m) => { delete m.bones[0].parent; }, 'parent di body non è un identificatore valido'],
    [(m) => { m.bones.push({ id: 'root2', parent: null, pivot: [0, 0] }); }, 'una sola radice, in testa'],
    [(m) => { m.bones.push({ id: 'head', parent: 'body', pivot: [0, 0] }); }, 'osso duplicato: head'],
    [(m) => { m.bones.push({ id: 'x', parent: 'y', pivot: [0, 0] }); }, 'il genitore di x deve venire prima'],
    [(m) => { m.bones[1].pivot = [1]; }, 'pivot di head'],
    [(m) => { m.bones = []; }, 'nessun osso'],
    [(m) => { delete m.animations; }, '"animations" mancante'],
    [(m) => { m.animations = { walk: {} }; }, 'manca l\'animazione "idle"'],
    [(m) => { m.parts[0].file = 'Bo dy.svg'; }, 'nome file non valido: Bo dy.svg'],
    [(m) => { m.parts[0].file = `${'b'.repeat(61)}.svg`; }, `nome file non valido: ${'b'.repeat(61)}.svg`],
    [(m) => { m.parts[0].file = '..svg'; }, 'nome file non valido: ..svg'],
    [(m) => { m.parts[0].file = 'c.svg'; }, 'file mancante: c.svg'],
    [(m) => { m.parts[0].bone = 'tail'; }, 'osso sconosciuto: tail'],
    [(m) => { m.animations.idle.bones.head[0].color = 'red'; }, 'proprietà non ammessa "color" in idle.head'],
    [(m) => { m.animations.idle.bones.head[0].transform = 'rotate(2deg);x'; }, 'proprietà non ammessa "transform" in idle.head'],
    [(m) => { m.animations.idle.bones.head[0].offset = 1.5; }, 'offset fuori da 0..1 in idle.head'],
    [(m) => { m.animations.idle.bones.head = []; }, 'traccia senza keyframe in idle.head'],
    [(m) => { m.animations.idle.bones.head = Array(65).fill({}); }, 'troppi keyframe in idle.head'],
    [(m) => { m.animations.idle.loop = 'yes'; }, 'loop di idle deve essere true/false'],
    [(m) => { m.animations.idle.speed_px_s = 2; }, 'speed_px_s di idle fuori misura (5-1000): 2'],
    [(m) => { m.animations.idle.show = ['ghost']; }, 'parte sconosciuta in idle: ghost'],
    [(m) => { m.size = 600; }, 'size fuori misura (16-512): 600'],
    [(m) => { m.seasonal = []; }, '"seasonal" deve essere un oggetto'],
    [(m) => { m.seasonal = { x: { from: '13-01', to: '01-01', items: [] } }; }, 'stagione x: from e to come "MM-GG"'],
    [(m) => { m.seasonal = { x: { from: '12-01', to: '01-01' } }; }, 'stagione x: items mancante'],
    [(m) => { m.outfits = { lavoro: {} }; }, 'outfit lavoro'],
    [(m) => { m.poof = { bone: 'nope' }; }, 'osso sconosciuto: nope'],
  ];
  const got = await buildAll(t, cases.map(([change]) => withManifest(change)));
  assert.deepEqual(got.map((g) => g.error), cases.map(([, detail]) => `Skin non valida: ${detail}`));
});

test('defaults and limits: iterations, durations, blends, walk speed, shared pictures', async (t) => {
  const got = await build(t, withManifest((m) => {
    m.animations = {
      idle: {},
      a: { iterations: 0 },
      b: { iterations: 250 },
      c: { iterations: 3 },
      d: { loop: true, iterations: 5 },
      e: { loop: false },
      f: { duration: 5, blend_ms: -10 },
      g: { blend_ms: 9000 },
      walk: {},
    };
    m.parts.push({ id: 'again', file: 'a.svg', bone: 'leg' });
    m.poof = { bone: 'leg' };
    m.blink = { from: 'body', to: 'ghost' };
  }));
  const a = got.ok.animations;
  assert.deepEqual([a.idle.iterations, a.a.iterations, a.b.iterations, a.c.iterations, a.d.iterations, a.e.iterations],
    ['inf', 1, 100, 3, 'inf', 1]);
  assert.deepEqual([a.c.loop, a.d.loop], [false, true]);
  assert.deepEqual([a.f.duration, a.f.blendMs, a.g.blendMs, a.idle.blendMs], [16, 0, 2000, 220]);
  assert.deepEqual([a.walk.speed, a.idle.speed], [70, null]);
  assert.deepEqual(Object.keys(got.ok.urls), ['a.svg', 'b.svg']);
  assert.deepEqual(got.ok.poof, { bones: ['leg'], duration: 500 });
  assert.equal(got.ok.blink, null);
});

test('markup in a skin picture never becomes part of the page', async (t) => {
  const page = await openPage(browser, t, '/blank.html');
  const loaded = tinySkin();
  loaded.files['a.svg'] = '<svg xmlns="http://www.w3.org/2000/svg" onload="window.ran=1"><script>window.ran=1</script></svg>';
  const got = await page.evaluate(async (skin) => {
    const { buildSkin } = await import('/wisp-skin.js');
    const { PetRig } = await import('/wisp-rig.js');
    const stage = document.getElementById('app');
    new PetRig(stage, buildSkin(skin), () => {});
    await Promise.all([...document.images].map((i) => i.decode().catch(() => {})));
    return { ran: window.ran ?? 0, svgs: document.querySelectorAll('svg, script').length,
      srcs: [...document.images].map((i) => i.src.slice(0, 30)) };
  }, loaded);
  assert.equal(got.ran, 0);
  assert.equal(got.svgs, 0);
  assert.ok(got.srcs.every((s) => s.startsWith('data:image/svg+xml')));
});
