// The pet's bone rig: a tree of elements built from a checked skin, moved
// only by transform and opacity with Web Animations. It blends from the pose
// on screen into each new animation, turns the head to the cursor, faces
// left or right, hides what stands past a screen edge, wears outfits and
// seasonal hats with a poof, blinks, and pauses everything while hidden. It
// knows nothing of the native side: the page's controller tells it what to do.
//
// A resting pose is held still, and its loop is played as a short idle move
// (a breath, a swish of the tail) once or twice a minute, and as a slow
// breath (with the rising "z") about once a minute while it sleeps; an awake
// pet blinks every 10 to 20 seconds in between.
// Every frame the engine draws costs the same fixed work whatever moves, and
// once something changes the engine keeps its display clock running for a
// fraction of a second after the last frame; a pet that sits all day must
// not draw a dozen frames a second to move a pixel. So at rest nothing is
// drawn between the moves and the blinks; an awake move goes through its
// loop's cycle in a few steps close together, which the engine draws in one
// run of its clock; a sleeping breath takes the loop's own slow time in a
// few steps far apart, each one frame; and a blink at rest changes the eyes
// in one frame each way instead of fading them over several. When an idle
// move starts, the next blink comes on two of its steps, frames that are
// drawn anyway; the blinks of a resting pet come a little further apart
// than those of a pet on the move.

import { reusedAnimations } from '../common/reused-animations.js';
import { fitFrame, framed, inkBox } from './wisp-ink.js';

const LOOK_LIMIT = 15;
const TURN = 'cubic-bezier(.3,.7,.4,1)';
const BLINK_SHUT_MS = 130;
const DOUBLE_BLINK_GAP_MS = 160;
// The loops a pet holds while it waits: standing, sitting, lying, asleep,
// and peeking in from a screen edge, where it stays up to a minute and more
// with the user away.
const RESTING = new Set(['idle', 'sit', 'lie', 'sleep', 'peek']);
// An awake move: `steps` steps `stepMs` apart; a sleeping one: `asleepSteps`
// steps spread over the loop's own duration.
export const REST_TIMING = Object.freeze({
  stepMs: 150, steps: 4, asleepSteps: 4, gapMinMs: 25000, gapMaxMs: 50000, asleepFactor: 1.5,
});
// The pause between blinks, shorter on the move than at rest.
const BLINK_GAP = Object.freeze({ moving: [3500, 10000], resting: [10000, 20000] });

const zOf = (el) => Number(el.dataset?.z ?? 0) || 0;
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const numberOr0 = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** Puts `el` among `parent`'s children by its z: in front of lower and equal ones. */
function insertByZ(parent, el, z) {
  el.dataset.z = String(z);
  const before = [...parent.children].find((child) => zOf(child) > z);
  parent.insertBefore(el, before ?? null);
}

// A picture's fade. Its visibility goes with its opacity (see showPicture):
// shown at the fade's start, hidden at its end.
function fadeOf(ms, delay = 0) {
  const timing = delay > 0 ? `${ms}ms linear ${delay}ms` : `${ms}ms linear`;
  return `opacity ${timing}, visibility ${timing}`;
}

// A picture the pet does not show is hidden as well as clear: the engine
// composites the layer of a clear picture on every frame of a walk all the
// same, and a dozen of them (the other eyes and mouths, the props, the
// effects) are never shown together.
function showPicture(img, opacity) {
  img.style.opacity = String(opacity);
  img.style.visibility = Number(opacity) > 0 ? '' : 'hidden';
}

function picture(url, transitionMs) {
  const img = document.createElement('img');
  img.src = url;
  img.alt = '';
  img.draggable = false;
  img.decoding = 'sync';
  Object.assign(img.style, { pointerEvents: 'none', userSelect: 'none', transition: fadeOf(transitionMs) });
  return img;
}

/**
 * The horizontal middle of what the pet shows at rest (every part outside a
 * group, and each group's default), from the outlines of its drawings. The
 * art is drawn where its painter put it, seldom in the middle of its square:
 * the rig centres it, so that what sticks out as the pet moves (a raised
 * head, a hat) has the same room on either side whichever way it faces.
 */
export function restingMiddle(skin) {
  const holder = document.createElement('div');
  holder.style.cssText = 'position:absolute;left:0;top:0;width:0;height:0;overflow:hidden;visibility:hidden';
  document.body.append(holder);
  let lo = Infinity;
  let hi = -Infinity;
  const prefix = 'data:image/svg+xml;charset=utf-8,';
  for (const part of skin.parts) {
    if (part.group && !part.default) continue;
    const url = skin.urls[part.file] ?? '';
    if (!url.startsWith(prefix)) continue;
    const parsed = new DOMParser().parseFromString(decodeURIComponent(url.slice(prefix.length)), 'image/svg+xml');
    const svg = parsed.documentElement;
    if (svg.localName !== 'svg') continue;
    holder.replaceChildren(document.importNode(svg, true));
    const box = holder.firstChild.getBBox();
    if (box.width > 0) {
      lo = Math.min(lo, box.x);
      hi = Math.max(hi, box.x + box.width);
    }
  }
  holder.remove();
  return Number.isFinite(lo) ? (lo + hi) / 2 : skin.size / 2;
}

/** The part of a blend in which limbs and props fade: at most 90 ms, centred. */
export function fadeWindow(blendMs) {
  const duration = Math.min(90, blendMs);
  return { duration, delay: (blendMs - duration) / 2 };
}

export class PetRig {
  /**
   * `timing` (optional, for tests): the idle moves at rest as REST_TIMING has
   * them (the gaps of a sleeping pet times `asleepFactor`); what it leaves
   * out is REST_TIMING's.
   */
  constructor(stage, skin, onDone, timing = REST_TIMING) {
    this.timing = { ...REST_TIMING, ...timing };
    this.skin = skin;
    this.onDone = onDone;
    this.size = skin.size;
    this.current = '';
    this.done = false;
    this.rate = 1;
    this.gen = 0;
    this.running = new Map();
    this.reused = reusedAnimations();
    this.loops = [];
    this.held = new Set();
    this.moveTimer = null;
    this.stepTimer = null;
    this.stepsLeft = 0;
    this.blinkStep = 0;
    this.clock = null;
    this.paused = false;
    this.shown = new Set();
    this.outfitCat = null;
    this.season = null;
    this.outfitHidden = false;
    this.accessories = [];
    this.inkBoxes = new Map();
    this.poofTimer = null;
    this.blinkTimer = null;
    this.eyesShut = false;
    this.seasons = skin.seasonal;

    this.parentOf = new Map(skin.bones.map((b) => [b.id, b.parent]));
    this.withChildren = new Set(skin.bones.map((b) => b.parent).filter((p) => p !== null));
    this.animated = new Set();
    for (const anim of Object.values(skin.animations)) {
      for (const bone of Object.keys(anim.bones)) this.animated.add(bone);
    }
    const groupsWithDefault = new Set(skin.parts.filter((p) => p.default && p.group).map((p) => p.group));
    this.sceneParts = new Set(skin.parts.filter((p) => p.group && !groupsWithDefault.has(p.group)).map((p) => p.id));

    this.root = document.createElement('div');
    this.root.className = 'wisp-rig';
    Object.assign(this.root.style, { position: 'relative', width: `${this.size}px`, height: `${this.size}px` });
    // Turning about the art's own middle, centred in the square: the clip
    // of the root stays in screen terms whichever way the pet faces.
    const middle = restingMiddle(skin);
    this.facingEl = document.createElement('div');
    this.facingEl.className = 'wisp-facing';
    Object.assign(this.facingEl.style, {
      position: 'absolute', left: '0', top: '0', width: `${this.size}px`, height: `${this.size}px`,
      transformOrigin: `${middle}px 0`, translate: `${Math.round((this.size / 2 - middle) * 100) / 100}px 0`,
      transition: `scale 200ms ${TURN}`, pointerEvents: 'none',
    });
    this.root.append(this.facingEl);
    this.boneEls = new Map();
    for (const bone of skin.bones) {
      const el = document.createElement('div');
      el.className = 'wisp-bone';
      el.dataset.bone = bone.id;
      Object.assign(el.style, {
        position: 'absolute', left: '0', top: '0', width: `${this.size}px`, height: `${this.size}px`,
        transformOrigin: `${bone.pivot[0]}px ${bone.pivot[1]}px`, pointerEvents: 'none',
      });
      insertByZ(bone.parent === null ? this.facingEl : this.boneEls.get(bone.parent), el, bone.z);
      this.boneEls.set(bone.id, el);
    }
    this.rootBone = this.boneEls.get(skin.bones[0].id);
    this.partEls = new Map();
    for (const part of skin.parts) {
      const img = picture(skin.urls[part.file], 90);
      img.dataset.part = part.id;
      insertByZ(this.boneEls.get(part.bone), framed(img, this.size), part.z);
      if (!this.partEls.has(part.id)) this.partEls.set(part.id, []);
      this.partEls.get(part.id).push(img);
    }
    for (const id of skin.poof?.bones ?? []) this.boneEls.get(id).style.opacity = '0';
    this.applyShow([]);
    stage.append(this.root);
  }

  /**
   * Resolves once every picture is decoded and, on a shown page, a frame has
   * been drawn with them; rejects when a picture cannot be decoded.
   */
  async firstDraw() {
    const pictures = [...this.root.querySelectorAll('img')];
    await Promise.all(pictures.map((img) => img.decode()));
    for (const img of pictures) this.fitInk(img);
    if (document.visibilityState === 'hidden') return;
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  }

  // The frame of a decoded picture cut to its ink, measured once per drawing.
  fitInk(img) {
    if (!this.inkBoxes.has(img.src)) this.inkBoxes.set(img.src, inkBox(img, this.size));
    fitFrame(img, this.inkBoxes.get(img.src));
  }

  has(name) {
    return Object.prototype.hasOwnProperty.call(this.skin.animations, name);
  }

  isLoop(name) {
    return this.has(name) ? this.skin.animations[name].loop : true;
  }

  speedOf(name) {
    return this.has(name) ? this.skin.animations[name].speed : null;
  }

  isPaused() {
    return this.paused;
  }

  setPartOpacity(id, opacity) {
    for (const img of this.partEls.get(id) ?? []) showPicture(img, opacity);
  }

  applyShow(show, fade = null) {
    const asked = new Set(show.map((id) => this.skin.parts.find((p) => p.id === id)?.group).filter(Boolean));
    this.shown = new Set();
    for (const part of this.skin.parts) {
      const visible = !part.group || show.includes(part.id) || (part.default === true && !asked.has(part.group));
      if (visible) this.shown.add(part.id);
    }
    for (const part of this.skin.parts) {
      for (const img of this.partEls.get(part.id)) {
        if (fade && this.sceneParts.has(part.id)) {
          img.style.transition = fadeOf(fade.duration, fade.delay);
        }
        showPicture(img, this.shown.has(part.id) ? 1 : 0);
      }
    }
  }

  // The fading bone that decides for `bone`: itself or its nearest ancestor.
  fadeFor(bone, fading) {
    for (let b = bone; b !== null && b !== undefined; b = this.parentOf.get(b)) {
      if (fading.has(b)) return fading.get(b);
    }
    return null;
  }

  play(name, rate = 1) {
    const key = this.has(name) ? name : 'idle';
    const anim = this.skin.animations[key];
    if (key === this.current && !this.done) {
      this.setRate(rate);
      return;
    }
    this.current = key;
    this.done = false;
    this.rate = anim.loop ? rate : 1;
    const gen = ++this.gen;
    const fade = fadeWindow(anim.blendMs);
    this.applyShow(anim.show, fade);
    this.outfitHidden = anim.hideOutfit;
    for (const img of this.accessories) showPicture(img, this.outfitHidden ? 0 : 1);
    this.loops = [];
    this.held.clear();
    this.stopMoving();

    const poses = new Map();
    for (const bone of this.animated) {
      const style = getComputedStyle(this.boneEls.get(bone));
      const first = anim.bones[bone]?.frames[0] ?? {};
      poses.set(bone, {
        from: { transform: style.transform, opacity: Number(style.opacity) },
        to: { transform: first.transform ?? 'none', opacity: first.opacity ?? 1 },
      });
    }
    const fading = new Map();
    for (const [bone, pose] of poses) {
      if (this.withChildren.has(bone) && Math.abs(pose.to.opacity - pose.from.opacity) > 0.5) {
        fading.set(bone, pose.to.opacity < pose.from.opacity ? 'out' : 'in');
      }
    }
    for (const [bone, pose] of poses) {
      const decides = this.fadeFor(bone, fading);
      if (decides === 'out') pose.to.transform = pose.from.transform;
      if (decides === 'in') pose.from.transform = pose.to.transform;
      this.blendBone(bone, pose, anim, fade, gen);
    }

    this.clock?.cancel();
    this.clock = null;
    if (!anim.loop) {
      const longest = Math.max(anim.duration, ...Object.values(anim.bones).map((t) => t.duration ?? 0));
      const clock = this.restart(this.root, 'clock', [], { duration: anim.blendMs + anim.iterations * longest });
      if (this.paused) clock.pause();
      clock.onfinish = () => {
        if (gen !== this.gen) return;
        this.done = true;
        this.onDone?.(this.current);
      };
      this.clock = clock;
    }
    this.scheduleBlink();
  }

  blendBone(bone, pose, anim, fade, gen) {
    const el = this.boneEls.get(bone);
    for (const a of this.running.get(bone) ?? []) a.cancel();
    const track = anim.bones[bone];
    const B = anim.blendMs;
    const fill = track?.still ? 'forwards' : 'none';
    const move = this.restart(el, 'move', [{ transform: pose.from.transform }, { transform: pose.to.transform }],
      { duration: B, easing: 'ease-out', fill });
    const jump = Math.abs(pose.to.opacity - pose.from.opacity) > 0.5;
    const o0 = pose.from.opacity;
    const o1 = pose.to.opacity;
    const opacityFrames = jump && B > 0
      ? [{ opacity: o0, offset: 0 }, { opacity: o0, offset: fade.delay / B },
        { opacity: o1, offset: (fade.delay + fade.duration) / B }, { opacity: o1, offset: 1 }]
      : [{ opacity: o0 }, { opacity: o1 }];
    const opacity = this.restart(el, 'opacity', opacityFrames,
      { duration: B, easing: jump ? 'linear' : 'ease-out', fill });
    const started = [move, opacity];
    if (this.paused) started.forEach((a) => a.pause());
    this.running.set(bone, started);
    if (!track || track.still) return;
    move.finished.then(() => {
      if (gen !== this.gen) return;
      // The speed is in the loop's duration, not its playback rate: the
      // engine runs an animation whose rate is not 1 on the page's own
      // thread at every frame, where the others run beside it on the
      // compositor's.
      const main = this.restart(el, 'loop', track.frames, {
        duration: (track.duration ?? anim.duration) / this.rate,
        iterations: anim.iterations,
        iterationStart: track.iterationStart ?? 0,
        fill: 'both',
      });
      const held = this.isResting();
      if (this.paused || held) main.pause();
      this.running.get(bone)?.forEach((a) => a.cancel());
      this.running.set(bone, [main]);
      this.loops.push(main);
      if (held) {
        this.held.add(main);
        this.scheduleMove();
      }
    }, () => {});
  }

  // The animation `kind` of `el` started afresh with these keyframes and
  // timing, the same animation object each time (see reusedAnimations).
  restart(el, kind, keyframes, timing) {
    return this.reused.restart(el, kind, keyframes, timing);
  }

  setRate(rate) {
    const anim = this.skin.animations[this.current];
    if (!anim?.loop || rate === this.rate) return;
    const factor = this.rate / rate;
    this.rate = rate;
    // The same point of the cycle at the new duration.
    for (const a of this.loops) {
      const at = a.currentTime;
      a.effect.updateTiming({ duration: a.effect.getTiming().duration * factor });
      if (at !== null) a.currentTime = at * factor;
    }
  }

  /** Whether the current animation is a resting loop, held still between idle moves. */
  isResting() {
    return RESTING.has(this.current) && this.skin.animations[this.current]?.loop === true;
  }

  // The next idle move, at a random time within the gap.
  scheduleMove() {
    if (this.moveTimer !== null || this.stepTimer !== null || this.paused || this.held.size === 0) return;
    const { gapMinMs, gapMaxMs } = this.timing;
    const slower = this.current === 'sleep' ? this.timing.asleepFactor ?? 1 : 1;
    this.moveTimer = setTimeout(() => {
      this.moveTimer = null;
      this.startMove();
    }, slower * (gapMinMs + Math.random() * (gapMaxMs - gapMinMs)));
  }

  // One cycle of the resting loop in a few equal steps from one timer: every
  // held loop moves on by the same share of the cycle, and the pose holds
  // again where the cycle ends, as it began.
  startMove() {
    const anim = this.skin.animations[this.current];
    if (this.paused || this.held.size === 0 || !anim) return;
    const asleep = this.current === 'sleep';
    const steps = Math.max(1, Math.round(asleep ? this.timing.asleepSteps : this.timing.steps));
    const every = asleep ? anim.duration / this.rate / steps : this.timing.stepMs;
    const stride = anim.duration / this.rate / steps;
    this.stepsLeft = steps;
    this.blinkStep = this.blinkInMove(steps, every);
    this.stepTimer = setInterval(() => {
      for (const a of this.held) a.currentTime = (a.currentTime ?? 0) + stride;
      this.stepsLeft -= 1;
      const step = steps - this.stepsLeft;
      if (step === this.blinkStep && !this.shutEyes()) this.scheduleBlink();
      else if (step === this.blinkStep + 1 && this.eyesShut) this.openEyes(false);
      if (this.stepsLeft <= 0) {
        this.stopMoving();
        this.scheduleMove();
      }
    }, every);
  }

  stopMoving() {
    clearTimeout(this.moveTimer);
    this.moveTimer = null;
    clearInterval(this.stepTimer);
    this.stepTimer = null;
  }

  /** Whether an idle move is being drawn now. */
  isMoving() {
    return this.stepTimer !== null;
  }

  /** Whether an idle move is waiting for its time. */
  hasMoveDue() {
    return this.moveTimer !== null;
  }

  setLook(degrees) {
    const head = this.boneEls.get('head');
    if (!head) return;
    const angle = Math.round(clamp(numberOr0(degrees), -LOOK_LIMIT, LOOK_LIMIT) * 10) / 10;
    const now = parseFloat(head.style.rotate || '0') || 0;
    if (angle === now && head.style.rotate) return;
    head.style.transition = `rotate 450ms ${TURN}`;
    head.style.rotate = `${angle}deg`;
  }

  setFacing(facing) {
    this.facingEl.style.scale = facing === 'left' ? '-1 1' : '1 1';
  }

  setClip(clip) {
    const left = clamp(numberOr0(clip?.left), 0, this.size);
    const right = clamp(numberOr0(clip?.right), 0, this.size);
    const s = this.size;
    this.root.style.clipPath = left > 0 || right > 0 ? `inset(-${s}px ${right}px -${s}px ${left}px)` : '';
  }

  setSeason(name, animate = true) {
    const season = name !== null && this.seasons[name] ? name : null;
    if (season === this.season) return;
    this.season = season;
    if (this.outfitCat === null) this.setOutfit(null, animate);
  }

  setOutfit(category, animate = true) {
    clearTimeout(this.poofTimer);
    this.poofTimer = null;
    this.outfitCat = category ?? null;
    const poof = this.skin.poof;
    if (!animate || !poof || poof.bones.length === 0 || this.paused || this.outfitHidden) {
      this.changeAccessories();
      return;
    }
    for (const id of poof.bones) {
      this.restart(this.boneEls.get(id), 'poof', [
        { opacity: 0, transform: 'scale(0.4)', offset: 0 },
        { opacity: 1, transform: 'scale(1.05)', offset: 0.35 },
        { opacity: 0.9, transform: 'scale(1.12)', offset: 0.6 },
        { opacity: 0, transform: 'scale(1.3)', offset: 1 },
      ], { duration: poof.duration, easing: 'ease-out' });
    }
    this.poofTimer = setTimeout(() => {
      this.poofTimer = null;
      this.changeAccessories();
    }, poof.duration * 0.4);
  }

  changeAccessories() {
    for (const img of this.accessories) img.parentElement.remove();
    this.accessories = [];
    const items = this.outfitCat !== null
      ? this.skin.outfits[this.outfitCat] ?? []
      : (this.season !== null ? this.seasons[this.season].items : []);
    for (const item of items) {
      const bone = this.boneEls.get(item.bone);
      if (!bone) continue;
      const img = picture(this.skin.urls[item.file], 160);
      img.dataset.accessory = item.file;
      showPicture(img, this.outfitHidden ? 0 : 1);
      insertByZ(bone, framed(img, this.size), item.z);
      this.accessories.push(img);
      img.decode().then(() => {
        if (img.isConnected) this.fitInk(img);
      }, () => {});
    }
  }

  canBlink() {
    const anim = this.skin.animations[this.current];
    return Boolean(this.skin.blink && anim?.blink && !this.paused && this.current !== 'sleep');
  }

  // Every caller has the eyes open again (a new animation shows its own).
  scheduleBlink() {
    clearTimeout(this.blinkTimer);
    this.blinkTimer = null;
    this.eyesShut = false;
    if (!this.canBlink()) return;
    const double = Math.random() < 0.1;
    const [min, max] = this.isResting() ? BLINK_GAP.resting : BLINK_GAP.moving;
    this.blinkTimer = setTimeout(() => this.blink(double), min + Math.random() * (max - min));
  }

  // The next blink moved into an idle move of `steps` steps `every` ms
  // apart that starts now: the eyes shut on one of its steps and open on the
  // next, in the frames the move draws anyway. The step that shuts them, or
  // 0 when the move brings no blink; the blinks go on from its end.
  blinkInMove(steps, every) {
    if (!this.canBlink() || this.eyesShut || steps < 3 || every < BLINK_SHUT_MS / 2
      || every > 2 * BLINK_SHUT_MS) return 0;
    clearTimeout(this.blinkTimer);
    this.blinkTimer = null;
    return 1 + Math.floor(Math.random() * (steps - 2));
  }

  blink(double) {
    if (!this.shutEyes()) {
      this.scheduleBlink();
      return;
    }
    this.blinkTimer = setTimeout(() => this.openEyes(double), BLINK_SHUT_MS);
  }

  // Whether the eyes shut: only open eyes can.
  shutEyes() {
    if (!this.shown.has(this.skin.blink.from)) return false;
    this.setEyes(0, 1);
    this.eyesShut = true;
    return true;
  }

  openEyes(double) {
    const { from, to } = this.skin.blink;
    this.eyesShut = false;
    if (this.shown.has(from)) this.setEyes(1, this.shown.has(to) ? 1 : 0);
    if (double) this.blinkTimer = setTimeout(() => this.blink(false), DOUBLE_BLINK_GAP_MS);
    else this.scheduleBlink();
  }

  // The eyes of a blink. At rest they change at once: the fade of the parts
  // would draw a few frames each way where one is enough.
  setEyes(open, closed) {
    const { from, to } = this.skin.blink;
    const snap = this.isResting();
    const imgs = [...(this.partEls.get(from) ?? []), ...(this.partEls.get(to) ?? [])];
    const saved = imgs.map((img) => img.style.transition);
    if (snap) for (const img of imgs) img.style.transition = 'none';
    this.setPartOpacity(from, open);
    this.setPartOpacity(to, closed);
    if (!snap) return;
    // The new opacity takes effect now, without a transition; later changes fade again.
    for (const img of imgs) getComputedStyle(img).opacity;
    imgs.forEach((img, i) => { img.style.transition = saved[i]; });
  }

  restoreEyes() {
    this.eyesShut = false;
    if (!this.skin.blink) return;
    const { from, to } = this.skin.blink;
    this.setPartOpacity(from, this.shown.has(from) ? 1 : 0);
    this.setPartOpacity(to, this.shown.has(to) ? 1 : 0);
  }

  setPaused(paused) {
    if (paused === this.paused) return;
    this.paused = paused;
    for (const a of this.root.getAnimations({ subtree: true })) {
      if (paused && a.playState === 'running') a.pause();
      else if (!paused && a.playState === 'paused' && !this.held.has(a)) a.play();
    }
    if (paused) {
      this.stopMoving();
      clearTimeout(this.blinkTimer);
      this.blinkTimer = null;
      this.restoreEyes();
    } else {
      this.scheduleMove();
      this.scheduleBlink();
    }
  }
}
