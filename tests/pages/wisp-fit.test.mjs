// The pet's art inside its window: in every pose it holds (the looping
// animations, with the gaze at both of its limits), facing either way, with
// every outfit and seasonal hat, no drawn point of the pet leaves the
// 160 × 200 window, which cuts whatever does. Points are taken along the
// outlines of every shape of every SVG part and carried through the bones'
// transforms as the browser computes them at many moments of each animation.
// The one-shot tricks (a leap, a somersault) throw the pet about for a moment
// and are not held to it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';
import { shippedSkin } from './skin-fixture.mjs';

const browser = await launchBrowser();

// Runs in the page: the art's extent in window pixels for one set of clothes.
async function measure({ skin, clothes, gaze }) {
  const { buildSkin } = await import('/wisp-skin.js');
  const { PetRig } = await import('/wisp-rig.js');
  const built = buildSkin(skin);

  // Outline points of one SVG file, in its own 160-unit square, each with
  // the half width of its stroke as a margin.
  const outline = (text) => {
    const holder = document.createElement('div');
    holder.style.cssText = 'position:absolute;left:0;top:0;width:160px;height:160px;visibility:hidden';
    holder.innerHTML = text;
    document.body.append(holder);
    const points = [];
    for (const shape of holder.querySelectorAll('path,circle,ellipse,rect,polygon,polyline,line')) {
      const style = getComputedStyle(shape);
      if (style.display === 'none') continue;
      const stroked = style.stroke !== 'none';
      const filled = style.fill !== 'none' && Number(style.fillOpacity) > 0;
      if (!stroked && !filled) continue;
      const margin = stroked ? (parseFloat(style.strokeWidth) || 1) / 2 : 0;
      const m = shape.getCTM();
      const length = shape.getTotalLength();
      const n = Math.max(8, Math.ceil(length / 1.5));
      for (let i = 0; i <= n; i += 1) {
        const p = new DOMPoint(shape.getPointAtLength((length * i) / n).x, shape.getPointAtLength((length * i) / n).y)
          .matrixTransform(m);
        points.push([p.x, p.y, margin]);
      }
    }
    holder.remove();
    return points;
  };
  const outlines = new Map();
  const pointsOf = (file) => {
    if (!outlines.has(file)) outlines.set(file, outline(skin.files[file]));
    return outlines.get(file);
  };

  const app = document.getElementById('app');
  app.style.cssText = 'position:absolute;left:200px;top:200px;width:160px;height:200px';
  const stage = document.createElement('div');
  stage.style.cssText = 'position:absolute;left:0;top:40px;width:160px;height:160px';
  app.append(stage);
  const rig = new PetRig(stage, built, () => {});
  rig.setOutfit(clothes.outfit, false);
  rig.setSeason(clothes.season, false);
  const box = app.getBoundingClientRect();

  // The affine map of a bone's element to the page, read from three points.
  const mapOf = (bone) => {
    const el = rig.boneEls.get(bone);
    if (!el.markers) {
      el.markers = [[0, 0], [100, 0], [0, 100]].map(([x, y]) => {
        const d = document.createElement('div');
        d.style.cssText = `position:absolute;left:${x}px;top:${y}px;width:0;height:0`;
        el.append(d);
        return d;
      });
    }
    const [o, ex, ey] = el.markers.map((d) => d.getBoundingClientRect());
    return { ox: o.left, oy: o.top, ax: (ex.left - o.left) / 100, ay: (ex.top - o.top) / 100,
      bx: (ey.left - o.left) / 100, by: (ey.top - o.top) / 100 };
  };

  // What is drawn now: parts shown and not faded out, accessories unless hidden.
  const drawn = () => {
    const out = [];
    for (const part of built.parts) {
      const imgs = rig.partEls.get(part.id) ?? [];
      if (!rig.shown.has(part.id) || part.bone === 'fx' || part.bone === 'poof') continue;
      if (imgs.every((img) => getComputedStyle(img.closest('.wisp-bone')).opacity === '0')) continue;
      out.push({ name: part.file, bone: part.bone });
    }
    if (!rig.outfitHidden) {
      for (const img of rig.accessories) {
        out.push({ name: img.dataset.accessory, bone: [...rig.boneEls].find(([, el]) => el === img.closest('.wisp-bone'))[0] });
      }
    }
    return out;
  };

  // The largest overshoot past each edge, by pose and drawing; half a skin
  // pixel is the soft edge of a stroke, not art the window cuts.
  const worst = {};
  const note = (side, over, what) => {
    if (over <= 0.5) return;
    const key = `${what} ${side}`;
    worst[key] = Math.max(worst[key] ?? 0, Math.round(over * 10) / 10);
  };
  const sample = (label) => {
    for (const { name, bone } of drawn()) {
      const m = mapOf(bone);
      const scale = Math.hypot(m.ax, m.ay);
      for (const [x, y, margin] of pointsOf(name)) {
        const px = m.ox + m.ax * x + m.bx * y;
        const py = m.oy + m.ay * x + m.by * y;
        const r = margin * scale;
        note('left', box.left - (px - r), `${label} ${name}`);
        note('right', px + r - box.right, `${label} ${name}`);
        note('top', box.top - (py - r), `${label} ${name}`);
        note('bottom', py + r - box.bottom, `${label} ${name}`);
      }
    }
  };

  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  for (const facing of ['right', 'left']) {
    rig.setFacing(facing);
    rig.facingEl.style.transition = 'none';
    for (const name of Object.keys(built.animations).filter((n) => built.animations[n].loop)) {
      rig.play(name);
      // The blend into the pose, then the animation's own tracks.
      for (const a of rig.root.getAnimations({ subtree: true })) a.finish?.();
      for (let i = 0; i < 50 && rig.loops.length === 0 && Object.keys(built.animations[name].bones).length > 0; i += 1) {
        await settle();
        for (const a of rig.root.getAnimations({ subtree: true })) if (!rig.loops.includes(a)) a.finish?.();
      }
      const tracks = [...rig.loops];
      tracks.forEach((a) => a.pause());
      const looks = gaze.anims.includes(name) ? gaze.limits : [0];
      for (const look of looks) {
        const head = rig.boneEls.get('head');
        head.style.transition = 'none';
        head.style.rotate = `${look}deg`;
        for (let k = 0; k <= 24; k += 1) {
          for (const a of tracks) {
            const timing = a.effect.getComputedTiming();
            a.currentTime = (timing.duration * timing.iterations === Infinity ? timing.duration : timing.activeDuration)
              * (k / 24) * 0.999;
          }
          sample(`facing ${facing}, ${name}${look ? ` looking ${look}°` : ''}:`);
        }
      }
    }
  }
  return worst;
}

test('the pet, its outfits and its seasonal hats stay inside the window in every pose, facing either way',
  async (t) => {
    const skin = shippedSkin();
    const clothes = [{ outfit: null, season: null },
      ...Object.keys(skin.manifest.outfits).map((outfit) => ({ outfit, season: null })),
      ...Object.keys(skin.manifest.seasonal).map((season) => ({ outfit: null, season }))];
    assert.equal(clothes.length, 9);
    // The gaze of the page's controller: its animations and its limits.
    const page = await openPage(browser, t, '/blank.html');
    const limits = await page.evaluate(async () => {
      const { lookAngle } = await import('/wisp-controller.js');
      return [lookAngle([1000, -100000], 'right'), lookAngle([1000, 100000], 'right')];
    });
    const gaze = { anims: ['idle', 'sit', 'lie'], limits };
    const faults = [];
    for (const c of clothes) {
      const worst = await page.evaluate(measure, { skin, clothes: c, gaze });
      await page.reload();
      const wearing = c.outfit ?? c.season ?? 'nothing';
      for (const [where, px] of Object.entries(worst)) faults.push(`wearing ${wearing}, ${where} ${px} px out`);
    }
    assert.deepEqual(faults, []);
  });
